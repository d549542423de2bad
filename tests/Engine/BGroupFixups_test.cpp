/*
 * Builds a small set of effects, modulators and automation objects by hand in group 0, runs one
 * repair pass over it and checks which references were moved, rescaled, merged or dropped. The
 * fixture's helpers write straight into the group's own storage, so nothing derived from it is
 * refreshed until a test calls a pass or an engine command. The references they return point into
 * that storage, and the tests read the outcome through them afterwards. The last two tests go
 * through the engine's group commands and must call UpdateAutomationEngine first, because the
 * lookup lists know nothing of objects appended by hand.
 */
#include "Engine/BAutomationObject.h"
#include "Engine/BBank.h"
#include "Engine/BEngine.h"
#include "Engine/BGroup.h"
#include "Engine/BModTargetBase.h"
#include "Engine/BParProperties.h"
#include "Engine/BProgram.h"
#include "Engine/BPoolNew.h"
#include "Engine/BProgramContainer.h"

#include "EngineTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// An engine with one instrument at program index 0 and its group 0, whose blocks the tests set.
class GroupFixupsTest : public tessora::test::OneInstrumentEngineTest {
public:
    // The rate conversions need the group's engine for its sample rate and change nothing without
    // one, so the link is checked before a test relies on it.
    void SetUpInstrument() override {
        group = program->GetGroup(0);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->engine, engine.get());
    }

    // The filter subtype is stored whatever the type; the tests pass it only with typeFilter.
    BParFX* fx(int slot, int type, int filter = 0) {
        BParFX* block = group->effects.Create(slot);
        block->effectType = type;
        block->filterType = filter;
        return block;
    }
    // The sub value becomes the waveform of an LFO or the type of an envelope; the field that does
    // not apply is set to 0, and other kinds ignore sub. No target is added, and a modulator
    // without targets does not count as in use, so a test that needs it in use must call target()
    // as well.
    BParInternalMod* intMod(int slot, int kind, int sub = 0) {
        BParInternalMod* mod = group->intMods.Create(slot);
        mod->kind = kind;
        mod->lfoWaveform = kind == BParInternalMod::kindLFO ? sub : 0;
        mod->envType = kind == BParInternalMod::kindEnvelope ? sub : 0;
        return mod;
    }
    // A source is set at once because an external modulator whose source is none is passed over as
    // idle, which the send level test checks.
    BParExternalMod* extMod(int slot) {
        BParExternalMod* mod = group->extMods.Create(slot);
        mod->source = BExternalModSource::midiController;
        return mod;
    }
    // Appends at the current count and raises it: with two entries present it writes targets[2]
    // and leaves count at 3. Delay, flags and table keep what the slot already held. There is no
    // bounds check, and 16 entries make a full list. An objIdx of -1 goes with targets that need
    // no object, such as pitch.
    static BModTarget& target(BParModBase& mod, int id, int objIdx, float intensity = 1.0f) {
        BParModTargetList& list = mod.targetList;
        BModTarget& entry = list.targets[list.count++];
        entry.targetId = id;
        entry.objIdx = static_cast<std::int8_t>(objIdx);
        entry.intensity = intensity;
        return entry;
    }
    // The address mode and address are left for the caller, since only the tests that look at the
    // lookup lists need them.
    BAutomationObject& automation(int tag, int objIdx) {
        BAutomationObject* object = group->automation.Append();
        object->parTag = static_cast<BParTag>(tag);
        object->objIdx = objIdx;
        return *object;
    }
    // Marks the execution order so that a template rebuild shows.
    void markTemplates() { std::fill(std::begin(group->modExecutionOrder), std::end(group->modExecutionOrder), 99); }
    // Only meaningful after markTemplates(). It looks at entry 0 alone, so it relies on a rebuild
    // writing something other than 99 there.
    bool templatesRebuilt() const { return group->modExecutionOrder[0] != 99; }

    // Belongs to the program; the tests never delete it.
    BGroup* group = nullptr;
};

constexpr int kLFO = BParInternalMod::kindLFO;
constexpr int kEnv = BParInternalMod::kindEnvelope;
constexpr int kStep = BParInternalMod::kindStep;

} // namespace

TEST_F(GroupFixupsTest, EffectReferencesByTypeGoToTheFirstSlotOfThatType) {
    // The only filter sits in slot 2 while the references below name slot 0, so a correct pass has
    // to move them.
    fx(2, BParFX::typeFilter, 3);
    BParInternalMod* lfo = intMod(0, kLFO);
    BModTarget& cutoff = target(*lfo, BModTargetBase::targetFilterCutoff, 0);
    // Volume is no effect target, so its index 4 must survive although no effect sits in that
    // slot.
    BModTarget& volume = target(*lfo, BModTargetBase::targetVolume, 4);
    BParExternalMod* cc = extMod(0);
    BModTarget& lofi = target(*cc, 93, 1); // no lo-fi slot: stays
    BAutomationObject& cutoffAuto = automation(25, 0);
    // Tag 500 belongs to no effect, so this object shows that the automation pass picks by tag and
    // does not rewrite every index.
    BAutomationObject& other = automation(500, 6);

    // Two separate passes: the first covers the target lists of internal and external modulators,
    // the second the automation objects. Neither does the other's work.
    group->InsertModIdxFX();
    group->InsertAutObjIdxFX();
    EXPECT_EQ(cutoff.objIdx, 2);
    EXPECT_EQ(volume.objIdx, 4);
    EXPECT_EQ(lofi.objIdx, 1);
    EXPECT_EQ(cutoffAuto.objIdx, 2);
    EXPECT_EQ(other.objIdx, 6);

    // With a second filter below it, the lowest filter slot wins.
    fx(0, BParFX::typeFilter, 3);
    group->InsertModIdxFX();
    group->InsertAutObjIdxFX();
    EXPECT_EQ(cutoff.objIdx, 0);
    EXPECT_EQ(cutoffAuto.objIdx, 0);

    // Without any filter the references are left alone.
    group->effects.ClearAll();
    // 5 differs from the 0 left by the step before, so a stray write of either the old result or a
    // default would show.
    cutoff.objIdx = 5;
    cutoffAuto.objIdx = 5;
    group->InsertModIdxFX();
    group->InsertAutObjIdxFX();
    EXPECT_EQ(cutoff.objIdx, 5);
    EXPECT_EQ(cutoffAuto.objIdx, 5);
}

TEST_F(GroupFixupsTest, CrossReferenceMergesIntoTheNamedModulatorAndRebuildsTemplates) {
    BParInternalMod* owner = intMod(4, kLFO);
    target(*owner, BModTargetBase::targetVolume, -1, 0.5f);
    target(*owner, BModTargetBase::targetPan, -1, 0.25f);
    // Entry 2 lies just past the two in use and is where the merged entry will land. Giving it a
    // table beforehand shows whether the merge keeps that pointer; copying the whole entry would
    // replace it with the cross-reference's own.
    ASSERT_TRUE(owner->targetList.targets[2].CreateTable());
    BModTable* ownTable = owner->targetList.targets[2].table;
    BParInternalMod* xref = intMod(7, BParInternalMod::kindXRef);
    xref->xrefModIdx = 4;
    // Delay and name are set besides the fields target() fills, so a merge that copies only id,
    // index and intensity fails. The name must travel from index 0 here to index 2 of the owner.
    target(*xref, BModTargetBase::targetPitch, 3, -0.75f).delay = 12;
    xref->targetList.SetTargetName(0, "pitch");

    markTemplates();
    // True means that something was merged. The entry is then in the owner's list, the
    // cross-reference block is freed and the templates are rebuilt.
    EXPECT_TRUE(group->PurgeXRefModulators());
    EXPECT_EQ(group->intMods.Get(7), nullptr);
    ASSERT_EQ(owner->targetList.count, 3);
    const BModTarget& merged = owner->targetList.targets[2];
    EXPECT_EQ(merged.targetId, BModTargetBase::targetPitch);
    EXPECT_EQ(merged.objIdx, 3);
    EXPECT_FLOAT_EQ(merged.intensity, -0.75f);
    EXPECT_EQ(merged.delay, 12);
    EXPECT_EQ(merged.table, ownTable) << "the transformation storage stays with its slot";
    EXPECT_STREQ(owner->targetList.GetTargetName(2), "pitch");
    EXPECT_TRUE(templatesRebuilt());
    // Modulator 7 no longer exists, so the new execution order must not name it.
    EXPECT_EQ(std::count(std::begin(group->modExecutionOrder), std::end(group->modExecutionOrder), 7), 0);

    // Nothing left to merge: no rebuild.
    markTemplates();
    EXPECT_FALSE(group->PurgeXRefModulators());
    EXPECT_FALSE(templatesRebuilt());
}

TEST_F(GroupFixupsTest, CrossReferencesThatCannotMergeStayInPlace) {
    struct Case {
        const char* what;
        int ref;
        int ownerEntries; // -1: no modulator at ref
    };
    const Case cases[] = {
        {"absent modulator", 4, -1},
        {"itself", 7, 0},
        {"outside 0..15", 16, -1},
        {"negative", -1, -1},
        {"full list", 4, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->intMods.ClearAll();
        // The "itself" case builds no owner, because slot 7 is about to take the cross-reference
        // block. The absent and out-of-range cases are marked with -1 and build none either.
        if (c.ownerEntries >= 0 && c.ref != 7) {
            BParInternalMod* owner = intMod(c.ref, kLFO);
            for (int i = 0; i < c.ownerEntries; ++i)
                target(*owner, BModTargetBase::targetVolume, -1);
        }
        BParInternalMod* xref = intMod(7, BParInternalMod::kindXRef);
        xref->xrefModIdx = c.ref;
        target(*xref, BModTargetBase::targetPitch, -1);
        markTemplates();
        // A refused merge must leave everything as it was: the block stays in slot 7 with its
        // entry, and no rebuild happens. With a full owner, 16 entries stay 16; freeing the
        // cross-reference there would lose its target.
        EXPECT_FALSE(group->PurgeXRefModulators());
        EXPECT_EQ(group->intMods.Get(7), xref);
        EXPECT_FALSE(templatesRebuilt());
        if (BParInternalMod* owner = c.ref != 7 ? group->intMods.Get(c.ref) : nullptr) {
            EXPECT_EQ(owner->targetList.count, c.ownerEntries);
        }
    }
}

TEST_F(GroupFixupsTest, OldStepModulatorOnPitchFlipsTheIntensitiesAimedAtIt) {
    struct Case {
        const char* what;
        std::uint16_t stepVersion;
        bool secondTarget;
        bool flipped;
        // Not the same as flipped: version 0x70 with pitch alone returns true although no
        // intensity changes, while a second target makes the result false.
        bool result;
    };
    const Case cases[] = {
        {"version 0x6F, pitch alone", 0x6F, false, true, true},
        {"version 0x70", 0x70, false, false, true},
        {"pitch and another target", 0x6F, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->intMods.ClearAll();
        group->extMods.ClearAll();
        BParInternalMod* step = intMod(3, kStep);
        step->stepVersion = c.stepVersion;
        target(*step, BModTargetBase::targetPitch, -1);
        if (c.secondTarget)
            target(*step, BModTargetBase::targetVolume, -1);
        // Id 21 aims at the intensity of the modulator named by objIdx. Two of these entries name
        // the step modulator in slot 3; the other names slot 5 and must keep its sign even though
        // it sits in the same LFO.
        BModTarget& fromLfo = target(*intMod(0, kLFO), 21, 3, 0.8f);
        BModTarget& elsewhere = target(*group->intMods.Get(0), 21, 5, 0.6f);
        BModTarget& fromCC = target(*extMod(2), 21, 3, 0.5f);

        EXPECT_EQ(group->AdaptWrongArpModDirection(), c.result);
        // For version 0x6F with pitch alone, 0.8 becomes -0.8 and 0.5 becomes -0.5. In the other
        // cases the factor is 1 and both stay.
        const float sign = c.flipped ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(fromLfo.intensity, 0.8f * sign);
        EXPECT_FLOAT_EQ(fromCC.intensity, 0.5f * sign);
        EXPECT_FLOAT_EQ(elsewhere.intensity, 0.6f);
    }
}

TEST_F(GroupFixupsTest, LoFiSampleRateOfTheOldestFormatFollowsTheEngineRate) {
    engine->sampleRate = 44100.0f;
    BParFX* unity = fx(0, BParFX::typeLoFi);
    // Exactly 1.0 is exempt from the conversion; scaled like the others it would end near 0.36.
    unity->lofi.downSample = 1.0f;
    BParFX* half = fx(1, BParFX::typeLoFi);
    half->lofi.downSample = 0.5f;
    BParFX* distortion = fx(2, BParFX::typeDistortion);
    // Every effect block has the lo-fi fields, whatever its type. This value shows that the pass
    // goes by effectType and not by what the field holds.
    distortion->lofi.downSample = 0.5f;

    group->AdaptLoFiDownsampleRatePreV2();
    EXPECT_EQ(unity->lofi.downSample, 1.0f);
    // 0.5 x 16000 / 44100 is about 0.181.
    EXPECT_FLOAT_EQ(half->lofi.downSample, 0.5f * 16000.0f / 44100.0f);
    EXPECT_EQ(distortion->lofi.downSample, 0.5f);
}

TEST_F(GroupFixupsTest, RateConversionsWaitForAnEngine) {
    // A group straight from the pool has no engine and therefore no sample rate to convert with.
    BGroup* loose = BPoolNew<BGroup>();
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(loose->engine, nullptr);
    BParFX* lofi = loose->effects.Create(0);
    lofi->effectType = BParFX::typeLoFi;
    lofi->lofi.downSample = 0.5f;
    BParInternalMod* lfo = loose->intMods.Create(0);
    lfo->kind = kLFO;
    // Version 0x5F and a rate target on a lo-fi slot are what AdaptFXModIntensities rescales when
    // there is an engine, so the unchanged 2.0 below can only come from the missing engine.
    lfo->version = 0x5F;
    BModTarget& rate = target(*lfo, 93, 0, 2.0f);

    loose->AdaptLoFiDownsampleRatePreV2();
    loose->AdaptFXModIntensities();
    EXPECT_EQ(lofi->lofi.downSample, 0.5f);
    EXPECT_EQ(rate.intensity, 2.0f);
    BPoolDelete(loose);
}

TEST_F(GroupFixupsTest, OldEffectIntensitiesAreRescaled) {
    engine->sampleRate = 48000.0f;
    // The knob settings matter because the expected factors are what each leaves up to 1: drive
    // 0.25 gives 0.75, bits 0.5 gives 0.5, and noise 0.75 gives 0.25.
    fx(0, BParFX::typeDistortion)->distortion.drive = 0.25f;
    BParFX* lofi = fx(1, BParFX::typeLoFi);
    lofi->lofi.bits = 0.5f;
    lofi->lofi.downSample = 0.25f;
    lofi->lofi.noiseLevel = 0.75f;

    BParExternalMod* oldCC = extMod(0);
    oldCC->version = 0x8F;
    BModTarget& drive = target(*oldCC, 58, 0, 1.0f);
    // Id 86 is halved in the old LFO below, so the unchanged 1.0 here is due to the entry's
    // position, not its id.
    BModTarget& notFirst = target(*oldCC, 86, -1, 1.0f);
    BParExternalMod* newCC = extMod(1);
    // 0x90 is the first version of an external modulator that is left alone; 0x8F is the last that
    // is rescaled.
    newCC->version = 0x90;
    BModTarget& untouched = target(*newCC, 58, 0, 1.0f);

    BParInternalMod* oldLfo = intMod(0, kLFO);
    oldLfo->version = 0x5F;
    BModTarget& spread = target(*oldLfo, 86, -1, 0.8f);
    BModTarget& bits = target(*oldLfo, 92, 1, 1.0f);
    BModTarget& rate = target(*oldLfo, 93, 1, 2.0f);
    BModTarget& noise = target(*oldLfo, 94, 1, 1.0f);
    // Slot 0 holds the distortion, not a lo-fi, so a bits target aimed there has no setting to
    // scale by and stays.
    BModTarget& wrongSlot = target(*oldLfo, 92, 0, 1.0f);

    group->AdaptFXModIntensities();
    EXPECT_FLOAT_EQ(drive.intensity, 0.75f);
    EXPECT_FLOAT_EQ(notFirst.intensity, 1.0f) << "only entry 0 of an external modulator";
    EXPECT_FLOAT_EQ(untouched.intensity, 1.0f);
    EXPECT_FLOAT_EQ(spread.intensity, 0.4f);
    EXPECT_FLOAT_EQ(bits.intensity, 0.5f);
    // Here the sample rate counts too: (1 - 0.25) x 16000 / 48000 x 2.0 = 0.5.
    EXPECT_FLOAT_EQ(rate.intensity, 0.75f * (16000.0f / 48000.0f) * 2.0f);
    EXPECT_FLOAT_EQ(noise.intensity, 0.25f);
    EXPECT_FLOAT_EQ(wrongSlot.intensity, 1.0f);
}

TEST_F(GroupFixupsTest, EntriesThatNoLongerFitAreRemovedAndEmptyModulatorsFreed) {
    struct Case {
        const char* what;
        // Takes the fixture by reference, which is why the fixture's members are public: a test
        // body belongs to a derived class and could not reach protected members through a
        // reference to the base.
        std::function<void(GroupFixupsTest&)> setup;
        int id;
        int objIdx;
        bool kept;
    };
    // Where modulator 2 has to count as in use, the setup gives it a target of its own. The third
    // case leaves that out, and the same id 174 that fits the same envelope in the second case is
    // dropped. Setups must keep clear of slot 5, where the follower goes.
    const std::vector<Case> cases = {
        {"AHDSR attack on a DBD envelope", [](GroupFixupsTest& t) { target(*t.intMod(2, kEnv, 2), 2, -1); }, 174, 2, false},
        {"AHDSR attack on an AHDSR envelope", [](GroupFixupsTest& t) { target(*t.intMod(2, kEnv, 0), 2, -1); }, 174, 2, true},
        {"modulator target on an unused modulator", [](GroupFixupsTest& t) { t.intMod(2, kEnv, 0); }, 174, 2, false},
        {"start phase always goes", [](GroupFixupsTest& t) { target(*t.intMod(2, kLFO), 2, -1); }, 170, 2, false},
        {"intensity of modulator 16", [](GroupFixupsTest&) {}, 21, 16, false},
        {"filter cutoff on subtype 83", [](GroupFixupsTest& t) { t.fx(1, BParFX::typeFilter, 83); }, 27, 1, true},
        {"filter cutoff on subtype 84", [](GroupFixupsTest& t) { t.fx(1, BParFX::typeFilter, 84); }, 27, 1, false},
        {"effect target on an empty slot", [](GroupFixupsTest&) {}, 27, 1, false},
        {"send level on send levels", [](GroupFixupsTest& t) { t.fx(7, BParFX::typeSendLevels); }, 103, 7, true},
        {"pitch needs no object", [](GroupFixupsTest&) {}, BModTargetBase::targetPitch, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one group, so an effect or envelope left by the case before could make a
        // stale target fit.
        group->intMods.ClearAll();
        group->effects.ClearAll();
        c.setup(*this);
        BParInternalMod* follower = intMod(5, BParInternalMod::kindFollower);
        target(*follower, c.id, c.objIdx);
        group->RemoveUnusedModulators();
        EXPECT_EQ(group->intMods.Get(5) != nullptr, c.kept) << "the only entry decides whether the modulator stays";

        // With an entry behind it, the modulator stays and the later entry moves down.
        group->intMods.ClearAll();
        group->effects.ClearAll();
        c.setup(*this);
        follower = intMod(5, BParInternalMod::kindFollower);
        target(*follower, c.id, c.objIdx);
        target(*follower, BModTargetBase::targetVolume, -1, 0.3f);
        group->RemoveUnusedModulators();
        // The block must be the same one at the same address, not a new one put in its place.
        ASSERT_EQ(group->intMods.Get(5), follower);
        EXPECT_EQ(follower->targetList.count, c.kept ? 2 : 1);
        if (!c.kept) {
            EXPECT_EQ(follower->targetList.targets[0].targetId, BModTargetBase::targetVolume);
            EXPECT_FLOAT_EQ(follower->targetList.targets[0].intensity, 0.3f);
        }
    }
}

TEST_F(GroupFixupsTest, ExternalModulatorLeftWithoutEntriesIsFreed) {
    // Slot 0 holds no effect, so the filter cutoff target has nothing to act on and the list ends
    // up empty.
    target(*extMod(3), 27, 0);
    group->RemoveUnusedModulators();
    EXPECT_EQ(group->extMods.Get(3), nullptr);
}

TEST_F(GroupFixupsTest, AutomationThatNoLongerFitsIsDropped) {
    fx(0, BParFX::typeFilter, 3);
    fx(1, BParFX::typeCompressor);
    target(*intMod(1, kLFO), BModTargetBase::targetPitch, -1);
    intMod(2, kEnv, 0); // no targets: not in use
    struct Case {
        const char* what;
        int tag;
        int objIdx;
        bool kept;
    };
    // The index means an effect slot for effect tags and a modulator for modulator tags. Tag 431
    // goes although modulator 1 is an LFO in use, whereas tag 500 stays whatever its index.
    const Case cases[] = {
        {"no tag", 0, 0, false},
        {"filter tag on the filter", 25, 0, true},
        {"filter tag on the compressor", 25, 1, false},
        {"common effect tag on the compressor", 21, 1, true},
        {"effect tag on an empty slot", 21, 4, false},
        {"effect tag outside 0..7", 21, 8, false},
        {"modulator on/off", 431, 1, false},
        {"LFO tag on the LFO", 449, 1, true},
        {"LFO tag on a modulator without targets", 449, 2, false},
        {"frequency outside 0..15", 464, 16, false},
        {"source tag", 5, -1, true},
        {"other tag", 500, 3, true},
    };
    for (const Case& c : cases)
        automation(c.tag, c.objIdx);
    // Seven of the twelve objects are dropped and the result is still 0, so it is not a count of
    // removals.
    EXPECT_EQ(group->PurgeInvalidAutomationObjects(), 0);
    std::vector<int> expected;
    for (const Case& c : cases)
        if (c.kept)
            expected.push_back(c.tag);
    std::vector<int> left;
    for (const BAutomationObject& object : group->automation)
        left.push_back(object.parTag);
    // Comparing whole lists also checks the order: the survivors stay as they were appended, 25,
    // 21, 449, 5, 500.
    EXPECT_EQ(left, expected);
}

TEST_F(GroupFixupsTest, AutomationArrayGivesMemoryBackInHalvings) {
    BHeapArray<BAutomationObject>& array = group->automation;
    ASSERT_TRUE(array.Reserve(64));
    ASSERT_EQ(array.Capacity(), 64);
    // The address serves as a label here, so that entries can be told apart once they have moved.
    for (int i = 0; i < 10; ++i)
        array.Append()->adress = static_cast<std::uint16_t>(i);

    EXPECT_EQ(array.DeleteIndex(0u), 0);
    EXPECT_EQ(array.Count(), 9);
    EXPECT_EQ(array.Capacity(), 16) << "64 -> 32 -> 16, which is below 2 x 9";
    EXPECT_EQ(array.DeleteIndex(4u), 0);
    EXPECT_EQ(array.DeleteIndex(7u), 0);
    // With 7 entries left, 16 >= 2 x 7 would call for another halving to 8, but the minimum of 16
    // prevents it.
    EXPECT_EQ(array.Capacity(), 16) << "never below the minimum";
    // Deleting index 0 removes label 0, index 4 then holds label 5, and index 7 of the remaining
    // eight holds label 9.
    const std::uint16_t expected[] = {1, 2, 3, 4, 6, 7, 8};
    ASSERT_EQ(array.Count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(array[i].adress, expected[i]);
    // An index equal to the count is already out of range and is refused with -1.
    EXPECT_EQ(array.DeleteIndex(7u), -1);

    // Capacity 64 holding 40: 64 < 2 x 39, no reallocation.
    array.Clear();
    ASSERT_TRUE(array.Reserve(64));
    for (int i = 0; i < 40; ++i)
        array.Append();
    EXPECT_EQ(array.DeleteIndex(0u), 0);
    EXPECT_EQ(array.Capacity(), 64);
    // At count 32: 64 >= 64, one halving to 32, which is below 2 x 32.
    while (array.Count() > 31)
        array.DeleteIndex(0u);
    EXPECT_EQ(array.Capacity(), 32);
}

TEST_F(GroupFixupsTest, SendLevelTargetsAreFoundInModulatorsInUse) {
    EXPECT_FALSE(group->CheckIfAnyModTargetsAreSendLevel());
    BParExternalMod* idle = extMod(0);
    idle->source = BExternalModSource::none;
    // The target id would count, but a modulator with source none is not in use.
    target(*idle, 110, 7);
    // 128 is still an effect target but lies just past the send levels, whose id 127 is found
    // below. No effect is put in slot 7, so the ids alone decide.
    target(*intMod(0, kLFO), 128, 7);
    EXPECT_FALSE(group->CheckIfAnyModTargetsAreSendLevel());
    target(*extMod(1), 127, 7);
    EXPECT_TRUE(group->CheckIfAnyModTargetsAreSendLevel());
}

TEST(GroupFixupsTables, TagAndTargetRangeBoundaries) {
    // An object code packs the class of object above bit 16, its kind or type in the next byte and
    // the sub type in the lowest. An LFO of waveform 3 is 0x10103, an effect of type 44 is
    // 0x42C00.
    auto mod = [](int kind, int sub) { return (1 << 16) | (kind << 8) | sub; };
    auto effect = [](int type) { return (4 << 16) | (type << 8); };
    struct Case {
        int tag;
        int code;
        bool fits;
    };
    // Rows sit on the edges of the ranges: 438 fits where 439 does not, and 443 fits sub type 2
    // but not 1. One effect type can own several ranges, as type 8 does with 63 and with 326 to
    // 330. Codes 0 and -1 name no object and match nothing.
    const Case tags[] = {
        {433, mod(2, 0), true},  {438, mod(2, 0), true},  {439, mod(2, 0), false}, {441, mod(2, 2), true},
        {443, mod(2, 2), true},  {444, mod(2, 2), false}, {443, mod(2, 1), false}, {446, mod(5, 0), true},
        {449, mod(1, 3), true},  {455, mod(1, 0), true},  {456, mod(1, 0), false}, {458, mod(4, 0), true},
        {461, mod(4, 0), true},  {465, mod(3, 1), true},  {466, mod(1, 0), false}, {468, mod(1, 0), false},
        {469, mod(6, 0), true},  {2, 3 << 16, true},      {16, 3 << 16, true},     {17, 3 << 16, false},
        {1, 3 << 16, false},     {20, effect(44), true},  {22, effect(44), true},  {23, effect(44), false},
        {326, effect(8), true},  {330, effect(8), true},  {331, effect(8), false}, {63, effect(8), true},
        {64, effect(8), false},  {213, effect(28), true}, {214, effect(28), false}, {321, effect(12), true},
        {322, effect(12), false}, {408, effect(45), true}, {409, effect(45), false}, {469, 2 << 16, true},
        {25, 0, false},          {25, -1, false},
    };
    for (const Case& c : tags)
        EXPECT_EQ(BParProperties::ParTagMatchesObject(static_cast<BParTag>(c.tag), c.code), c.fits)
            << "tag " << c.tag << " code " << std::hex << c.code;

    struct TargetCase {
        int id;
        int kind;
        int env;
        bool fits;
    };
    // The ids an envelope type accepts need not be contiguous: type 0 takes 174 to 177 and 179,
    // but not 178. Id 170 is refused even on an LFO, which is why start phase targets are always
    // removed.
    const TargetCase targets[] = {
        {173, kEnv, 0, false}, {174, kEnv, 0, true},  {177, kEnv, 0, true},  {178, kEnv, 0, false},
        {179, kEnv, 0, true},  {183, kEnv, 2, false}, {184, kEnv, 2, true},  {186, kEnv, 1, true},
        {194, kEnv, 1, false}, {203, kEnv, 1, true},  {204, kEnv, 1, false}, {170, kLFO, 0, false},
        {162, kStep, 0, true}, {163, kStep, 0, false}, {22, kStep, 0, true}, {22, kEnv, 0, false},
    };
    BParInternalMod block;
    for (const TargetCase& c : targets) {
        block.kind = c.kind;
        block.envType = c.env;
        EXPECT_EQ(block.ModTargetsFits(c.id), c.fits) << "id " << c.id << " kind " << c.kind << " env " << c.env;
    }
    EXPECT_TRUE(BModTargetBase::TargetIsModulator(204));
    EXPECT_FALSE(BModTargetBase::TargetIsModulator(205));
    EXPECT_FALSE(BModTargetBase::TargetIsModulator(171));
    EXPECT_TRUE(BModTargetBase::TargetIsEffect(128));
    EXPECT_FALSE(BModTargetBase::TargetIsEffect(25));
}

TEST_F(GroupFixupsTest, GroupCommandsDropStaleAutomationAndRefreshTheLookup) {
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, 1, BParFX::typeCompressor), BEngine::kOk);
    BParInternalMod* lfo = intMod(3, kLFO);
    target(*lfo, BModTargetBase::targetPitch, -1);
    BAutomationObject& compressor = automation(172, 1);
    compressor.adressMode = BAutomationObject::addrHostPar;
    compressor.adress = 9;
    BAutomationObject& lfoAuto = automation(449, 3);
    lfoAuto.adressMode = BAutomationObject::addrHostPar;
    lfoAuto.adress = 10;
    // Files both hand-made objects under their host parameters, 9 and 10. Without it the lists
    // would be empty from the start, and the checks for emptiness after the removal would prove
    // nothing.
    engine->UpdateAutomationEngine(0);
    BProgramContainer* slot = engine->GetContainer(0);
    ASSERT_EQ(slot->hostAutomationLists[9].size(), 1u);

    ASSERT_EQ(engine->IO_RemoveFXGroup(0, 0, 1), BEngine::kOk);
    // The LFO's object has moved from index 1 to 0, so the references taken above no longer stand
    // for their own objects; from here on the array is read directly.
    ASSERT_EQ(group->automation.Count(), 1);
    EXPECT_EQ(group->automation[0].parTag, 449);
    EXPECT_TRUE(slot->hostAutomationLists[9].empty());
    ASSERT_EQ(slot->hostAutomationLists[10].size(), 1u);
    // The lists hold pointers to the array's own elements, so a removal that shifts them requires
    // the lists to be filled again, even for objects that stay.
    EXPECT_EQ(slot->hostAutomationLists[10][0], &group->automation[0]);

    ASSERT_EQ(engine->IO_RemoveIntModulator(0, 0, 3), BEngine::kOk);
    EXPECT_EQ(group->automation.Count(), 0);
    EXPECT_TRUE(slot->hostAutomationLists[10].empty());
}

TEST_F(GroupFixupsTest, ResetGroupLeavesNoLookupEntryForItsAutomation) {
    target(*intMod(4, kLFO), BModTargetBase::targetPitch, -1);
    BAutomationObject& lfoAuto = automation(449, 4);
    lfoAuto.adressMode = BAutomationObject::addrMidiCtrl;
    lfoAuto.adress = 7;
    engine->UpdateAutomationEngine(0);
    BProgramContainer* slot = engine->GetContainer(0);
    ASSERT_EQ(slot->midiAutomationLists[7].size(), 1u);

    // The same group pointer is read afterwards, so the reset has to empty the group in place.
    ASSERT_EQ(engine->IO_ResetGroup(0, 0), BEngine::kOk);
    EXPECT_EQ(group->automation.Count(), 0);
    // An entry left here would point at an automation object that the reset has removed.
    EXPECT_TRUE(slot->midiAutomationLists[7].empty());
}
