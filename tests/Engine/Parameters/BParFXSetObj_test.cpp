// Applying an effect slot's block to its processing object: which of the shared settings each
// type takes, the send levels, and when a surround panner's layout change suspends the engine.
#include "../AudioThreadRunner.h"
#include "../MultiTestPool.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tests need no per-test set-up: each builds its own effect objects and parameter blocks on
// the stack or in a local holder, and the suite shares only the pool.
class BParFXSetObjTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // A block whose shared settings all differ from what a fresh object holds.
    static BParFX blockOfType(std::int32_t type) {
        // Only the shared fields are written. The sub-block of the chosen type keeps its
        // constructed values, so a test that looks at a delay time, a send level or a panner
        // layout sets it after this call.
        BParFX fx;
        fx.effectType = type;
        fx.outputLevel = 0.25f;
        fx.dryOutputLevel = 0.5f;
        fx.bypass = true;
        fx.sendFXOutPartition = 3;
        return fx;
    }
};

// How much of the shared settings a type hands over. With none the object keeps everything, the
// short header brings output level and bypass, and the long one adds the dry level and the output
// partition.
enum class Header { none, shortHeader, longHeader };

struct HeaderCase {
    std::int32_t type;
    Header header;
    // Expected state of coefficientsChanged after the call. It is listed separately because it
    // does not follow from the header: the limiter and the compressor both take the short one, yet
    // only the limiter sets the flag.
    bool changedFlag;
};

// The same plain pass-through object serves for every type, so the differences between rows come
// from the block's type number alone. The first six rows are numbers that must leave the object
// untouched.
TEST_F(BParFXSetObjTest, EachTypeTakesItsHeaderAndOnlyItsHeader) {
    const HeaderCase cases[] = {
        {-1, Header::none, false},
        {0, Header::none, false},
        {1, Header::none, false},
        {35, Header::none, false},
        {36, Header::none, false},
        {47, Header::none, false},
        {BParFX::typeCompressor, Header::shortHeader, false},
        {BParFX::typeLimiter, Header::shortHeader, true},
        {BParFX::typeInverter, Header::shortHeader, true},
        {BParFX::typeMorphFilter, Header::shortHeader, false},
        {BParFX::typeSaturation, Header::shortHeader, true},
        {BParFX::typeLoFi, Header::shortHeader, true},
        {BParFX::typeStereoModeller, Header::shortHeader, true},
        {BParFX::typeDistortion, Header::shortHeader, true},
        {BParFX::typeShrevik, Header::shortHeader, true},
        {BParFX::typeRotator, Header::shortHeader, false},
        {BParFX::typeYowlet, Header::shortHeader, false},
        {BParFX::typeCabinet, Header::shortHeader, false},
        {BParFX::typeTape, Header::shortHeader, false},
        {BParFX::typeBusComp, Header::shortHeader, false},
        {BParFX::typeSwirlo, Header::longHeader, false},
        {BParFX::typeCoreCell, Header::longHeader, false},
        {BParFX::typeBoostane, Header::longHeader, false},
        {BParFX::typePhaser, Header::longHeader, false},
        {BParFX::typeConvolution, Header::longHeader, false},
        {BParFX::typeGainer, Header::longHeader, false},
    };
    // Holder, effect and block are new for each row, so a level or flag written for one type
    // cannot make a later row pass.
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.type);
        BSoundObjContainer holder;
        auto* effect = holder.Create<BEffectPassThrough>();
        ASSERT_NE(effect, nullptr);
        // Both markers differ from the block's 0.25 and 0.5, which tells an untouched level from a
        // written one. Bypass and output destination need no marker, as a fresh object's false and
        // -1 already differ from the block's true and 3.
        effect->SetOutLevel(0.75f);
        effect->dryLevel = 0.125f;
        BParFX fx = blockOfType(c.type);
        fx.SetObj(nullptr, effect);

        // Traced for two rows: the limiter ends with output level 0.25, dry level still 0.125 and
        // destination -1, while the gainer ends with 0.25, 0.5 and 3.
        const bool any = c.header != Header::none;
        EXPECT_EQ(effect->bypass, any);
        EXPECT_FLOAT_EQ(effect->outLevel, any ? 0.25f : 0.75f);
        EXPECT_FLOAT_EQ(effect->GetOutputLevel(), any ? 0.25f : 0.75f) << "the pass-through scales by it";
        const bool wide = c.header == Header::longHeader;
        EXPECT_FLOAT_EQ(effect->dryLevel, wide ? 0.5f : 0.125f);
        EXPECT_EQ(effect->outputDestination, wide ? 3 : -1);
        EXPECT_EQ(effect->coefficientsChanged, c.changedFlag);
    }
}

TEST_F(BParFXSetObjTest, SendLevelsSetEveryTargetAndTheBypassButNoOutputLevel) {
    BSoundObjContainer holder;
    auto* sends = holder.Create<BEffectSends>();
    ASSERT_NE(sends, nullptr);
    sends->SetOutLevel(0.75f);
    BParFX fx = blockOfType(BParFX::typeSendLevels);
    // Every level gets its own value, 0.01 for index 0, 0.02 for index 1 and so on, so a shifted
    // or swapped index shows up in the checks below.
    for (int i = 0; i < BParFXSendLevels::kNumLevels; ++i)
        fx.sendLevels.levels[i] = 0.01f * static_cast<float>(i + 1);
    fx.SetObj(nullptr, sends);

    EXPECT_TRUE(sends->bypass);
    // The block carries 0.25 here, but this type has no use for it and the marker must survive.
    // Its dry level of 0.5 must not arrive either.
    EXPECT_FLOAT_EQ(sends->outLevel, 0.75f);
    EXPECT_FLOAT_EQ(sends->dryLevel, 0.0f);
    EXPECT_TRUE(sends->coefficientsChanged);
    for (int i = 0; i < BEffectSends::kNumSends; ++i) {
        EXPECT_FLOAT_EQ(sends->targetLevel[i], 0.01f * static_cast<float>(i + 1)) << i;
        // Applying the block moves only the targets. Writing the current level as well would turn
        // the ramp into a jump.
        EXPECT_FLOAT_EQ(sends->currentLevel[i], 1.0f) << "the audio side ramps it";
    }
    for (int i = 0; i < BEffectSends::kNumSideChains; ++i) {
        // The side chains continue the same array behind the sends, so side chain 0 reads the
        // level at index kNumSends, which holds 0.01 * (kNumSends + 1).
        const float expected = 0.01f * static_cast<float>(BEffectSends::kNumSends + i + 1);
        EXPECT_FLOAT_EQ(sends->sideChainTarget[i], expected) << i;
    }
}

struct TempoCase {
    const char* name;
    bool withEngine;
    int tempoThousandths; // the engine's master tempo without a multi
    bool synced;
    // One quarter note lasts 60000 / bpm milliseconds: 1000 at 60 bpm, 333.33 at 180 and 500 at
    // the fallback of 120.
    float expectedMs;
};

TEST_F(BParFXSetObjTest, SyncedTimesResolveAtTheMasterTempoWithTempoBelowATenthAs120) {
    const TempoCase cases[] = {
        {"60 bpm", true, 60000, true, 1000.0f},
        {"180 bpm", true, 180000, true, 333.33334f},
        {"0.05 bpm counts as 120", true, 50, true, 500.0f},
        {"no engine counts as 120", false, 0, true, 500.0f},
        {"free time unchanged", true, 60000, false, 250.0f},
    };
    // The master tempo is a static option that outlives this test, so it is put back after the
    // loop.
    const int savedTempo = BOptions::masterTempo;
    for (const TempoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the engine is built, so the engine starts out with this row's tempo.
        BOptions::masterTempo = c.tempoThousandths;
        BEngine engine;
        BSoundObjContainer holder;
        auto* delay = holder.Create<BEffectDelay>();
        ASSERT_NE(delay, nullptr);
        BParFX fx = blockOfType(BParFX::typeDelay);
        fx.delay.noteValue_time.synchronised = c.synced;
        fx.delay.noteValue_time.beatsPerUnit = 1.0f; // a quarter note per count
        // The unit of this field depends on the sync switch: a count of note values when synced,
        // plain milliseconds otherwise. The free row must therefore give back its 250 whatever the
        // tempo.
        fx.delay.time = c.synced ? 1.0f : 250.0f;
        fx.SetObj(c.withEngine ? &engine : nullptr, delay);
        EXPECT_NEAR(delay->TimeMs(), c.expectedMs, 0.01f);
    }
    BOptions::masterTempo = savedTempo;
}

// How the test reaches SetObj: straight from a control thread, from a synchronised job that the
// caller runs itself (no audio stream), or from a job the audio thread runs between its blocks.
enum class Caller { control, controlWithAudio, jobWithoutAudio, jobOnAudioThread };

struct PannerCase {
    const char* name;
    // A plain function pointer, so the edits in the table can only be lambdas without captures.
    void (*edit)(BParFXSurroundPanner&);
    // True if the edit changes the layout, not just a value within it.
    bool relayout;
};

TEST_F(BParFXSetObjTest, PannerLayoutChangeSuspendsTheEngineOnlyFromAControlThread) {
    const PannerCase edits[] = {
        {"values only", [](BParFXSurroundPanner& p) { p.sp_size = 0.8f; }, false},
        {"speaker count", [](BParFXSurroundPanner& p) { p.speakers.numSpeakers += 1; }, true},
        {"source count", [](BParFXSurroundPanner& p) { p.numSrc += 1; }, true},
        {"speaker delays", [](BParFXSurroundPanner& p) { p.useSpeakerDelays = !p.useSpeakerDelays; }, true},
        {"doppler", [](BParFXSurroundPanner& p) { p.useDopplerEffect = !p.useDopplerEffect; }, true},
    };
    // One engine serves all edits of a caller, so a suspension left open by one edit would also
    // show in the counts of the following ones.
    for (Caller caller : {Caller::control, Caller::controlWithAudio, Caller::jobWithoutAudio,
                          Caller::jobOnAudioThread}) {
        BEngine engine;
        // Declared after the engine and so destroyed before it, since the runner works on that
        // engine.
        std::unique_ptr<tessora::test::AudioThreadRunner> audio;
        if (caller == Caller::controlWithAudio || caller == Caller::jobOnAudioThread)
            audio = std::make_unique<tessora::test::AudioThreadRunner>(engine);
        for (const PannerCase& e : edits) {
            SCOPED_TRACE(testing::Message() << e.name << ", caller " << static_cast<int>(caller));
            BSoundObjContainer holder;
            auto* panner = holder.Create<BEffectSurroundPanner>();
            ASSERT_NE(panner, nullptr);
            BParFX fx = blockOfType(BParFX::typeSurroundPanner);
            // Without this first call the second one could differ from the object in more than the
            // edited field, and even the row that changes only values might count as a new layout.
            fx.SetObj(&engine, panner); // the object now holds the block's layout
            e.edit(fx.surroundPanner);
            // Every suspension records how its voices stop: a marker the call would overwrite.
            engine.lastStopImmediate = true;
            // Capturing by reference is fine because scheduleAndWait returns only after the job
            // has run, while fx and panner are still in scope.
            auto apply = [&] { fx.SetObj(&engine, panner); };
            if (caller == Caller::control || caller == Caller::controlWithAudio)
                apply();
            else
                engine.GetJobManager()->scheduleAndWait(apply);

            const bool expectSuspension =
                e.relayout && (caller == Caller::control || caller == Caller::controlWithAudio);
            // The marker went in as true, so finding false means that a suspension ran in between
            // and asked for a stop that is not immediate.
            EXPECT_EQ(!engine.lastStopImmediate, expectSuspension);
            // Holds for every caller: a suspension that took place has been matched by its resume
            // by the time SetObj returns.
            EXPECT_EQ(engine.GetSuspendCount(), 0);
            EXPECT_FALSE(engine.IsProcessingSuspended());
            EXPECT_FALSE(engine.GetJobManager()->IsProcessMuted());
            // Wherever it ran, the block reached the object.
            EXPECT_EQ(panner->Speakers().numSpeakers, fx.surroundPanner.speakers.numSpeakers);
            // The sources are kept in the same kind of field as the speakers, which is why their
            // count is also called numSpeakers.
            EXPECT_EQ(panner->Sources().numSpeakers, fx.surroundPanner.numSrc);
            EXPECT_EQ(panner->UsesSpeakerDelays(), fx.surroundPanner.useSpeakerDelays);
            EXPECT_EQ(panner->UsesDopplerEffect(), fx.surroundPanner.useDopplerEffect);
            EXPECT_TRUE(panner->bypass);
            EXPECT_FLOAT_EQ(panner->outLevel, 0.25f);
        }
    }
}

// The marker is what lets code find out that it already runs inside a job, the situation in which
// the panner test above expects no suspension.
TEST_F(BParFXSetObjTest, JobMarkerHoldsOnlyWhileAJobRuns) {
    SyncedThreadingJobManager jobs;
    EXPECT_FALSE(SyncedThreadingJobManager::SyncedThreadingJob::IsRunningOnThisThread());
    bool inside = false;
    bool nested = false;
    jobs.scheduleAndWait([&] {
        inside = SyncedThreadingJobManager::SyncedThreadingJob::IsRunningOnThisThread();
        // A job scheduled from within a job has to run to its end here. If it were queued behind
        // the outer one, both would wait for each other.
        jobs.scheduleAndWait([&] { nested = SyncedThreadingJobManager::SyncedThreadingJob::IsRunningOnThisThread(); });
        // Asked again after the inner job has ended: an inner job that simply cleared the marker
        // on leaving would make the rest of the outer job look like ordinary code.
        inside = inside && SyncedThreadingJobManager::SyncedThreadingJob::IsRunningOnThisThread();
    });
    EXPECT_TRUE(inside);
    EXPECT_TRUE(nested);
    EXPECT_FALSE(SyncedThreadingJobManager::SyncedThreadingJob::IsRunningOnThisThread());
}

} // namespace
