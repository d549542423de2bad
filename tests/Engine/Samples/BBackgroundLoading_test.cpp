// Background loading and purging with real engines, WAVE files in a temporary folder and the
// process's own "BGLoading" thread.
#include "Engine/Samples/BBackgroundLoader.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "Engine/Serialization/Context.h"

#include "../EngineTestFixture.h"
#include "BackgroundLoaderIdle.h"
#include "../HostBlock.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

class BackgroundLoadingTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    using Base = tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest>;

    void SetUpInstrument() override
    {
        Base::SetUpInstrument();
        m_savedBackground = BOptions::loadSamplesInBackground;
        BOptions::loadSamplesInBackground = true;
        BEngine::s_bMemoryFullError = false;
    }
    void TearDownInstrument() override
    {
        EXPECT_TRUE(waitIdle());
        BBackgroundLoader::CleanBackgroundLoadingQueue();
        Base::TearDownInstrument();
        BOptions::loadSamplesInBackground = m_savedBackground;
        BEngine::s_bMemoryFullError = false;
    }

    // A zone of `engineRef`'s instrument 0 whose sample is read in the background (header only).
    static BZone& backgroundZone(BEngine& engineRef, const BFileName& file)
    {
        BProgram* instrument = engineRef.GetProgram(0);
        const int z = instrument->AddZone(0, nullptr);
        EXPECT_EQ(engineRef.SetSample(0, z, file, true, false, nullptr, nullptr, true), BEngine::kOk);
        return *instrument->GetZone(z);
    }
    BZone& backgroundZone(const std::string& name) { return backgroundZone(*engine, wave(name, 600)); }

    // Queues the instrument and wakes the loader, as the end of an instrument load does.
    static void schedule(BEngine& engineRef)
    {
        BBackgroundLoader::ScheduleBackgroundLoading(&engineRef, *engineRef.GetProgram(0));
        BBackgroundLoader::triggerBGL.signal();
    }
    static bool waitIdle() { return BackgroundLoaderIdle(); }
    static bool loaded(const BZone& zone)
    {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        return zone.GetSample() != nullptr && zone.GetSample()->IsAudioLoaded();
    }
    static std::vector<BSamplePoolItem*> queueOrder()
    {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        std::vector<BSamplePoolItem*> items;
        for (BSamplePoolItem* item = BBackgroundLoader::sampleLoadingQueue.first; item != nullptr;
             item = item->hookSampleLoading.next)
            items.push_back(item);
        return items;
    }
    // What a starting voice does for a sample that is not loaded.
    static void needNow(BSample* sample)
    {
        if (sample->loadRequestCount.fetch_add(1) == 0) {
            BBackgroundLoader::PushSampleRequest(sample);
            BBackgroundLoader::triggerBGL.signal();
        }
    }

private:
    bool m_savedBackground = false;
};

BSamplePoolItem* itemOf(const BZone& zone)
{
    return zone.GetSample()->GetSamplePoolItem();
}

// Reset instruments rank their zones by index (priority 1000000 for all, so queue order), a zone
// played more recently goes before them, and a sample a voice needs now goes first of all.
TEST_F(BackgroundLoadingTest, SamplesLoadInPriorityOrderAndANeededSampleFirst)
{
    std::vector<BZone*> zones;
    {
        BBackgroundLoader::AutoSuspendBGL hold;
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "recent.wav"})
            zones.push_back(&backgroundZone(name));
        for (std::size_t z = 0; z < zones.size(); ++z) {
            EXPECT_FALSE(loaded(*zones[z])) << "only the header is read in the background";
            zones[z]->lastPlayed = z;
        }
        zones[4]->lastPlayed = 5000000;
        schedule(*engine);
        EXPECT_EQ(queueOrder(), (std::vector<BSamplePoolItem*>{itemOf(*zones[4]), itemOf(*zones[0]),
                                                                itemOf(*zones[1]), itemOf(*zones[2]),
                                                                itemOf(*zones[3])}));
        needNow(zones[2]->GetSample());
    }
    ASSERT_TRUE(waitIdle());

    std::vector<std::uint64_t> serials;
    for (BZone* zone : zones) {
        ASSERT_TRUE(loaded(*zone));
        serials.push_back(zone->GetSample()->GetAudioSerial());
    }
    // Load order: c (needed), recent, a, b, d.
    EXPECT_LT(serials[2], serials[4]);
    EXPECT_LT(serials[4], serials[0]);
    EXPECT_LT(serials[0], serials[1]);
    EXPECT_LT(serials[1], serials[3]);
    EXPECT_EQ(zones[2]->GetSample()->loadRequestCount.load(), 0) << "the needed flag is cleared";
}

// A sample stays loaded while one of its zones needs it, goes when none does and comes back when
// one needs it again.
TEST_F(BackgroundLoadingTest, LoadedStateFollowsThePurgeStateOfAllItsZones)
{
    const BFileName shared = wave("shared.wav", 800);
    BZone& first = addWaveZone(0, shared);
    BZone& second = addWaveZone(0, shared);
    BZone& alone = addWaveZone(0, "alone.wav", 800);
    ASSERT_EQ(first.GetSample(), second.GetSample());
    ASSERT_TRUE(loaded(first) && loaded(alone));
    const std::uint32_t changes = BSamplePool::memoryUsageMagic.load();

    struct Step {
        const char* what;
        bool firstPurged, secondPurged, alonePurged;
        bool sharedLoaded, aloneLoaded;
    } steps[] = {
        {"one of two zones purged", true, false, false, true, true},
        {"both zones purged", true, true, false, false, true},
        {"the other sample's zone purged too", true, true, true, false, false},
        {"one zone needs it again", false, true, true, true, false},
    };
    for (const Step& s : steps) {
        first.purged = s.firstPurged;
        second.purged = s.secondPurged;
        alone.purged = s.alonePurged;
        schedule(*engine);
        ASSERT_TRUE(waitIdle()) << s.what;
        EXPECT_EQ(loaded(first), s.sharedLoaded) << s.what;
        EXPECT_EQ(loaded(alone), s.aloneLoaded) << s.what;
    }
    EXPECT_EQ(BSamplePool::memoryUsageMagic.load() - changes, 3u) << "two unloads, one load";
}

// Loaded audio reaches note-on, voice set-up and rendering whole, and a purge takes it back only
// from under no voice: the loader brings samples in, and purges half of them again, while an audio
// thread under the real-time guard cycles notes over their zones. The loader used to mark the audio
// loaded with a plain store among its other writes, so a voice could start on a sample still
// being written (ThreadSanitizer reported the races).
TEST_F(BackgroundLoadingTest, NotesCycleOverZonesWhileTheirSamplesLoadAndArePurged)
{
    constexpr int kZones = 16;
    constexpr int kKept = kZones / 2; // zones 0..7 stay, 8..15 are purged
    constexpr int kFrames = 256;
    PlayStereoFromEveryChannel();
    std::vector<BZone*> zones;
    {
        BBackgroundLoader::AutoSuspendBGL hold;
        for (int z = 0; z < kZones; ++z) {
            BZone& zone = backgroundZone(*engine, wave("s" + std::to_string(z) + ".wav", 100000));
            zone.lowKey = zone.highKey = static_cast<std::int16_t>(36 + z);
            zone.lowVelocity = 1;
            zone.highVelocity = 127;
            zones.push_back(&zone);
        }
        program->CalculateNoteOnLookupTable();
    }

    // The audio thread plays notes over the first `playing` zones; `blocks` counts its blocks.
    std::atomic<int> playing{kZones};
    std::atomic<int> blocks{0};
    std::atomic<int> sounding{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        tessora::test::HostChannels host(2, kFrames);
        for (int k = 0; !stop.load(); ++k) {
            const int zonesPlayed = playing.load();
            tessora::test::runHostBlock(*engine, host.get(), kFrames, {}, [&] {
                engine->ReceiveMIDI(0x90, 36 + k % zonesPlayed, 100, 0, 0, -1, -1);
                engine->ReceiveMIDI(0x80, 36 + (k + kZones / 2) % kZones, 0, 0, 0, -1, -1);
                engine->CommitReceivedMIDI(-1, -1);
            });
            if (engine->voices.Count() > 0)
                sounding.fetch_add(1);
            blocks.fetch_add(1);
        }
    });
    // Until `done` holds (the loader idle), or 20 s.
    auto waitFor = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(waitIdle() && done()))
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        return true;
    };
    auto loadedCount = [&](int from, int to) {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        int n = 0;
        for (int z = from; z < to; ++z)
            n += zones[z]->GetSample()->IsAudioLoaded() ? 1 : 0;
        return n;
    };
    // Then two cycles over the zones, so that every sample is played once loaded.
    auto playCycles = [&] {
        for (const int until = blocks.load() + 2 * kZones; blocks.load() < until;)
            std::this_thread::yield();
    };

    schedule(*engine);
    const bool allLoaded = waitFor([&] { return loadedCount(0, kZones) == kZones; });
    playCycles();
    const int soundingWhenLoaded = sounding.load();

    // The purged zones are no longer played; their voices end, then the loader unloads them.
    playing = kKept;
    {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        for (int z = kKept; z < kZones; ++z)
            zones[z]->purged = true;
    }
    const bool purgedUnloaded = waitFor([&] {
        schedule(*engine);
        return waitIdle() && loadedCount(kKept, kZones) == 0;
    });
    playCycles();
    stop = true;
    audio.join();
    engine->GetJobManager()->AudioProcessingWasStopped();
    while (BVoice* voice = engine->voices.First())
        engine->StopVoice(voice);

    EXPECT_TRUE(allLoaded);
    EXPECT_GT(soundingWhenLoaded, 0) << "voices played the samples loaded in the background";
    EXPECT_TRUE(purgedUnloaded);
    EXPECT_EQ(loadedCount(0, kKept), kKept) << "the zones still playing keep their samples";
}

// A loaded, needed sample whose flags ask for an analysis it lacks is queued, and the loader
// computes it; once present the sample is not queued again.
TEST_F(BackgroundLoadingTest, AMissingRequestedAnalysisIsComputedInTheBackground)
{
    BZone& zone = addWaveZone(0, "cycles.wav", 4410);
    ASSERT_TRUE(loaded(zone));
    BSample* sample = zone.GetSample();
    {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        sample->flags |= BSample::kFlagBaseCyclesValid;
        ASSERT_TRUE(sample->IsRequestedAnalysisMissing());
    }
    schedule(*engine);
    ASSERT_TRUE(waitIdle());
    {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        EXPECT_FALSE(sample->IsRequestedAnalysisMissing());
        EXPECT_TRUE(sample->analysisRecords[BSample::kBaseCyclesRecord].HasSliceList());
    }
    BBackgroundLoader::ScheduleBackgroundLoading(engine.get(), *engine->GetProgram(0));
    EXPECT_TRUE(queueOrder().empty()) << "nothing left to do for it";
}

// A sample whose file went missing leaves all its zones purged (silent), and they are stored as
// not purged, so the next load of the instrument tries again.
TEST_F(BackgroundLoadingTest, ASampleThatCannotLoadPurgesItsZonesWhichAreStoredAsNotPurged)
{
    const BFileName file = wave("gone.wav", 500);
    BZone& one = backgroundZone(*engine, file);
    BZone& two = backgroundZone(*engine, file);
    std::filesystem::remove(dir.path() / "gone.wav");
    schedule(*engine);
    ASSERT_TRUE(waitIdle());

    for (BZone* zone : {&one, &two}) {
        EXPECT_FALSE(loaded(*zone));
        EXPECT_TRUE(zone->purged);
        EXPECT_TRUE(zone->ignored);
        SER::WriteContext context(engine.get(), BFileName(), 0, 0, 3);
        zone->preWrite(context);
        EXPECT_FALSE(zone->purged);
    }
}

// Emptying the queue purges the zones of samples still waiting to load; zones of loaded samples
// play on.
TEST_F(BackgroundLoadingTest, CleaningTheQueuePurgesOnlyZonesWhoseSampleIsNotLoaded)
{
    BBackgroundLoader::AutoSuspendBGL hold;
    BZone& waiting = backgroundZone("waiting.wav");
    BZone& playing = addWaveZone(0, "playing.wav", 700);
    playing.purged = true; // queued to be unloaded
    schedule(*engine);
    ASSERT_EQ(queueOrder().size(), 2u);

    BBackgroundLoader::CleanBackgroundLoadingQueue();

    EXPECT_TRUE(queueOrder().empty());
    EXPECT_TRUE(waiting.purged);
    EXPECT_FALSE(loaded(waiting));
    EXPECT_FALSE(playing.purged);
    EXPECT_TRUE(loaded(playing));
}

// A sample released while it waits in the queue and on the needed stack leaves both: the loader
// never meets the freed item (the address sanitizer build catches a dangling one).
TEST_F(BackgroundLoadingTest, AReleasedSampleLeavesTheQueueAndTheNeededStack)
{
    BZone* keep = nullptr;
    {
        BBackgroundLoader::AutoSuspendBGL hold;
        BZone& dropped = backgroundZone("dropped.wav");
        keep = &backgroundZone("kept.wav");
        schedule(*engine);
        needNow(dropped.GetSample());
        needNow(keep->GetSample());
        BSamplePool::ClearSample(dropped);
        EXPECT_EQ(queueOrder(), std::vector<BSamplePoolItem*>{itemOf(*keep)});
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(loaded(*keep));
}

// Panic unloading over two instances: one budget for both, panic-exempt zones and unloaded samples
// skipped, a shared sample counted once (when its last zone lets it go).
class PanicUnloadTest : public BackgroundLoadingTest {
protected:
    static constexpr std::int32_t kMB = 1000000;

    void SetUpInstrument() override
    {
        BackgroundLoadingTest::SetUpInstrument();
        second = std::make_unique<BEngine>();
        ASSERT_EQ(second->GetBank()->NewProgram(0), BBank::Result::ok);
    }
    void TearDownInstrument() override
    {
        for (BZone* zone : second->GetProgram(0)->zones)
            BSamplePool::ClearSample(*zone);
        second.reset();
        BackgroundLoadingTest::TearDownInstrument();
    }
    // A loaded zone whose sample counts `bytes` (as a file of that size would).
    BZone& sized(BEngine& engineRef, const std::string& name, std::int32_t bytes, std::int32_t preload = 0)
    {
        BProgram* instrument = engineRef.GetProgram(0);
        const int z = instrument->AddZone(0, nullptr);
        EXPECT_EQ(engineRef.SetSample(0, z, wave(name, 400), false, false, nullptr, nullptr, true), BEngine::kOk);
        BZone& zone = *instrument->GetZone(z);
        zone.GetSample()->settings.dataSize = bytes;
        zone.GetSample()->settings.dfdPreloadBytes = preload;
        return zone;
    }

    std::unique_ptr<BEngine> second;
};

TEST_F(PanicUnloadTest, StopsOnceTheBudgetIsSpentAcrossInstances)
{
    BZone& exempt = sized(*engine, "exempt.wav", 90 * kMB);
    exempt.panicExempt = true;
    BZone& first = sized(*engine, "first.wav", 60 * kMB);
    BZone& sharedA = sized(*engine, "shared.wav", 30 * kMB);
    BZone& sharedB = backgroundZone(*second, wave("shared.wav", 400)); // the pool's loaded copy
    BZone& last = sized(*second, "last.wav", 60 * kMB);
    BZone& spared = sized(*second, "spared.wav", 60 * kMB);
    ASSERT_EQ(sharedA.GetSample(), sharedB.GetSample());

    const double unloaded = BEngine::IO_PanicUnload();

    EXPECT_TRUE(loaded(exempt));
    EXPECT_FALSE(exempt.purged);
    EXPECT_FALSE(loaded(first));
    EXPECT_FALSE(loaded(sharedB));
    EXPECT_TRUE(sharedA.purged && sharedB.purged);
    EXPECT_FALSE(loaded(last)) << "60 + 30 MB leave budget for one more";
    EXPECT_TRUE(loaded(spared));
    EXPECT_FALSE(spared.purged);
    EXPECT_DOUBLE_EQ(unloaded, 150.0 * kMB);
    for (BEngine* e : {engine.get(), second.get()})
        EXPECT_FALSE(e->IsProcessingSuspended()) << "each instance runs again";
}

// A streaming sample of a reversed group keeps its preload as a negative size. Counting that as
// it stands gave budget back, so panic unloading went on unloading every other sample.
TEST_F(PanicUnloadTest, AReversedPreloadNeverGivesBudgetBack)
{
    BZone& reversed = sized(*engine, "reversed.wav", 80 * kMB, -60 * kMB);
    BZone& next = sized(*second, "next.wav", 60 * kMB);
    BZone& spared = sized(*second, "spared.wav", 60 * kMB);
    ASSERT_TRUE(reversed.GetSample()->IsStreamedFromDisk());

    EXPECT_DOUBLE_EQ(BEngine::IO_PanicUnload(), 120.0 * kMB);

    EXPECT_FALSE(loaded(reversed));
    EXPECT_FALSE(loaded(next));
    EXPECT_TRUE(loaded(spared));
}

} // namespace
