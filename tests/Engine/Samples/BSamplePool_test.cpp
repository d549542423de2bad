#include "Core/BPoolMem.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Model/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "../AudioThreadRunner.h"
#include "FileNameText.h"
#include "../MultiTestPool.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<float> ramp(int frames, int channels) {
    std::vector<float> planar(static_cast<std::size_t>(frames) * channels);
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            planar[static_cast<std::size_t>(c) * frames + f] = static_cast<float>(c * 1000 + f);
    return planar;
}

TEST(BSample, FrameRegionsInsideAndOutside) {
    BSample sample(BFileName("a.wav", false));
    std::vector<float> out(64, -1.0f);
    EXPECT_FALSE(sample.GetFrameRegionF32(0, 1, 0, 1, out.data())); // no audio yet
    ASSERT_TRUE(sample.SetAudioF32(ramp(10, 2).data(), 10, 2, 48000));
    EXPECT_TRUE(sample.IsAudioLoaded());
    EXPECT_EQ(sample.numFrames, 10);
    EXPECT_EQ(sample.sampleRate, 48000);

    ASSERT_TRUE(sample.GetFrameRegionF32(3, 5, 0, 2, out.data()));
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 4)), (std::vector<float>{3, 1003, 4, 1004}));

    struct Bad {
        int start, end, first, last;
    } bad[] = {{-1, 2, 0, 1}, {8, 11, 0, 1}, {5, 5, 0, 1}, {0, 2, 1, 3}, {0, 2, -1, 1}, {0, 2, 1, 1}};
    for (const auto& b : bad) {
        out.assign(64, -1.0f);
        EXPECT_FALSE(sample.GetFrameRegionF32(b.start, b.end, b.first, b.last, out.data()))
            << b.start << ".." << b.end << " ch " << b.first << ".." << b.last;
        EXPECT_FLOAT_EQ(out[0], -1.0f);
    }
    EXPECT_FALSE(sample.SetAudioF32(nullptr, 10, 2, 44100));
    EXPECT_EQ(sample.numFrames, 10); // a refused replacement changes nothing

    sample.SetPitchMarksValid(2, true);
    EXPECT_TRUE((sample.flags >> 16) & 1u);
    EXPECT_FALSE(sample.PitchMarksValid(5));
    sample.FreeAudio();
    EXPECT_EQ(sample.GetChannelData(0), nullptr);
}

// ---- the sample pool ----------------------------------------------------------------------------

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

// One instrument with a group held in memory and one streaming from disk, zones made on demand
// and WAV files in a temporary folder. Every test lets go of its zones, so the pool must be back
// where it started.
class SamplePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        program = BProgram::Create(nullptr, nullptr, 0);
        ASSERT_NE(program, nullptr);
        program->dfdChannelPreloadSize = 61440;
        disk.srcMode.mode = BParSrcMode::srcDFD;
        entriesBefore = BSamplePool::hashedEntries;
    }
    void TearDown() override
    {
        for (auto& z : zones)
            BSamplePool::ClearSample(*z);
        zones.clear();
        BProgram::Destroy(program);
        EXPECT_EQ(BSamplePool::hashedEntries, entriesBefore) << "items left in the pool";
    }

    BZone& zone()
    {
        zones.push_back(std::make_unique<BZone>());
        return *zones.back();
    }
    BFileName wave(const std::string& name, unsigned frames = 2000)
    {
        return tessora::test::pathOf(dir.write(
            name, tessora::test::waveFile(tessora::test::kWave16, 1, frames, 44100,
                                          [](int f, int) { return 0.001 * (f % 100); })));
    }
    // Loads with the settings a zone of `g` gets: a preload window when g streams from disk.
    bool load(BZone& z, const BFileName& file, const BGroup& g, int* error = nullptr,
              SyncedThreadingJobManager* jobs = nullptr, bool headerOnly = false)
    {
        BSampleSettings settings(*program, g, z);
        return BSamplePool::LoadSample(z, file, settings, headerOnly, nullptr, error, jobs);
    }
    bool load(BZone& z, const BFileName& file, int* error = nullptr) { return load(z, file, memory, error); }

    static BSamplePoolItem* itemOf(const BZone& z)
    {
        return z.GetSample() != nullptr ? z.GetSample()->GetSamplePoolItem() : nullptr;
    }
    // The zone list walked both ways; a list whose ends disagree fails the test.
    static std::vector<const BZone*> zonesOf(const BSamplePoolItem* item)
    {
        std::vector<const BZone*> forward;
        for (const BZone* z = item->firstAttachedZone; z != nullptr; z = z->attachedNext)
            forward.push_back(z);
        std::vector<const BZone*> backward;
        for (const BZone* z = item->lastAttachedZone; z != nullptr; z = z->attachedPrev)
            backward.insert(backward.begin(), z);
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(static_cast<std::int64_t>(forward.size()), item->numAttachedZones);
        return forward;
    }
    static std::vector<const BSamplePoolItem*> itemsNamed(const BFileName& file)
    {
        std::vector<const BSamplePoolItem*> items;
        Guard read(BSamplePool::poolLock, Guard::Kind::Read);
        const auto range = BSamplePool::poolSet.equal_range(file, BSamplePool::BSamplePoolItemCompare{});
        for (auto it = range.first; it != range.second; ++it)
            items.push_back(&*it);
        return items;
    }

    tessora::test::PoolScope sampleObjects;
    tessora::test::TempDir dir;
    BProgram* program = nullptr;
    BGroup memory;
    BGroup disk;
    std::vector<std::unique_ptr<BZone>> zones;
    std::uint64_t entriesBefore = 0;
};

TEST_F(SamplePoolTest, ZonesOfOneFileAndWindowShareOneItem)
{
    const BFileName kick = wave("kick.wav");
    const std::uint64_t entries = BSamplePool::hashedEntries;
    const std::uint32_t changes = BSamplePool::memoryUsageMagic.load();
    BZone& a = zone();
    BZone& b = zone();
    int error = -1;
    ASSERT_TRUE(load(a, kick, &error));
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(load(b, tessora::test::pathOf(dir.path() / "kick.wav")));

    BSamplePoolItem* item = itemOf(a);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(itemOf(b), item);
    EXPECT_EQ(zonesOf(item), (std::vector<const BZone*>{&a, &b}));
    EXPECT_EQ(BSamplePool::hashedEntries - entries, 1u);
    EXPECT_EQ(BSamplePool::memoryUsageMagic.load() - changes, 2u);
    EXPECT_TRUE(item->IsAudioLoaded());
    EXPECT_EQ(item->numFrames, 2000);
    EXPECT_EQ(BSamplePool::FindSample(kick), item);
    EXPECT_EQ(item->settings.zone, nullptr) << "the item outlives the zone it was loaded for";

    // Another file gets its own item.
    BZone& c = zone();
    ASSERT_TRUE(load(c, wave("snare.wav")));
    EXPECT_NE(itemOf(c), item);
    EXPECT_EQ(BSamplePool::hashedEntries - entries, 2u);

    // The first zone to go leaves the item to the other.
    BSamplePool::ClearSample(a);
    EXPECT_EQ(a.GetSample(), nullptr);
    EXPECT_EQ(a.attachedItem, nullptr);
    EXPECT_EQ(zonesOf(item), std::vector<const BZone*>{&b});
    EXPECT_TRUE(BSamplePool::Contains(item));
}

// Items made without reading a file, for callers that give them audio themselves.
TEST_F(SamplePoolTest, AcquiredItemsAreSharedByNameAndReleasedWhenUnused)
{
    const BFileName name("kick.wav", false);
    BSample* a = BSamplePool::AcquireSample(name);
    BSample* b = BSamplePool::AcquireSample(BFileName("kick.wav", false));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(BSamplePool::FindSample(name), a);
    EXPECT_EQ(BSamplePool::AcquireSample(BFileName()), nullptr);

    // Held by a zone, a release leaves it in the pool; once the zone lets go it is freed.
    BZone& z = zone();
    {
        Guard write(BSamplePool::poolLock, Guard::Kind::Write);
        BSamplePool::AttachSample(z, a->GetSamplePoolItem(), nullptr);
    }
    EXPECT_TRUE(BSamplePool::ReleaseSample(b));
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(BSamplePool::Contains(a));
    BSamplePool::ClearSample(z);
    EXPECT_FALSE(BSamplePool::Contains(a));
    EXPECT_EQ(BSamplePool::FindSample(name), nullptr);

    // A sample that is not the pool's is refused and left alone.
    BSample foreign(name);
    BSample* f = &foreign;
    EXPECT_FALSE(BSamplePool::ReleaseSample(f));
    EXPECT_EQ(f, &foreign);
    // A zone without a sample, or with one of its own, is only cleared.
    BZone& empty = zone();
    BSamplePool::ClearSample(empty);
    empty.SetSampleRef(&foreign);
    BSamplePool::ClearSample(empty);
    EXPECT_EQ(empty.GetSample(), nullptr);
}

TEST_F(SamplePoolTest, EachPreloadWindowOfAFileHasItsOwnItem)
{
    const BFileName file = wave("pad.wav");
    BZone& held = zone();
    BZone& streamed = zone();
    BZone& later = zone(); // streams from a later start
    later.sampleStart = 1000;
    later.sampleStartModRange = 0;
    ASSERT_TRUE(load(held, file));
    ASSERT_TRUE(load(streamed, file, disk));
    ASSERT_TRUE(load(later, file, disk));

    EXPECT_EQ(itemOf(held)->settings.dfdPreloadBytes, 0);
    EXPECT_EQ(itemOf(streamed)->settings.dfdPreloadBytes, 61440);
    EXPECT_EQ(itemOf(later)->settings.dfdStartFrame, 1000);
    // Equal keys, kept in the order they were loaded.
    EXPECT_EQ(itemsNamed(file), (std::vector<const BSamplePoolItem*>{itemOf(held), itemOf(streamed), itemOf(later)}));

    // A further zone joins the item of its own window, never another.
    struct Case {
        const char* name;
        const BGroup& group;
        int start;
        const BZone& expected;
    };
    for (const Case& c : {Case{"held", memory, 0, held}, Case{"streamed", disk, 0, streamed},
                          Case{"later start", disk, 1000, later},
                          // A held zone's start is no part of its window.
                          Case{"held, other start", memory, 1000, held}}) {
        SCOPED_TRACE(c.name);
        BZone& z = zone();
        z.sampleStart = c.start;
        z.sampleStartModRange = 0;
        ASSERT_TRUE(load(z, file, c.group));
        EXPECT_EQ(itemOf(z), itemOf(c.expected));
        EXPECT_EQ(itemOf(c.expected)->numAttachedZones, 2);
        BSamplePool::ClearSample(z);
    }
    EXPECT_EQ(itemsNamed(file).size(), 3u);
}

TEST_F(SamplePoolTest, AFailedLoadChangesNothing)
{
    BZone& z = zone();
    ASSERT_TRUE(load(z, wave("good.wav")));
    BSamplePoolItem* kept = itemOf(z);
    const std::string wav = tessora::test::waveFile(tessora::test::kWave16, 1, 1000, 44100, [](int, int) { return 0.0; });
    struct Case {
        const char* name;
        BFileName file;
        int error;
    };
    const Case cases[] = {
        {"missing", tessora::test::pathOf(dir.path() / "missing.wav"), BSampleEnums::kErrNotOpened},
        {"cut short", tessora::test::pathOf(dir.write("short.wav", wav.substr(0, 30))),
         BSampleEnums::kErrTruncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t entries = BSamplePool::hashedEntries;
        int error = -1;
        EXPECT_FALSE(load(z, c.file, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(BSamplePool::hashedEntries, entries);
        EXPECT_EQ(BSamplePool::FindSample(c.file), nullptr);
        EXPECT_EQ(itemOf(z), kept);
        EXPECT_EQ(zonesOf(kept), std::vector<const BZone*>{&z});
    }

    // No room for a new item in the sample-object pool: error 4, and still nothing changed.
    BPoolMemInstance<PMThreadSync::LikelyConcurrent> full;
    full.SetFixed(true);
    full.AddNewArena(256);
    BPoolMem* const installed = BPoolMem::globalSampleObjPoolMem;
    BPoolMem::globalSampleObjPoolMem = &full;
    int error = -1;
    const bool loaded = load(z, wave("other.wav"), &error);
    BPoolMem::globalSampleObjPoolMem = installed;
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, BSampleEnums::kErrNoMemory);
    EXPECT_EQ(itemOf(z), kept);
    // A null error slot is allowed.
    EXPECT_FALSE(load(z, tessora::test::pathOf(dir.path() / "missing.wav"), nullptr));
}

TEST_F(SamplePoolTest, AnItemAVoicePlaysOutlivesItsLastZone)
{
    const BFileName file = wave("tom.wav");
    BZone& a = zone();
    ASSERT_TRUE(load(a, file));
    BSamplePoolItem* item = itemOf(a);
    const std::int64_t bytes = BSamplePool::totalNumBytesAllocated;
    item->voiceUseCount.store(1);

    BSamplePool::ClearSample(a);
    EXPECT_TRUE(BSamplePool::Contains(item));
    EXPECT_EQ(item->numAttachedZones, 0);
    // A later load of the same window takes it up again.
    BZone& b = zone();
    ASSERT_TRUE(load(b, file));
    EXPECT_EQ(itemOf(b), item);
    BSamplePool::ClearSample(b);
    EXPECT_TRUE(BSamplePool::Contains(item));

    // Once the voice ended, the end of a hold-off request frees it.
    item->voiceUseCount.store(0);
    BSamplePool::PreventClearSamples(true);
    BSamplePool::PreventClearSamples(false);
    EXPECT_FALSE(BSamplePool::Contains(item));
    EXPECT_LT(BSamplePool::totalNumBytesAllocated, bytes);
}

TEST_F(SamplePoolTest, HeldOffFreeingNestsAndEndsWithTheLastRequest)
{
    BZone& dropped = zone();
    BZone& kept = zone();
    ASSERT_TRUE(load(dropped, wave("a.wav")));
    ASSERT_TRUE(load(kept, wave("b.wav")));
    BSamplePoolItem* unused = itemOf(dropped);
    BSamplePoolItem* used = itemOf(kept);

    BSamplePool::PreventClearSamples(true);
    BSamplePool::PreventClearSamples(true);
    BSamplePool::ClearSample(dropped);
    EXPECT_TRUE(BSamplePool::Contains(unused));
    BSamplePool::PreventClearSamples(false);
    EXPECT_TRUE(BSamplePool::Contains(unused)) << "one request is still open";
    BSamplePool::PreventClearSamples(false);
    EXPECT_FALSE(BSamplePool::Contains(unused));
    EXPECT_TRUE(BSamplePool::Contains(used));

    // An unbalanced end is ignored, so freeing is not held off for good afterwards.
    BSamplePool::PreventClearSamples(false);
    EXPECT_EQ(BSamplePool::preventClearSamples, 0);
    BSamplePool::ClearSample(kept);
    EXPECT_FALSE(BSamplePool::Contains(used));
}

TEST_F(SamplePoolTest, TheByteTotalCountsLoadedAudioOnly)
{
    const double before = BSamplePool::GetTotalNumBytesAllocated();
    BZone& a = zone();
    ASSERT_TRUE(load(a, wave("a.wav")));
    BSamplePoolItem* item = itemOf(a);
    ASSERT_GT(item->loadedSize, 0);
    EXPECT_DOUBLE_EQ(BSamplePool::GetTotalNumBytesAllocated() - before, item->loadedSize);

    // Header only: in the pool, but no audio to count.
    BZone& b = zone();
    ASSERT_TRUE(load(b, wave("b.wav"), memory, nullptr, nullptr, true));
    EXPECT_FALSE(itemOf(b)->IsAudioLoaded());
    EXPECT_DOUBLE_EQ(BSamplePool::GetTotalNumBytesAllocated() - before, item->loadedSize);

    // Purged: the audio goes, the item stays.
    const std::uint32_t changes = BSamplePool::memoryUsageMagic.load();
    a.purged = true;
    {
        Guard write(BSamplePool::poolLock, Guard::Kind::Write);
        EXPECT_EQ(BSamplePool::UpdatePurgeStateUnlocked(item), 0);
    }
    EXPECT_FALSE(item->IsAudioLoaded());
    EXPECT_NE(BSamplePool::memoryUsageMagic.load(), changes);
    EXPECT_DOUBLE_EQ(BSamplePool::GetTotalNumBytesAllocated(), before);
}

TEST_F(SamplePoolTest, AnExistingItemTakesFurtherZonesAndBringsBackItsAudio)
{
    BZone& first = zone();
    ASSERT_TRUE(load(first, wave("hat.wav")));
    BSamplePoolItem* item = itemOf(first);
    first.purged = true;
    {
        Guard write(BSamplePool::poolLock, Guard::Kind::Write);
        BSamplePool::UpdatePurgeStateUnlocked(item);
    }
    ASSERT_FALSE(item->IsAudioLoaded());

    BZone& purgedCopy = zone();
    purgedCopy.purged = true;
    BSamplePool::AddExistingSample(purgedCopy, item);
    EXPECT_EQ(purgedCopy.GetSample(), item);
    EXPECT_FALSE(item->IsAudioLoaded()) << "a purged zone needs no audio";

    BZone& copy = zone();
    BSamplePool::AddExistingSample(copy, item);
    EXPECT_TRUE(item->IsAudioLoaded());
    EXPECT_EQ(zonesOf(item), (std::vector<const BZone*>{&first, &purgedCopy, &copy}));
}

// A zone the audio thread plays changes its sample only between two blocks, through the job
// manager; a block never meets a freed sample.
TEST_F(SamplePoolTest, ALiveZoneSwapsItsSampleInAJob)
{
    const BFileName one = wave("one.wav", 1000);
    const BFileName two = wave("two.wav", 3000);
    BZone& live = zone();
    SyncedThreadingJobManager jobs;
    std::atomic<bool> oddLength{false};
    tessora::test::AudioThreadRunner audio(jobs, [&] {
        if (const BSample* s = live.GetSample(); s != nullptr && s->numFrames != 1000 && s->numFrames != 3000)
            oddLength = true;
    });

    const std::uint32_t queued = jobs.QueuedJobs();
    ASSERT_TRUE(load(live, one, memory, nullptr, &jobs));
    BSamplePoolItem* first = itemOf(live);
    EXPECT_EQ(jobs.QueuedJobs() - queued, 1u);

    // The file the zone already plays: no job, no second entry in the zone list.
    ASSERT_TRUE(load(live, one, memory, nullptr, &jobs));
    EXPECT_EQ(jobs.QueuedJobs() - queued, 1u);
    EXPECT_EQ(zonesOf(first), std::vector<const BZone*>{&live});

    // Another file: swapped in a job, the old item freed after it.
    ASSERT_TRUE(load(live, two, memory, nullptr, &jobs));
    EXPECT_EQ(jobs.QueuedJobs() - queued, 2u);
    EXPECT_EQ(itemOf(live)->numFrames, 3000);
    EXPECT_FALSE(BSamplePool::Contains(first));
    audio.AwaitBlocks(2);
    audio.Stop();
    EXPECT_FALSE(oddLength.load());
}

// Loaders and displays on several threads at once: readers always find whole zone lists, and
// every item goes when its zones do.
TEST_F(SamplePoolTest, ConcurrentLoadsAndReadersKeepThePoolConsistent)
{
    const std::vector<BFileName> files = {wave("0.wav", 600), wave("1.wav", 700), wave("2.wav", 800)};
    constexpr int kLoaders = 3;
    constexpr int kRounds = 40;
    std::vector<BZone*> own[kLoaders];
    for (auto& zonesOfThread : own)
        for (int i = 0; i < 2; ++i)
            zonesOfThread.push_back(&zone());

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        while (!done.load()) {
            (void)BSamplePool::GetTotalNumBytesAllocated();
            Guard read(BSamplePool::poolLock, Guard::Kind::Read);
            std::uint64_t items = 0;
            for (const BSamplePoolItem& item : BSamplePool::poolSet) {
                std::int64_t length = 0;
                for (const BZone* z = item.firstAttachedZone; z != nullptr; z = z->attachedNext)
                    ++length;
                if (length != item.numAttachedZones)
                    failures.fetch_add(1);
                ++items;
            }
            if (items != BSamplePool::hashedEntries)
                failures.fetch_add(1);
        }
    });
    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t)
        loaders.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                BZone& z = *own[t][r % 2];
                if (!load(z, files[(t + r) % files.size()]))
                    failures.fetch_add(1);
                if (r % 3 == 2)
                    BSamplePool::ClearSample(z);
            }
        });
    for (std::thread& t : loaders)
        t.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    for (const BFileName& file : files)
        for (const BSamplePoolItem* item : itemsNamed(file))
            zonesOf(item);
}

TEST(BSampleSettings, DirectFromDiskPreload) {
    // Only a zone whose group plays from disk has a preload: settings without one load whole.
    BSampleSettings settings;
    EXPECT_EQ(settings.rootKey, 60);
    EXPECT_FALSE(settings.infoValid);
    EXPECT_FALSE(settings.dfdInfoValid);
    ASSERT_TRUE(settings.CalculateDFDInfo(24, 2, 1000));
    EXPECT_TRUE(settings.dfdInfoValid);
    EXPECT_EQ(settings.dfdPreloadBytes, 0);
    EXPECT_EQ(settings.dfdStartFrame, 0);
    EXPECT_FALSE(settings.CalculateDFDInfo(0, 2, 100));
    EXPECT_EQ(settings.dfdPreloadBytes, 0);
}

TEST(BSampleSettings, PreloadWindowOfAZone)
{
    tessora::test::EnsureGlobalPool();
    BProgram* program = BProgram::Create(nullptr, nullptr, 0);
    ASSERT_NE(program, nullptr);
    program->dfdChannelPreloadSize = 61440;
    struct Case {
        const char* name;
        bool streamed;
        bool reversed;
        int bits, channels, start, end, modRange;
        int preload, preloadStart;
    };
    const Case cases[] = {
        {"stereo 16-bit", true, false, 16, 2, 0, 0, 0, 122880, 0},
        // 122880 + 2 x 4 x 100 - 4 x 100 = 123280, up to whole 6144-byte units.
        {"stereo 16-bit, modulated start", true, false, 16, 2, 0, 0, 100, 129024, 0},
        // 61440 + 2 x 3 x 100 = 62040, from 100 frames before the start.
        {"mono 24-bit from 1000", true, false, 24, 1, 1000, 0, 100, 67584, 900},
        {"held in memory", false, false, 16, 2, 1000, 0, 100, 0, 1000},
        // Reversed playing starts at the end: the start is the frames cut from there.
        {"held in memory, reversed", false, true, 16, 2, 1000, -300, 0, 0, 300},
        {"streamed, reversed", true, true, 16, 1, 0, -300, 0, -61440, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BGroup group;
        group.srcMode.mode = c.streamed ? BParSrcMode::srcDFD : BParSrcMode::srcSampler;
        group.reverse = c.reversed;
        BZone zone;
        zone.sampleStart = c.start;
        zone.sampleEnd = c.end;
        zone.sampleStartModRange = c.modRange;
        BSampleSettings settings(*program, group, zone);
        ASSERT_TRUE(settings.CalculateDFDInfo(c.bits, c.channels, 100000));
        EXPECT_TRUE(settings.dfdInfoValid);
        EXPECT_EQ(settings.dfdPreloadBytes, c.preload);
        EXPECT_EQ(settings.dfdStartFrame, c.preloadStart);
    }
    BProgram::Destroy(program);
}

} // namespace
