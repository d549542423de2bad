// The preview volume, the instruments' auto-load mode and reloading or purging samples through
// the engine's commands, with real engines and WAVE files in a temporary folder.
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"

#include "../EngineTestFixture.h"
#include "BackgroundLoaderIdle.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

// Drives a real engine through its preview volume, auto-load and purge commands and checks what
// they leave in the engine, the global options and the loading queue. Setup saves two options and
// turns background loading on, so purge work is queued for the loader's thread. Teardown waits for
// that thread, empties the queue and releases the second instrument's samples before the base
// fixture goes. The table tests run all rows on one engine, so a row can start from what the
// previous one left.
class SampleModesTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    using Base = tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest>;
    void SetUpInstrument() override
    {
        Base::SetUpInstrument();
        m_savedVolume = BOptions::previewVolume;
        m_savedBackground = BOptions::loadSamplesInBackground;
        BOptions::loadSamplesInBackground = true;
    }
    void TearDownInstrument() override
    {
        EXPECT_TRUE(waitIdle());
        BBackgroundLoader::CleanBackgroundLoadingQueue();
        // Stays null in tests that give no second instrument a sample. The zones are reached
        // through the engine's bank, so this has to come before the base teardown.
        if (second != nullptr)
            for (int z = 0; z < second->GetNumZones(); ++z)
                BSamplePool::ClearSample(*second->GetZone(z));
        Base::TearDownInstrument();
        // The options are global to the process, so a value left here would reach later tests.
        BOptions::previewVolume = m_savedVolume;
        BOptions::loadSamplesInBackground = m_savedBackground;
    }
    // An instrument at programIdx beside the fixture's.
    BProgram* addInstrument(int programIdx)
    {
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. Callers check
        // the returned pointer for null instead.
        EXPECT_EQ(engine->GetBank()->NewProgram(programIdx), BBank::Result::ok);
        return engine->GetProgram(programIdx);
    }
    static bool waitIdle() { return BackgroundLoaderIdle(); }
    // Whether the zone's sample is linked into the loading queue. The pool lock is held because
    // the loader's thread works on the same queue. The zone must have a sample.
    static bool queued(const BZone& zone)
    {
        Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
        return zone.GetSample()->GetSamplePoolItem()->hookSampleLoading.linked;
    }

    BProgram* second = nullptr;

private:
    int m_savedVolume = 0;
    bool m_savedBackground = false;
};

// The option stores -600 * log2(gain), rounded, so halving the gain adds 600: 0.5 gives 600 and
// 0.25 gives 1200. For 0.7 the exact value is about 308.7, stored as 309, which reads back as
// about 0.6998, within the 1e-3 tolerance. Silence has no finite logarithm and is stored as the
// largest int, which reads back as practically 0.
TEST_F(SampleModesTest, PreviewVolumeIsKeptLinearAndAsAttenuation)
{
    struct Row {
        const char* name;
        float gain;
        float used;
        int option;
    };
    // Order matters for the last row: NaN must leave the silence set by the row before it, hence 0
    // and the largest int again.
    const Row rows[] = {
        {"half", 0.5f, 0.5f, 600},
        {"unity", 1.0f, 1.0f, 0},
        {"a quarter", 0.25f, 0.25f, 1200},
        {"a boost", 2.0f, 2.0f, -600},
        {"between steps, rounded", 0.7f, 0.7f, 309},
        {"silence", 0.0f, 0.0f, std::numeric_limits<int>::max()},
        {"negative is silence", -1.0f, 0.0f, std::numeric_limits<int>::max()},
        {"not a number changes nothing", NAN, 0.0f, std::numeric_limits<int>::max()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->IO_SetPreviewVolume(row.gain);
        EXPECT_FLOAT_EQ(engine->GetPreviewVolume(), row.used);
        EXPECT_EQ(BOptions::previewVolume, row.option);
        // What the next start reads back from the option.
        EXPECT_NEAR(std::exp2(-static_cast<double>(BOptions::previewVolume) / 600.0), row.used, 1e-3);
    }
}

// The audio side reads the preview volume while the options page sets it.
TEST_F(SampleModesTest, PreviewVolumeIsReadWhileItIsSet)
{
    std::atomic<bool> done{false};
    std::atomic<int> strange{0};
    std::thread audio([&] {
        while (!done.load()) {
            const float gain = engine->GetPreviewVolume();
            // The reader may run before the first set, so the starting gain must be one of these
            // two values as well.
            if (gain != 0.25f && gain != 1.0f)
                strange.fetch_add(1);
        }
    });
    // The last pass, i = 1999, is odd and sets 1.0, which is why the option ends at 0.
    for (int i = 0; i < 2000; ++i)
        engine->IO_SetPreviewVolume(i % 2 == 0 ? 0.25f : 1.0f);
    done.store(true);
    audio.join();
    EXPECT_EQ(strange.load(), 0);
    EXPECT_EQ(BOptions::previewVolume, 0);
}

TEST_F(SampleModesTest, AutoLoadModeForOneInstrumentOrItsSlot)
{
    BProgram* sibling = addInstrument(1);
    BProgram* other = addInstrument(BEngine::kProgramsPerSlot);
    ASSERT_NE(sibling, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(engine->IO_IsAutoLoadMode(0)) << "on by default";
    struct Row {
        const char* name;
        int programIdx;
        bool thisOnly, on;
        bool first, sibling, other;
    };
    // Rows build on each other from all modes on. Row two addresses program 1 yet also turns
    // program 0 off, since both share a slot; row four turns both back on while the other slot
    // stays off. The last three rows pass a mode opposite to some current state, so a wrongly
    // applied call would show.
    const Row rows[] = {
        {"this instrument only", 0, true, false, false, true, true},
        {"the whole slot", 1, false, false, false, false, true},
        {"the other slot's only", BEngine::kProgramsPerSlot, true, false, false, false, false},
        {"back on for the slot", 0, false, true, true, true, false},
        {"an empty program changes nothing", 7, false, false, true, true, false},
        {"a negative index changes nothing", -1, false, true, true, true, false},
        {"an index past the last changes nothing", 9000, false, true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->IO_SetAutoLoadMode(row.programIdx, row.thisOnly, row.on);
        EXPECT_EQ(engine->IO_IsAutoLoadMode(0), row.first);
        EXPECT_EQ(engine->IO_IsAutoLoadMode(1), row.sibling);
        EXPECT_EQ(engine->IO_IsAutoLoadMode(BEngine::kProgramsPerSlot), row.other);
        EXPECT_EQ(program->autoLoadMode, row.first);
    }
    // Reading an empty program or a negative index gives false, not the default of on.
    EXPECT_FALSE(engine->IO_IsAutoLoadMode(7));
    EXPECT_FALSE(engine->IO_IsAutoLoadMode(-1));
}

// The loader is held off, so what ReloadPurgeSamples queued stays visible.
TEST_F(SampleModesTest, ReloadPurgeSamplesSchedulesOnlyTheInstrumentsItChanged)
{
    second = addInstrument(BEngine::kProgramsPerSlot);
    ASSERT_NE(second, nullptr);
    BZone& mine = addWaveZone(0, "mine.wav", 600);
    const int z = second->AddZone(0, nullptr);
    // Unlike a background read, this loads the audio before returning, so both samples start
    // loaded and a later queue entry comes from the command under test.
    ASSERT_EQ(engine->SetSample(BEngine::kProgramsPerSlot, z, wave("other.wav", 600), false, false, nullptr, nullptr,
                                true),
              BEngine::kOk);
    BZone& theirs = *second->GetZone(z);
    ASSERT_TRUE(mine.GetSample()->IsAudioLoaded());
    ASSERT_TRUE(theirs.GetSample()->IsAudioLoaded());
    // The group is marked while its zone's own flag stays false. This difference is what mode 3
    // carries over to the zone and mode 2 leaves alone.
    program->GetGroup(0)->setGroupPurged(true);

    struct Row {
        const char* name;
        int index;
        bool byProgram;
        int mode;
        bool minePurged, theirsPurged;
        bool mineQueued, theirsQueued;
    };
    const Row rows[] = {
        {"pool update, nothing differs", -1, false, 2, false, false, false, false},
        {"by the groups, all slots", -1, false, 3, true, false, true, false},
        {"purge all of the other slot", 1, false, 4, false, true, false, true},
        {"reload all of the other instrument", BEngine::kProgramsPerSlot, true, 5, false, false, false, false},
        {"a missing instrument", 77, true, 4, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // The queue must be emptied before this hold ends. Otherwise the loader could unload a
            // purged sample, and the next row would no longer start with both loaded.
            BBackgroundLoader::AutoSuspendBGL hold;
            mine.purged = theirs.purged = false;
            // Starts the group opposite to what the mode sets: unpurged before 4, purged before 5.
            // In the missing-instrument row it therefore stays unpurged, as the final check
            // expects.
            if (row.mode == 4 || row.mode == 5)
                second->GetGroup(0)->setGroupPurged(row.mode == 5);
            engine->ReloadPurgeSamples(row.index, row.byProgram, row.mode);
            EXPECT_EQ(mine.purged, row.minePurged);
            EXPECT_EQ(theirs.purged, row.theirsPurged);
            EXPECT_EQ(queued(mine), row.mineQueued);
            EXPECT_EQ(queued(theirs), row.theirsQueued);
            // The command must leave no suspension behind, even when it changes nothing.
            EXPECT_EQ(engine->GetSuspendCount(), 0);
            // Puts the purged flags back as loaded before the next row.
            BBackgroundLoader::CleanBackgroundLoadingQueue();
        }
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_TRUE(program->GetGroup(0)->isGroupPurged()) << "only mode 4 and 5 set the groups";
    EXPECT_FALSE(second->GetGroup(0)->isGroupPurged());
}

} // namespace
