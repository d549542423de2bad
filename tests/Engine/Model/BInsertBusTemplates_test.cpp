// The bus effect builder: what a rebuild keeps, replaces, resets and hands over, the deferred
// copy of a one-slot value change, edit-only effects, the bus latency, a waiting order change,
// and objects the audio thread runs while the control side rebuilds.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../InsertBusTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

using tessora::test::BusInstrument;

// Null for an empty slot as well as for another kind of effect, since a dynamic_cast of a null
// pointer stays null.
BEffectSends* sends(const BSoundObjContainer& container)
{
    return dynamic_cast<BEffectSends*>(container.object);
}

float outputLevel(const BEffectBase* effect)
{
    // A pass-through effect has its own accessor for the level; other kinds are read from the base
    // field. Tests can thus compare levels without knowing which class the builder chose.
    if (const auto* passThrough = dynamic_cast<const BEffectPassThrough*>(effect))
        return passThrough->GetOutputLevel();
    return effect->outLevel;
}

// Counts instead of searching, so that a slot entered twice shows up as 2.
int pendingEntries(const BInsertBus& bus, int slot)
{
    return static_cast<int>(std::count(std::begin(bus.pendingCoefficientCopies), std::end(bus.pendingCoefficientCopies),
                                       static_cast<std::int8_t>(slot)));
}

class InsertBusTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override { bus.SetNumChannels(2); }
    // Builds type into slot with the reader's arguments (nothing can reach the bus).
    void build(int slot, int type, int subtype = 0)
    {
        ASSERT_EQ(bus.InsertFX(slot, type, subtype), BInsertBus::kOk);
        bus.UpdateTemplatesFX(true, false, true, -1, false);
    }

    // The order of these two members matters: the reference is bound to a bus inside inst, which
    // must be constructed first.
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
};

TEST_F(InsertBusTemplatesTest, ARebuildOfFittingObjectsReappliesResetsAndCommitsEverySlot)
{
    build(0, BParFX::typeSendLevels);
    build(3, BParFX::typeSendLevels);
    // The addresses are kept so that a rebuild would show as a changed pointer.
    BSoundObj* objects[] = {bus.templateObjects[0].object, bus.processingObjects[0].object,
                            bus.templateObjects[3].object, bus.processingObjects[3].object};
    for (int slot : {0, 3}) {
        sends(bus.processingObjects[slot])->hasSignal = true; // as after a block with signal
        // The two slots get different levels, 0.25 and 0.625, so a value copied into the wrong
        // slot would be noticed.
        bus.fxParams.Get(slot)->sendLevels.levels[0] = 0.25f + 0.125f * slot;
    }
    bus.hasSignal = false;

    // Slot -1 means the whole bus. Such a call goes through the commit, which copies values and
    // resets the running objects even though no object is replaced.
    bus.UpdateTemplatesFX(false, false, true, -1, false);

    EXPECT_EQ(bus.templateObjects[0].object, objects[0]) << "nothing rebuilt";
    EXPECT_EQ(bus.processingObjects[0].object, objects[1]);
    EXPECT_EQ(bus.templateObjects[3].object, objects[2]);
    EXPECT_EQ(bus.processingObjects[3].object, objects[3]);
    EXPECT_EQ(bus.numEffects, 2);
    for (int slot : {0, 3}) {
        SCOPED_TRACE(slot);
        BEffectSends* running = sends(bus.processingObjects[slot]);
        EXPECT_FLOAT_EQ(running->targetLevel[0], 0.25f + 0.125f * slot) << "the commit copied the values";
        EXPECT_FALSE(running->hasSignal) << "the processing object was reset";
        EXPECT_EQ(pendingEntries(bus, slot), 0) << "no copy left to the audio thread";
    }
    EXPECT_TRUE(bus.hasSignal);
}

// A value change of one slot never touches the running object on the calling thread: the audio
// side copies the coefficients before its next block, and the running state is kept.
TEST_F(InsertBusTemplatesTest, AOneSlotValueChangeLeavesTheCopyToTheAudioSide)
{
    build(2, BParFX::typeSendLevels);
    BEffectSends* running = sends(bus.processingObjects[2]);
    // Stands for running state. A reset would clear it, as in the test above, so it shows later
    // that the value change did not reset the object.
    running->hasSignal = true;
    const float before = running->targetLevel[0];
    bus.fxParams.Get(2)->sendLevels.levels[0] = 0.5f;

    // The same edit is made twice, because an entry that is already waiting must not be added
    // again.
    bus.UpdateTemplatesFX(false, false, true, 2, false);
    bus.UpdateTemplatesFX(false, false, true, 2, false);

    EXPECT_EQ(pendingEntries(bus, 2), 1) << "entered once";
    EXPECT_FLOAT_EQ(running->targetLevel[0], before) << "not copied yet";
    // The slot has two objects: the edit object takes the value at once, and the running one waits
    // for the audio side.
    EXPECT_FLOAT_EQ(sends(bus.templateObjects[2])->targetLevel[0], 0.5f) << "the edit object has it";

    EXPECT_TRUE(audioSide([&] { return bus.HandOverCoefficients(); }));
    EXPECT_FLOAT_EQ(running->targetLevel[0], 0.5f);
    EXPECT_TRUE(running->hasSignal) << "a value change keeps the running state";
    EXPECT_EQ(pendingEntries(bus, 2), 0);
}

TEST_F(InsertBusTemplatesTest, RemovingAnEffectDetachesItsObjectsAndCommits)
{
    build(1, BParFX::typeCompressor);
    build(4, BParFX::typeLimiter);
    ASSERT_EQ(bus.numEffects, 2);
    // This takes the effect out of the parameters; its objects stay in the slot until the update
    // below detaches them.
    ASSERT_EQ(bus.RemoveFX(4), BInsertBus::kOk);

    bus.UpdateTemplatesFX(false, false, true, 4, false);

    EXPECT_EQ(bus.templateObjects[4].object, nullptr);
    EXPECT_EQ(bus.processingObjects[4].object, nullptr);
    EXPECT_FALSE(bus.templateObjects[4].active);
    EXPECT_EQ(bus.numEffects, 1);
    EXPECT_EQ(pendingEntries(bus, 4), 0) << "a detach is a change: the commit ran instead";
    EXPECT_NE(bus.GetRunningEffect(1), nullptr) << "the other slot stays";
}

// The kind code (type, and filter type for filters) decides whether a slot's objects fit.
TEST_F(InsertBusTemplatesTest, ObjectsAreReplacedExactlyWhenTheKindCodeChanges)
{
    // One start and one change per row; rebuilt says whether both objects of the slot must be new
    // afterwards.
    struct Case {
        const char* what;
        int type;
        int filterType;
        int newType;
        int newFilterType;
        bool rebuilt;
    };
    const Case cases[] = {
        {"value change only", BParFX::typeCompressor, 0, BParFX::typeCompressor, 0, false},
        {"another effect type", BParFX::typeCompressor, 0, BParFX::typeLimiter, 0, true},
        {"one ladder filter type for another", BParFX::typeFilter, 22, BParFX::typeFilter, 23, true},
        {"same filter type", BParFX::typeFilter, 22, BParFX::typeFilter, 22, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(0, c.type, c.filterType);
        // A freed block may come straight back from the pool: the old objects carry a mark.
        constexpr std::int32_t kMark = 4242;
        ASSERT_NE(bus.templateObjects[0].object, nullptr);
        ASSERT_NE(bus.processingObjects[0].object, nullptr);
        // Comparing addresses would not do here: a new object may land in the block just freed. A
        // new object does not carry the mark, so a changed serial proves the replacement.
        bus.templateObjects[0].object->serial = kMark;
        bus.processingObjects[0].object->serial = kMark;
        BParFX* par = bus.fxParams.Get(0);
        par->effectType = c.newType;
        par->filterType = c.newFilterType;

        bus.UpdateTemplatesFX(false, false, true, 0, false);

        EXPECT_EQ(bus.templateObjects[0].object->serial != kMark, c.rebuilt);
        EXPECT_EQ(bus.processingObjects[0].object->serial != kMark, c.rebuilt);
        EXPECT_EQ(bus.templateObjects[0].object->classId, par->GetClassId());
        EXPECT_EQ(bus.processingObjects[0].object->classId, par->GetClassId());
        EXPECT_TRUE(bus.templateObjects[0].active);
        EXPECT_TRUE(bus.processingObjects[0].active);
        EXPECT_EQ(bus.numEffects, 1);
        // A rebuild commits at once and leaves nothing waiting. A mere value change leaves one
        // entry for the audio side.
        EXPECT_EQ(pendingEntries(bus, 0), c.rebuilt ? 0 : 1);
        // Takes the waiting entry off the list, so the next row starts with an empty one.
        audioSide([&] { bus.HandOverCoefficients(); });
        ASSERT_EQ(bus.RemoveFX(0), BInsertBus::kOk);
        bus.UpdateTemplatesFX(true, false, true, -1, false);
    }
}

TEST_F(InsertBusTemplatesTest, PannerAndConvolutionRunTheirEditObjectAlone)
{
    for (int type : {BParFX::typeSurroundPanner, BParFX::typeConvolution}) {
        SCOPED_TRACE(type);
        bus.hasSignal = false;
        build(5, type);
        EXPECT_TRUE(bus.templateObjects[5].active);
        EXPECT_NE(bus.templateObjects[5].object, nullptr);
        // Without a processing object the audio path falls back to the edit object, which is why
        // the running effect below is the template itself.
        EXPECT_EQ(bus.processingObjects[5].object, nullptr);
        EXPECT_FALSE(bus.processingObjects[5].active);
        EXPECT_FALSE(bus.hasSignal) << "no coefficient copy, so no signal mark";
        EXPECT_EQ(bus.GetRunningEffect(5), bus.templateObjects[5].object);
        if (type == BParFX::typeSurroundPanner) {
            EXPECT_NE(dynamic_cast<BEffectSurroundPanner*>(bus.templateObjects[5].object), nullptr);
        }

        // A value change of a running edit object goes through the commit, not the pending list.
        bus.fxParams.Get(5)->outputLevel = 0.5f;
        // Unlike the one-slot change of a send-levels effect above, nothing may wait here: there
        // is no second object to copy to, and the audio path runs the object being edited.
        bus.UpdateTemplatesFX(false, false, true, 5, false);
        EXPECT_EQ(pendingEntries(bus, 5), 0);
        EXPECT_FLOAT_EQ(bus.GetRunningEffect(5)->outLevel, 0.5f);

        ASSERT_EQ(bus.RemoveFX(5), BInsertBus::kOk);
        bus.UpdateTemplatesFX(true, false, true, -1, false);
    }
}

// The parameter instance of a slot with a working instance takes no delay memory (a megabyte per
// channel for the delay); the working instance does.
TEST_F(InsertBusTemplatesTest, OnlyTheWorkingInstanceTakesDelayMemory)
{
    build(1, BParFX::typeDelay);
    build(2, BParFX::typeChorus);
    auto* delayTemplate = dynamic_cast<BEffectDelay*>(bus.templateObjects[1].object);
    auto* delayRunning = dynamic_cast<BEffectDelay*>(bus.processingObjects[1].object);
    auto* chorusTemplate = dynamic_cast<BEffectChorus*>(bus.templateObjects[2].object);
    auto* chorusRunning = dynamic_cast<BEffectChorus*>(bus.processingObjects[2].object);
    // All four casts must succeed before the line counts are read through them.
    ASSERT_TRUE(delayTemplate && delayRunning && chorusTemplate && chorusRunning);
    EXPECT_EQ(delayTemplate->LineChannels(), 0);
    EXPECT_EQ(delayRunning->LineChannels(), 2);
    EXPECT_EQ(chorusTemplate->LineChannels(), 0);
    EXPECT_EQ(chorusRunning->LineChannels(), 2);
}

TEST_F(InsertBusTemplatesTest, BusLatencyIsTheSumOfTheSwitchedOnEffects)
{
    BusInstrument::AddPassThrough(bus, 0, 64);
    BusInstrument::AddPassThrough(bus, 2, 32, BParFX::typeLimiter);
    EXPECT_EQ(bus.latency, 96);

    bus.fxParams.Get(2)->bypass = true;
    // The bypass switch sits in the parameters; the latency follows once an update has run: 64 +
    // 32 = 96 becomes 64.
    bus.UpdateTemplatesFX(false, false, true, 2, false);
    EXPECT_EQ(bus.latency, 64) << "a bypassed effect adds nothing";

    build(4, 35); // a type without a class: nothing is built, nothing added
    EXPECT_EQ(bus.templateObjects[4].object, nullptr);
    // A bypassed effect still counts as an effect, whereas the slot for which nothing could be
    // built does not.
    EXPECT_EQ(bus.numEffects, 2);
    EXPECT_EQ(bus.latency, 64);
}

TEST_F(InsertBusTemplatesTest, AWaitingOrderChangeIsAllACallDoes)
{
    build(0, BParFX::typeCompressor);
    build(1, BParFX::typeLimiter);
    BSoundObj* compressor = bus.templateObjects[0].object;
    BSoundObj* limiter = bus.templateObjects[1].object;
    // A swap reads the same whether an entry names the old slot or the new one, so the test does
    // not depend on the direction of the table.
    bus.orderPermutation[0] = 1;
    bus.orderPermutation[1] = 0;
    bus.orderChanged = true;
    // What a build would act on: a new effect in slot 2.
    ASSERT_EQ(bus.InsertFX(2, BParFX::typeStereoModeller, 0), BInsertBus::kOk);

    // Names slot 2, where a new effect waits, yet the pending order change comes first and ends
    // the call.
    bus.UpdateTemplatesFX(true, false, false, 2, true);

    EXPECT_FALSE(bus.orderChanged);
    EXPECT_EQ(bus.templateObjects[0].object, limiter);
    EXPECT_EQ(bus.templateObjects[1].object, compressor);
    EXPECT_EQ(bus.templateObjects[2].object, nullptr) << "no build in the same call";
    EXPECT_EQ(bus.numEffects, 2);

    // With the order settled, the same slot is built by a second call; a caller that has both
    // changes waiting needs both calls.
    bus.UpdateTemplatesFX(true, false, false, 2, false);
    EXPECT_NE(bus.templateObjects[2].object, nullptr);
    EXPECT_EQ(bus.numEffects, 3);
}

TEST_F(InsertBusTemplatesTest, KeepStatesTreatsEverySlotAndResetsOnlyNewObjects)
{
    build(1, BParFX::typeSendLevels);
    build(5, BParFX::typeSendLevels);
    for (int slot : {1, 5}) {
        sends(bus.processingObjects[slot])->hasSignal = true;
        bus.fxParams.Get(slot)->sendLevels.levels[0] = 0.5f;
    }
    ASSERT_EQ(bus.InsertFX(6, BParFX::typeSendLevels, 0), BInsertBus::kOk);

    // The last argument asks to keep running states. The call then goes over the whole bus,
    // although it names slot 3, which is empty.
    bus.UpdateTemplatesFX(false, false, true, 3, true);

    for (int slot : {1, 5}) {
        SCOPED_TRACE(slot);
        BEffectSends* running = sends(bus.processingObjects[slot]);
        EXPECT_FLOAT_EQ(running->targetLevel[0], 0.5f) << "applied and copied although slot 3 was named";
        EXPECT_TRUE(running->hasSignal) << "a running object keeps its state";
    }
    ASSERT_NE(bus.GetRunningEffect(6), nullptr) << "the new slot was built";
    // The new object starts without a signal, while those in slots 1 and 5 keep theirs.
    EXPECT_FALSE(bus.GetRunningEffect(6)->hasSignal);
    EXPECT_EQ(bus.numEffects, 3);
}

// Rebuilds while a thread runs the bus's objects: resets, level copies and writes into an edit
// object the audio path runs all happen inside the commit, between blocks; before, the builder
// reset the running objects on the calling thread while the block processed them (a data race
// the thread sanitizer reports).
TEST(InsertBusTemplatesRace, RebuildsNeverTouchObjectsWhileABlockRunsThem)
{
    tessora::test::EnsureGlobalPool();
    BEngine engine;
    BusInstrument inst(1, &engine);
    BInsertBus& bus = inst.bus(0);
    bus.engine = &engine;
    bus.SetNumChannels(2);
    SyncedThreadingJobManager* manager = engine.GetJobManager();
    ASSERT_NE(manager, nullptr);
    // One effect of each sort: the compressor has a separate running object, and the convolution
    // runs its edit object. Both ways of handing over values are thus exercised.
    ASSERT_EQ(bus.InsertFX(0, BParFX::typeCompressor, 0), BInsertBus::kOk);
    ASSERT_EQ(bus.InsertFX(1, BParFX::typeConvolution, 0), BInsertBus::kOk);
    // The audio thread does not exist yet, so this first build may work on the bus directly.
    bus.UpdateTemplatesFX(true, false, true, -1, false);

    auto data = std::make_unique<BProcessData>();
    tessora::test::AudioThreadRunner audio(*manager, [&] {
        BMultiChannelProcessBuffer& in = bus.mixBuffers[0];
        for (int c = 0; c < in.numChannels; ++c)
            std::fill(in.GetChannel(c), in.GetChannel(c) + 64, 0.25f);
        in.validFrames = 64;
        bus.hasSignal = true;
        bus.activeVoices = 1;
        audioSide([&] { bus.HandleInsertBus(*data, 64, nullptr); });
    });
    // Waits until blocks are really being played; otherwise the first edits could be over before
    // the thread starts.
    audio.AwaitBlocks(2);
    for (int round = 0; round < 40; ++round) {
        const float level = 0.5f + 0.01f * static_cast<float>(round);
        bus.fxParams.Get(0)->outputLevel = level;
        bus.fxParams.Get(1)->outputLevel = level;
        // Even rounds treat the whole bus and go through the commit; odd rounds name slot 0 and
        // leave a copy to the audio side.
        bus.UpdateTemplatesFX(false, false, true, round % 2 == 0 ? -1 : 0, false);
        bus.UpdateTemplatesFX(false, false, true, 1, false);
        // One block may already be running when the edit is made, so two are awaited. The last
        // round leaves a waiting copy, which must be taken over before the thread stops.
        audio.AwaitBlocks(2);
    }
    audio.Stop();

    EXPECT_EQ(manager->TimedOutJobs(), 0u);
    // The last round is 39, so the final level is 0.5 + 0.39 = 0.89. An edit lost on the way would
    // leave an earlier value.
    EXPECT_FLOAT_EQ(outputLevel(bus.GetRunningEffect(0)), 0.89f);
    EXPECT_FLOAT_EQ(outputLevel(bus.GetRunningEffect(1)), 0.89f) << "the edit object the audio path runs";
    EXPECT_EQ(bus.numEffects, 2);
}

} // namespace
