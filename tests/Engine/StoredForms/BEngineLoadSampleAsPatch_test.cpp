// Instruments made from audio files: real WAVE files in a temporary folder become one zone each
// of a new instrument at the given index; bad lists leave the slot as it was; loads run while an
// audio thread renders.
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Core/TConvert/SamplerObject.h"
#include "Core/TConvert/TConvertWrapper.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"

#include "../AudioThreadRunner.h"
#include "../SampleWaveFiles.h"
#include "../WaveTestSupport.h"
#include "FileNameText.h"
#include "PatchSaveFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessora::test::pathOf;
using tessora::test::textOf;

// A WAVE file with a sampler chunk that stores `rootKey` as the unity note.
std::string withRootKey(std::string wave, unsigned rootKey)
{
    // Appends the value low byte first, as RIFF fields are stored: 60 becomes 3C 00 00 00. The
    // shift by 8 * i picks byte i.
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    // The chunk goes straight onto the end of `wave`, so `wave` has to end on an even byte,
    // because RIFF chunks are word-aligned. The stereo float file does: 200 frames of 2 channels
    // at 4 bytes make 1600 bytes of audio.
    std::string smpl = "smpl";
    put32(smpl, 60);
    std::string body(60, '\0');
    // The unity note is the fourth 32-bit field of the chunk body, hence offset 12. Writing its
    // low byte is enough for MIDI keys 0 to 127; the remaining bytes stay zero, so the loop count
    // is zero too.
    body[12] = static_cast<char>(rootKey);
    smpl += body;
    wave += smpl;
    // The RIFF size in bytes 4 to 7 counts everything after the first 8 bytes. The added chunk
    // makes the file 68 bytes longer (8 of header, 60 of body), so the old size would leave the
    // new chunk outside the RIFF.
    const auto riff = static_cast<std::uint32_t>(wave.size() - 8);
    for (int i = 0; i < 4; ++i)
        wave[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
    return wave;
}

// Slot 0 holds the fixture's instrument with two zones; recent files and the channel option are
// put back after each test.
class LoadSampleAsPatchTest : public tessora::test::StoredFormsEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The base set-up comes first because the lines below use `program` and `engine`. The
        // options are saved before they are overwritten, or TearDownInstrument would put the test
        // values back.
        StoredFormsEngineTest::SetUpInstrument();
        m_savedRecent = BOptions::numRecentFiles;
        std::copy(std::begin(BOptions::recentFiles), std::end(BOptions::recentFiles), m_savedRecentFiles);
        m_savedAssignment = BOptions::midiChannelAssignment;
        m_savedBackground = BOptions::loadSamplesInBackground;
        BOptions::midiChannelAssignment = 0;
        // With background loading off, the audio is there when the load returns, so tests can
        // check IsAudioLoaded right after the call. The background test switches it on for itself.
        BOptions::loadSamplesInBackground = false;
        program->name = "Old";
        addZone(0, 0, 60, wave("old-a.wav", tessora::test::monoWave16(100)));
        addZone(0, 0, 62, wave("old-b.wav", tessora::test::monoWave16(100)));
        // Set after both addZone calls, so the start value is exactly 41 whatever adding zones
        // does to it. A replacement then shows as 42, and a load that fails as an unchanged 41.
        program->zoneChangeCounter = 41;
        // Slot 0 occupies channel 1, which makes 2 the lowest free channel for an instrument
        // loaded into another slot.
        engine->GetBank()->midiChannels[0] = 1;
    }
    void TearDownInstrument() override
    {
        StoredFormsEngineTest::TearDownInstrument();
        BOptions::numRecentFiles = m_savedRecent;
        std::copy(std::begin(m_savedRecentFiles), std::end(m_savedRecentFiles), BOptions::recentFiles);
        BOptions::midiChannelAssignment = m_savedAssignment;
        BOptions::loadSamplesInBackground = m_savedBackground;
    }

    // The returned path stays valid for the whole test, since the file lives in `dir`, a fixture
    // member that outlasts the test body and the tear-down.
    BFileName wave(const std::string& name, const std::string& bytes) { return pathOf(dir.write(name, bytes)); }

    // The three files of the main cases: mono 16-bit, stereo float with a stored root key, 24-bit.
    std::vector<BFileName> threeFiles()
    {
        using namespace tessora::test;
        // The order matters to the callers: the first file's name without extension becomes the
        // instrument's name, and the position in the list becomes the zone's index. Frame counts
        // 300, 200 and 100 all differ, so a mix-up of files shows.
        return {wave("Soft Pad.wav", monoWave16(300)),
                wave("bright.wav", withRootKey(waveFile(kWaveFloat, 2, 200, 48000, [](int f, int c) {
                                                   // The two channels mirror each other around zero.
                                                   // The largest value is 0.25 * 6 / 7, about 0.21,
                                                   // well inside full scale.
                                                   return (c == 0 ? 0.25 : -0.25) * (f % 7) / 7.0;
                                               }),
                                               48)),
                wave("deep.wav", waveFile(kWave24, 1, 100, 44100, [](int f, int) { return f / 200.0; }))};
    }

    tessora::test::TempDir dir;

private:
    int m_savedRecent = 0;
    BFileName m_savedRecentFiles[BOptions::kNumRecentFiles];
    int m_savedAssignment = 0;
    bool m_savedBackground = false;
};

// Index 128 is the first program of slot 1, which is empty here, so the load has to fill a new
// slot and assign it a channel.
TEST_F(LoadSampleAsPatchTest, EveryFileBecomesAZoneOfOneGroupOnTheWholeKeyboard)
{
    const std::vector<BFileName> files = threeFiles();
    ASSERT_EQ(engine->IO_LoadSampleAsPatch(128, files), BEngine::kLoadOk);

    const BProgram* made = engine->GetProgram(128);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "Soft Pad");
    EXPECT_EQ(made->soundInfo.m_strName, "Soft Pad");
    EXPECT_EQ(made->GetNumGroups(), 1);
    ASSERT_EQ(made->GetNumZones(), 3);
    struct Expected {
        int frames;
        int channels;
        int rootKey;
    };
    // One row per file, in list order. Only the second file stores a root key, 48; the other two
    // fall back to 60.
    const Expected expected[] = {{300, 1, 60}, {200, 2, 48}, {100, 1, 60}};
    for (int z = 0; z < 3; ++z) {
        SCOPED_TRACE(z);
        const BZone* zone = made->GetZone(z);
        ASSERT_NE(zone->GetSample(), nullptr);
        EXPECT_EQ(textOf(zone->GetSample()->fileName), textOf(files[static_cast<std::size_t>(z)]));
        EXPECT_TRUE(zone->GetSample()->IsAudioLoaded());
        EXPECT_EQ(zone->GetSample()->numFrames, expected[z].frames);
        EXPECT_EQ(zone->GetSample()->numChannels, expected[z].channels);
        EXPECT_EQ(zone->groupIdx, 0);
        EXPECT_EQ(zone->lowKey, 0);
        EXPECT_EQ(zone->highKey, 127);
        EXPECT_EQ(zone->lowVelocity, 1);
        EXPECT_EQ(zone->highVelocity, 127);
        EXPECT_EQ(zone->rootKey, expected[z].rootKey);
        // Zone IDs are given out from 0 in list order, so they match the zone index.
        EXPECT_EQ(zone->uniqueID, z);
    }
    // The stereo file widens the group's source.
    EXPECT_EQ(made->GetGroup(0)->baseChannelCount, 2);
    // No instrument was replaced, so the counter starts from zero and the load counts as one
    // change.
    EXPECT_EQ(made->zoneChangeCounter, 1u);
    EXPECT_TRUE(made->loadingInfoDone);
    // The empty slot takes the lowest channel slot 0 leaves free; slot 0 is untouched.
    EXPECT_EQ(engine->GetBank()->midiChannels[1], 2);
    EXPECT_EQ(engine->GetBank()->GetSlot(1)->kind, BProgramContainer::kSingle);
    EXPECT_EQ(engine->GetProgram(0), program);
    EXPECT_EQ(program->GetNumZones(), 2);
    EXPECT_EQ(textOf(BOptions::recentFiles[0]), textOf(files.front()));
    // A count back at zero shows that each suspend of the engine during the load was matched by a
    // resume.
    EXPECT_EQ(engine->GetSuspendCount(), 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(LoadSampleAsPatchTest, ReplacesTheInstrumentAtTheIndexAndCountsTheChange)
{
    // Channel 5 is not the lowest free one, so a slot that kept its channel can be told from one
    // that was assigned a new channel.
    engine->GetBank()->midiChannels[0] = 5;
    const std::vector<BFileName> files = {wave("one.wav", tessora::test::monoWave16(50))};
    ASSERT_EQ(engine->IO_LoadSampleAsPatch(0, files), BEngine::kLoadOk);

    // Read through GetProgram rather than the fixture's `program`, which refers to the instrument
    // just replaced.
    const BProgram* made = engine->GetProgram(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "one");
    ASSERT_EQ(made->GetNumZones(), 1);
    EXPECT_EQ(made->GetZone(0)->GetSample()->numFrames, 50);
    // The counter runs on from the replaced instrument's; the slot keeps its channel.
    EXPECT_EQ(made->zoneChangeCounter, 42u);
    EXPECT_EQ(engine->GetBank()->midiChannels[0], 5);
    EXPECT_EQ(engine->GetSuspendCount(), 0);

    // The editor empties the slot first under the channel lock: the slot still keeps its channel.
    engine->midiChannelLock = true;
    // The lock is set before the removal and released after the load, so it covers both steps.
    // Without it the emptied slot could give up channel 5 before the load sees it.
    ASSERT_EQ(engine->IO_RemoveProgramContainer(0), BEngine::kOk);
    EXPECT_EQ(engine->IO_LoadSampleAsPatch(0, files), BEngine::kLoadOk);
    engine->midiChannelLock = false;
    EXPECT_EQ(engine->GetBank()->midiChannels[0], 5);
    ASSERT_NE(engine->GetProgram(0), nullptr);
    // The slot was empty this time, so there is no counter to run on from: the result is 1, not
    // 43.
    EXPECT_EQ(engine->GetProgram(0)->zoneChangeCounter, 1u);
}

TEST_F(LoadSampleAsPatchTest, MinusOneTakesTheFirstEmptySlotAndFailsWhenThereIsNone)
{
    BBank& bank = *engine->GetBank();
    // Slot 0 holds the fixture's instrument and this fills slot 1, which leaves slot 2, program
    // index 256, as the first empty one.
    ASSERT_EQ(bank.NewProgram(128), BBank::Result::ok);
    const std::vector<BFileName> files = {wave("free.wav", tessora::test::monoWave16(40))};
    ASSERT_EQ(engine->IO_LoadSampleAsPatch(-1, files), BEngine::kLoadOk);
    ASSERT_NE(engine->GetProgram(256), nullptr);
    EXPECT_EQ(engine->GetProgram(256)->name, "free");

    // Starts at 3 because the load above has just filled slot 2. After the loop each slot is taken
    // and -1 has nowhere to go.
    for (int s = 3; s < BEngine::kNumSlots; ++s)
        ASSERT_EQ(bank.NewProgram(s * BEngine::kProgramsPerSlot), BBank::Result::ok);
    EXPECT_EQ(engine->IO_LoadSampleAsPatch(-1, files), BEngine::kLoadNoFreeSlot);
}

TEST_F(LoadSampleAsPatchTest, BadInputLeavesTheInstrumentAsItWas)
{
    const BFileName good = wave("good.wav", tessora::test::monoWave16(80));
    // The path is built but no file is written there.
    const BFileName missing = pathOf(dir / "gone.wav");
    const BFileName text = wave("notes.wav", "these are no samples at all, only words");
    // The first 36 bytes are the 12-byte RIFF header and the 24-byte format chunk, so the file is
    // cut off just before its data chunk.
    const BFileName noData = wave("nodata.wav", tessora::test::monoWave16(80).substr(0, 36));
    // The bytes are the same as in the good file; just the extension differs, so the name alone
    // causes the refusal.
    const BFileName unknown = wave("table.csv", tessora::test::monoWave16(80));
    struct Row {
        const char* name;
        int programIndex;
        std::vector<BFileName> files;
        int result;
    };
    // Where a good file shares the list with a bad one, the bad one may come first or last: a
    // single bad entry refuses the whole list. Index -2 is used because -1 means the first empty
    // slot, and kNumProgramIndexes is one past the last valid index. An empty name has its own
    // result, kLoadBadPath.
    const Row rows[] = {
        {"empty list", 0, {}, BEngine::kLoadFailed},
        {"index past the multi", BEngine::kNumProgramIndexes, {good}, BEngine::kLoadFailed},
        {"negative index", -2, {good}, BEngine::kLoadFailed},
        {"empty name", 0, {good, BFileName()}, BEngine::kLoadBadPath},
        {"folder", 0, {pathOf(dir.path(), true)}, BEngine::kLoadFailed},
        {"missing file", 0, {good, missing}, BEngine::kLoadFailed},
        {"text named like a wave", 0, {text}, BEngine::kLoadFailed},
        {"wave without audio", 0, {good, noData}, BEngine::kLoadFailed},
        {"unknown extension", 0, {unknown, good}, BEngine::kLoadFailed},
    };
    // A marker entry: a failed load must not push its file onto the recent list, so this name has
    // to stay in front through all rows.
    BOptions::recentFiles[0] = pathOf(dir / "before.otp");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(engine->IO_LoadSampleAsPatch(row.programIndex, row.files), row.result);
        // Compares the pointer, so even a replacement with equal content would be noticed. The
        // rows share one engine, and each relies on the row before having changed nothing.
        EXPECT_EQ(engine->GetProgram(0), program);
        EXPECT_EQ(program->name, "Old");
        EXPECT_EQ(program->GetNumZones(), 2);
        EXPECT_EQ(program->zoneChangeCounter, 41u);
        EXPECT_EQ(engine->GetProgram(128), nullptr);
        EXPECT_EQ(textOf(BOptions::recentFiles[0]), textOf(pathOf(dir / "before.otp")));
        EXPECT_EQ(engine->GetSuspendCount(), 0);
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(LoadSampleAsPatchTest, LoadsRunWhileTheAudioThreadRendersTheSlot)
{
    PlayStereoFromEveryChannel();
    const std::vector<BFileName> files = threeFiles();
    tessora::test::AudioThreadRunner audio(*engine, [&] {
        // Notes keep voices starting on whatever the slot holds.
        engine->NoteOn(0, 60, 100);
        engine->NoteOn(1, 64, 100);
    });
    // Each round replaces the instrument in slot 0 and then the one in slot 1, with rendering in
    // between, so instruments are swapped while voices may still be playing the old ones.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(engine->IO_LoadSampleAsPatch(0, files), BEngine::kLoadOk);
        audio.AwaitBlocks(2);
        ASSERT_EQ(engine->IO_LoadSampleAsPatch(128, {files[1]}), BEngine::kLoadOk);
        audio.AwaitBlocks(2);
    }
    // Rendering ends before the model is checked, so the reads below don't run alongside the audio
    // thread.
    audio.Stop();
    EXPECT_EQ(engine->GetSuspendCount(), 0);
    ASSERT_NE(engine->GetProgram(0), nullptr);
    EXPECT_EQ(engine->GetProgram(0)->GetNumZones(), 3);
    // Three loads on top of the fixture's 41 give 44. Slot 1 was empty before the first round, so
    // its counter runs 1, 2, 3.
    EXPECT_EQ(engine->GetProgram(0)->zoneChangeCounter, 44u);
    EXPECT_EQ(engine->GetProgram(128)->zoneChangeCounter, 3u);
}

TEST_F(LoadSampleAsPatchTest, InBackgroundLoadingModeTheLoaderBringsTheAudio)
{
    BOptions::loadSamplesInBackground = true;
    const std::vector<BFileName> files = threeFiles();
    ASSERT_EQ(engine->IO_LoadSampleAsPatch(128, files), BEngine::kLoadOk);
    const BProgram* made = engine->GetProgram(128);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetNumZones(), 3);
    using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;
    // The headers are read at once: the frames and the stored root key are known. The loader
    // may already be writing the sample, so it is read under the pool's lock.
    {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        EXPECT_EQ(made->GetZone(1)->GetSample()->numFrames, 200);
    }
    EXPECT_EQ(made->GetZone(1)->rootKey, 48);

    // The lock is taken anew for each poll and released on return, so the loader gets its turn
    // between two polls.
    auto allLoaded = [&] {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        for (int z = 0; z < made->GetNumZones(); ++z)
            if (!made->GetZone(z)->GetSample()->IsAudioLoaded())
                return false;
        return true;
    };
    // Limits the wait to ten seconds, so a stalled loader ends in a failed check instead of a
    // hanging test. The steady clock is unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!allLoaded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // A plain EXPECT, so that the queue is still emptied below when the audio did not arrive in
    // time.
    EXPECT_TRUE(allLoaded());
    BBackgroundLoader::CleanBackgroundLoadingQueue();
}

TEST_F(LoadSampleAsPatchTest, AForeignObjectGoesToTheConversionLoadAlone)
{
    SamplerObject described;
    described.path = (dir / "library/Kit.gig").string();
    described.name = "Kit";
    BFileName object;
    object.SetConverter(new TConvertWrapperImpl(described));
    ASSERT_EQ(object.GetPathType(), BFileName::kPathVirtual);
    // The object comes first and decides the path taken. The ordinary file behind it would load by
    // itself, so an unchanged slot 0 shows that it was not used.
    const std::vector<BFileName> files = {object, wave("ignored.wav", tessora::test::monoWave16(10))};

    // Without the conversion library nothing is converted, and a conversion clears nothing
    // before it has a file: the load's own result, the instrument untouched.
    BFileName copy = object;
    const int direct = engine->LoadPatch(0, -1, copy, false, false, false, false, false, nullptr);
    // Guards the comparison below: had the direct load succeeded, equal results would say nothing
    // about the refusal.
    ASSERT_NE(direct, BEngine::kLoadOk);
    EXPECT_EQ(engine->IO_LoadSampleAsPatch(0, files), direct);
    EXPECT_EQ(engine->GetProgram(0), program);
    EXPECT_EQ(program->GetNumZones(), 2);
    EXPECT_EQ(program->zoneChangeCounter, 41u);
}

} // namespace
