/*
 * Exercises the repair passes that a group runs over its stored modulators, effects and
 * automation: references re-aimed by effect type, cross-references merged, older values rescaled,
 * and entries dropped when they no longer fit. The fixture tests build group 0 block by block with
 * small helpers, call one pass and compare the fields it may or may not touch. The table tests
 * need no engine; they compare the range predicates behind those passes with hand-written copies
 * at the edges of each range. The last command tests go through the engine, where the automation
 * lookup has to follow the group's array.
 */
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BProgramContainer.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// An engine with one instrument at program index 0 and its group 0, whose blocks the tests set.
class GroupFixupsTest : public tessora::test::OneInstrumentEngineTest {
public:
    void SetUpInstrument() override {
        group = program->GetGroup(0);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->engine, engine.get());
    }

    // Puts an effect block into a slot. The subtype is written for whatever type is given, but the
    // fit rules consult it only for filters. The group owns the block, so the pointer must not be
    // used after its slot is cleared.
    BParFX* fx(int slot, int type, int filter = 0) {
        BParFX* block = group->effects.Create(slot);
        block->effectType = type;
        block->filterType = filter;
        return block;
    }
    // `sub` lands in the waveform for an LFO and in the envelope type for an envelope, and the
    // other field is zeroed: intMod(2, kEnv, 2) gives envType 2 and lfoWaveform 0. A modulator
    // made here has no targets yet, and the purge tests treat such a modulator as not in use until
    // target() adds one.
    BParInternalMod* intMod(int slot, int kind, int sub = 0) {
        BParInternalMod* mod = group->intMods.Create(slot);
        mod->kind = kind;
        mod->lfoWaveform = kind == BParInternalMod::kindLFO ? sub : 0;
        mod->envType = kind == BParInternalMod::kindEnvelope ? sub : 0;
        return mod;
    }
    // The source has to be something other than none for the modulator to count as in use; the
    // send-level test relies on that difference.
    BParExternalMod* extMod(int slot) {
        BParExternalMod* mod = group->extMods.Create(slot);
        mod->source = BExternalModSource::midiController;
        return mod;
    }
    // Appends by writing behind the used entries and raising the count, with no check of the room
    // left, so callers stay within the 16 entries of a full list. The object index is narrowed to
    // 8 bits. The returned reference lets a test watch the entry after a pass has run.
    static BModTarget& target(BParModBase& mod, int id, int objIdx, float intensity = 1.0f) {
        BParModTargetList& list = mod.targetList;
        BModTarget& entry = list.targets[list.count++];
        entry.targetId = id;
        entry.objIdx = static_cast<std::int8_t>(objIdx);
        entry.intensity = intensity;
        entry.flags |= 0x10; // a stored entry: its first intensity was given when it was assigned
        return entry;
    }
    // Takes the tag as a plain int so that tests can use numbers at and beyond the range edges.
    // The object keeps its default address, so a test that needs it in a lookup list sets
    // adressMode and adress itself.
    BAutomationObject& automation(int tag, int objIdx) {
        BAutomationObject* object = group->automation.Append();
        object->parTag = static_cast<BParTag>(tag);
        object->objIdx = objIdx;
        return *object;
    }
    // Marks the execution order so that a template rebuild shows.
    void markTemplates() { std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), 99); }
    // Entry 0 alone is enough: a rebuild writes it, and 99 can't be mistaken for a modulator slot,
    // as those run from 0 to 15.
    bool templatesRebuilt() const { return group->m_modExecOrder[0] != 99; }

    BGroup* group = nullptr;
};

constexpr int kLFO = BParInternalMod::kindLFO;
constexpr int kEnv = BParInternalMod::kindEnvelope;
constexpr int kStep = BParInternalMod::kindStep;

} // namespace

// Covers both passes that derive an effect slot from the type a target or tag belongs to. The
// starting indices are deliberately wrong or unrelated, so a value that stays put and one that was
// rewritten can be told apart.
TEST_F(GroupFixupsTest, EffectReferencesByTypeGoToTheFirstSlotOfThatType) {
    fx(2, BParFX::typeFilter, 3);
    BParInternalMod* lfo = intMod(0, kLFO);
    BModTarget& cutoff = target(*lfo, BModTargetBase::targetFilterCutoff, 0);
    BModTarget& volume = target(*lfo, BModTargetBase::targetVolume, 4);
    BParExternalMod* cc = extMod(0);
    BModTarget& lofi = target(*cc, 93, 1); // no lo-fi slot: stays
    BAutomationObject& cutoffAuto = automation(25, 0);
    BAutomationObject& other = automation(500, 6);
    BAutomationObject& resonanceAuto = automation(40, 3);

    // Modulator targets and automation objects are handled by separate passes, so each step of
    // this test calls both. Here cutoff and tag 25 go from 0 to 2, the filter's slot, while volume
    // and tag 500 name no effect and keep 4 and 6.
    group->InsertModIdxFX();
    group->InsertAutObjIdxFX();
    EXPECT_EQ(cutoff.objIdx, 2);
    EXPECT_EQ(volume.objIdx, 4);
    EXPECT_EQ(lofi.objIdx, 1);
    EXPECT_EQ(cutoffAuto.objIdx, 2);
    EXPECT_EQ(other.objIdx, 6);

    // With a second filter below it, the lowest filter slot wins.
    fx(0, BParFX::typeFilter, 3);
    // Both references already hold 2, which is still a filter, and yet they move to 0. The slot is
    // worked out anew from the type on each run; an index that already fits isn't kept.
    group->InsertModIdxFX();
    group->InsertAutObjIdxFX();
    EXPECT_EQ(cutoff.objIdx, 0);
    EXPECT_EQ(cutoffAuto.objIdx, 0);

    // Filters in slots 0 and 3: every filter reference goes to slot 0.
    group->effects.Clear(2);
    // Index 3 below names a real filter, which makes this the strict case: the lower slot 0 must
    // still win, for targets 27..52 and for filter tags such as 25 and 40 alike.
    fx(3, BParFX::typeFilter, 3);
    BModTarget& resonance = target(*lfo, 30, 3);
    cutoff.objIdx = 3;
    cutoffAuto.objIdx = 3;
    resonanceAuto.objIdx = 3;
    group->InsertModIdxFX();
    group->InsertAutObjIdxFX();
    EXPECT_EQ(cutoff.objIdx, 0);
    EXPECT_EQ(resonance.objIdx, 0);
    EXPECT_EQ(cutoffAuto.objIdx, 0);
    EXPECT_EQ(resonanceAuto.objIdx, 0);

    // Without any filter the references are left alone.
    group->effects.ClearAll();
    // An index of 5 shows up both kinds of mistake, a reset to 0 and a reset to -1, when no slot
    // of the wanted type exists.
    cutoff.objIdx = 5;
    cutoffAuto.objIdx = 5;
    group->InsertModIdxFX();
    group->InsertAutObjIdxFX();
    EXPECT_EQ(cutoff.objIdx, 5);
    EXPECT_EQ(cutoffAuto.objIdx, 5);
}

// A cross-reference holds entries that belong to the modulator named by xrefModIdx. Merging
// appends them to that owner, copies every field checked below and frees the cross-reference's
// slot.
TEST_F(GroupFixupsTest, CrossReferenceMergesIntoTheNamedModulatorAndRebuildsTemplates) {
    BParInternalMod* owner = intMod(4, kLFO);
    target(*owner, BModTargetBase::targetVolume, -1, 0.5f);
    target(*owner, BModTargetBase::targetPan, -1, 0.25f);
    // Slot 2 lies just behind the owner's two used entries, so it is where the merged entry will
    // land. Giving it a table beforehand shows that the merge copies the values but neither
    // replaces nor drops the storage already there.
    ASSERT_TRUE(owner->targetList.targets[2].CreateTable());
    BModTable* ownTable = owner->targetList.targets[2].table;
    BParInternalMod* xref = intMod(7, BParInternalMod::kindXRef);
    xref->xrefModIdx = 4;
    // The values differ from those of a fresh entry (index 3, a negative intensity, delay 12, a
    // name), so a field left out of the merge would show.
    target(*xref, BModTargetBase::targetPitch, 3, -0.75f).delay = 12;
    xref->targetList.SetTargetName(0, "pitch");

    markTemplates();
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
    // Slot 7 is empty now, so an execution order that still listed it would refer to a modulator
    // that is gone.
    EXPECT_EQ(std::count(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), 7), 0);

    // Nothing left to merge: no rebuild.
    markTemplates();
    EXPECT_FALSE(group->PurgeXRefModulators());
    EXPECT_FALSE(templatesRebuilt());
}

// A merge needs an existing owner other than the cross-reference itself, an index within 0..15 and
// room in the owner's list. If one of these fails, nothing may change: the cross-reference stays,
// the owner's count stays and no rebuild runs.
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
        // With ref 7 no separate owner is made, because the cross-reference created in slot 7
        // below is its own target.
        if (c.ownerEntries >= 0 && c.ref != 7) {
            BParInternalMod* owner = intMod(c.ref, kLFO);
            for (int i = 0; i < c.ownerEntries; ++i)
                target(*owner, BModTargetBase::targetVolume, -1);
        }
        BParInternalMod* xref = intMod(7, BParInternalMod::kindXRef);
        xref->xrefModIdx = c.ref;
        target(*xref, BModTargetBase::targetPitch, -1);
        markTemplates();
        EXPECT_FALSE(group->PurgeXRefModulators());
        EXPECT_EQ(group->intMods.Get(7), xref);
        EXPECT_FALSE(templatesRebuilt());
        // Get is also asked for slots 16 and -1 here and has to answer null: a block returned for
        // them would be compared with an entry count of -1.
        if (BParInternalMod* owner = c.ref != 7 ? group->intMods.Get(c.ref) : nullptr) {
            EXPECT_EQ(owner->targetList.count, c.ownerEntries);
        }
    }
}

// Target 21 is the intensity of another modulator, and its objIdx names that modulator's slot.
// When a step modulator up to version 0x6F drives pitch alone, the entries aimed at its slot
// change sign, in internal and external modulators alike.
TEST_F(GroupFixupsTest, OldStepModulatorOnPitchFlipsTheIntensitiesAimedAtIt) {
    struct Case {
        const char* what;
        std::uint16_t stepVersion;
        bool secondTarget;
        bool flipped;
        bool result;
    };
    // The result and the flip are separate facts. Version 0x70 still returns true, as pitch is the
    // sole target, but leaves the intensities as they are; a second target makes the result false.
    const Case cases[] = {
        {"version 0x6F, pitch alone", 0x6F, false, true, true},
        {"version 0x70", 0x70, false, false, true},
        {"pitch and another target", 0x6F, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both kinds of modulator are rebuilt for each case, since a flip writes into the entries
        // and would otherwise carry over into the next case.
        group->intMods.ClearAll();
        group->extMods.ClearAll();
        BParInternalMod* step = intMod(3, kStep);
        step->stepVersion = c.stepVersion;
        target(*step, BModTargetBase::targetPitch, -1);
        if (c.secondTarget)
            target(*step, BModTargetBase::targetVolume, -1);
        BModTarget& fromLfo = target(*intMod(0, kLFO), 21, 3, 0.8f);
        // Sits in the same LFO as the entry above but aims at slot 5. It must keep 0.6 while its
        // neighbour goes from 0.8 to -0.8, so the slot is compared entry by entry.
        BModTarget& elsewhere = target(*group->intMods.Get(0), 21, 5, 0.6f);
        BModTarget& fromCC = target(*extMod(2), 21, 3, 0.5f);

        EXPECT_EQ(group->AdaptWrongArpModDirection(), c.result);
        const float sign = c.flipped ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(fromLfo.intensity, 0.8f * sign);
        EXPECT_FLOAT_EQ(fromCC.intensity, 0.5f * sign);
        EXPECT_FLOAT_EQ(elsewhere.intensity, 0.6f);
    }
}

TEST_F(GroupFixupsTest, LoFiSampleRateOfTheOldestFormatFollowsTheEngineRate) {
    engine->sampleRate = 44100.0f;
    BParFX* unity = fx(0, BParFX::typeLoFi);
    unity->lofi.downSample = 1.0f;
    BParFX* half = fx(1, BParFX::typeLoFi);
    half->lofi.downSample = 0.5f;
    BParFX* distortion = fx(2, BParFX::typeDistortion);
    distortion->lofi.downSample = 0.5f;

    group->AdaptLoFiDownsampleRatePreV2();
    EXPECT_EQ(unity->lofi.downSample, 1.0f);
    EXPECT_FLOAT_EQ(half->lofi.downSample, 0.5f * 16000.0f / 44100.0f);
    EXPECT_EQ(distortion->lofi.downSample, 0.5f);
}

// A group made straight from the pool has no engine and therefore no sample rate to convert with.
// Both conversions must then return without touching a value or following the null engine pointer.
TEST_F(GroupFixupsTest, RateConversionsWaitForAnEngine) {
    BGroup* loose = BPoolNew<BGroup>();
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(loose->engine, nullptr);
    BParFX* lofi = loose->effects.Create(0);
    lofi->effectType = BParFX::typeLoFi;
    lofi->lofi.downSample = 0.5f;
    BParInternalMod* lfo = loose->intMods.Create(0);
    lfo->kind = kLFO;
    // Version 0x5F and target 93 are the combination that the next test sees rescaled, so here the
    // intensity stays at 2.0 only because there is no engine.
    lfo->version = 0x5F;
    BModTarget& rate = target(*lfo, 93, 0, 2.0f);

    loose->AdaptLoFiDownsampleRatePreV2();
    loose->AdaptFXModIntensities();
    EXPECT_EQ(lofi->lofi.downSample, 0.5f);
    EXPECT_EQ(rate.intensity, 2.0f);
    BPoolDelete(loose);
}

// The expected results fit a scaling by the room that the effect's own setting leaves up to 1:
// drive 0.25 turns an intensity of 1.0 into 0.75, and noise 0.75 turns it into 0.25. Target 86 is
// simply halved, 0.8 to 0.4, and needs no effect slot.
TEST_F(GroupFixupsTest, OldEffectIntensitiesAreRescaled) {
    engine->sampleRate = 48000.0f;
    fx(0, BParFX::typeDistortion)->distortion.drive = 0.25f;
    BParFX* lofi = fx(1, BParFX::typeLoFi);
    lofi->lofi.bits = 0.5f;
    lofi->lofi.downSample = 0.25f;
    lofi->lofi.noiseLevel = 0.75f;

    BParExternalMod* oldCC = extMod(0);
    oldCC->version = 0x8F;
    BModTarget& drive = target(*oldCC, 58, 0, 1.0f);
    BModTarget& notFirst = target(*oldCC, 86, -1, 1.0f);
    BParExternalMod* newCC = extMod(1);
    // Version 0x90 is the first that an external modulator may carry without being rescaled; 0x8F
    // above is the last old one.
    newCC->version = 0x90;
    BModTarget& untouched = target(*newCC, 58, 0, 1.0f);

    BParInternalMod* oldLfo = intMod(0, kLFO);
    oldLfo->version = 0x5F;
    BModTarget& spread = target(*oldLfo, 86, -1, 0.8f);
    BModTarget& bits = target(*oldLfo, 92, 1, 1.0f);
    BModTarget& rate = target(*oldLfo, 93, 1, 2.0f);
    BModTarget& noise = target(*oldLfo, 94, 1, 1.0f);
    // Target 92 belongs to lo-fi, but slot 0 holds the distortion. The type of the block in the
    // slot is checked before its values are used, so the entry keeps 1.0.
    BModTarget& wrongSlot = target(*oldLfo, 92, 0, 1.0f);

    group->AdaptFXModIntensities();
    EXPECT_FLOAT_EQ(drive.intensity, 0.75f);
    EXPECT_FLOAT_EQ(notFirst.intensity, 1.0f) << "only entry 0 of an external modulator";
    EXPECT_FLOAT_EQ(untouched.intensity, 1.0f);
    EXPECT_FLOAT_EQ(spread.intensity, 0.4f);
    EXPECT_FLOAT_EQ(bits.intensity, 0.5f);
    // The lo-fi rate has two factors, the room above 0.25 and the 16000 Hz base: 0.75 x (16000 /
    // 48000) x 2.0 = 0.5.
    EXPECT_FLOAT_EQ(rate.intensity, 0.75f * (16000.0f / 48000.0f) * 2.0f);
    EXPECT_FLOAT_EQ(noise.intensity, 0.25f);
    EXPECT_FLOAT_EQ(wrongSlot.intensity, 1.0f);
}

// Each case sets up the object an entry refers to, then aims a follower in slot 5 at it. The
// follower is checked twice, with the entry alone and with a second one behind it, because
// removing the last entry also frees the modulator.
TEST_F(GroupFixupsTest, EntriesThatNoLongerFitAreRemovedAndEmptyModulatorsFreed) {
    struct Case {
        const char* what;
        std::function<void(GroupFixupsTest&)> setup;
        int id;
        int objIdx;
        bool kept;
    };
    // The setups that call target(..., 2, -1) do so to bring the referenced modulator into use;
    // the third case leaves that out and loses the entry although the envelope type fits. The
    // filter cases sit on either side of the upper bound for target 27: subtype 83 fits, 84
    // doesn't.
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
        group->intMods.ClearAll();
        group->effects.ClearAll();
        c.setup(*this);
        // Created after the setup, so that slots 1, 2 and 7 are free for the object under test and
        // slot 5 is free for the modulator that carries the entry.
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
        // The same block must still be in the slot: entries are removed in place, and a pointer to
        // a modulator that keeps an entry stays valid.
        ASSERT_EQ(group->intMods.Get(5), follower);
        EXPECT_EQ(follower->targetList.count, c.kept ? 2 : 1);
        if (!c.kept) {
            EXPECT_EQ(follower->targetList.targets[0].targetId, BModTargetBase::targetVolume);
            EXPECT_FLOAT_EQ(follower->targetList.targets[0].intensity, 0.3f);
        }
    }
}

// Slot 0 has no effect, so the sole entry goes and the external modulator with it, even though its
// source is set.
TEST_F(GroupFixupsTest, ExternalModulatorLeftWithoutEntriesIsFreed) {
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
    // An object survives if its tag fits what is in the slot it names now. The modulator on/off
    // tag 431 goes although slot 1 holds an LFO in use, and the LFO tag on slot 2 goes because
    // that modulator has no targets. Source tags and tags of other kinds aren't tied to a slot.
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
    // The return value isn't a count of removals: it is 0 here although seven of the twelve
    // objects are dropped.
    EXPECT_EQ(group->PurgeInvalidAutomationObjects(), 0);
    std::vector<int> expected;
    for (const Case& c : cases)
        if (c.kept)
            expected.push_back(c.tag);
    std::vector<int> left;
    for (const BAutomationObject& object : group->automation)
        left.push_back(object.parTag);
    // Comparing whole lists also checks the order: the survivors must keep the sequence 25, 21,
    // 449, 5, 500.
    EXPECT_EQ(left, expected);
}

// After a deletion the capacity is halved for as long as it is at least twice the count, but not
// below 16. Elements behind the deleted one move down, so pointers and references into the array
// don't survive a deletion.
TEST_F(GroupFixupsTest, AutomationArrayGivesMemoryBackInHalvings) {
    BHeapArray<BAutomationObject>& array = group->automation;
    ASSERT_TRUE(array.Reserve(64));
    ASSERT_EQ(array.Capacity(), 64);
    for (int i = 0; i < 10; ++i)
        array.Append()->adress = static_cast<std::uint16_t>(i);

    // DeleteIndex gives 0 on success. Ten elements become nine, and 64 and 32 are both at least
    // 18, so two halvings follow.
    EXPECT_EQ(array.DeleteIndex(0u), 0);
    EXPECT_EQ(array.Count(), 9);
    EXPECT_EQ(array.Capacity(), 16) << "64 -> 32 -> 16, which is below 2 x 9";
    EXPECT_EQ(array.DeleteIndex(4u), 0);
    EXPECT_EQ(array.DeleteIndex(7u), 0);
    EXPECT_EQ(array.Capacity(), 16) << "never below the minimum";
    // Trace of the deletions: index 0 removes value 0, index 4 then removes 5, and index 7 removes
    // 9, the last element. At a count of 7 the halving rule alone would allow 8, but the minimum
    // holds the capacity at 16.
    const std::uint16_t expected[] = {1, 2, 3, 4, 6, 7, 8};
    ASSERT_EQ(array.Count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(array[i].adress, expected[i]);
    // The index equals the count here, the first position that is out of range, and the call
    // reports -1.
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

// Two conditions must hold together: the modulator is in use and the target lies in 103..127. The
// first external modulator has a fitting target but no source, and the LFO is in use but aims at
// 128, one past the range. Target 127 on an active modulator meets both.
TEST_F(GroupFixupsTest, SendLevelTargetsAreFoundInModulatorsInUse) {
    EXPECT_FALSE(group->CheckIfAnyModTargetsAreSendLevel());
    BParExternalMod* idle = extMod(0);
    idle->source = BExternalModSource::none;
    target(*idle, 110, 7);
    target(*intMod(0, kLFO), 128, 7);
    EXPECT_FALSE(group->CheckIfAnyModTargetsAreSendLevel());
    target(*extMod(1), 127, 7);
    EXPECT_TRUE(group->CheckIfAnyModTargetsAreSendLevel());
}

// An object code packs the category from bit 16, the type or kind from bit 8 and the sub-kind in
// the low byte. A modulator is category 1, so mod(2, 0) is 0x10200; an effect is category 4, so
// effect(44) is 0x42C00.
TEST(GroupFixupsTables, TagAndTargetRangeBoundaries) {
    auto mod = [](int kind, int sub) { return (1 << 16) | (kind << 8) | sub; };
    auto effect = [](int type) { return (4 << 16) | (type << 8); };
    struct Case {
        int tag;
        int code;
        bool fits;
    };
    // Most rows come in pairs around a bound, such as 438 fitting an envelope of type 0 and 439
    // not. The sub-kind matters for envelopes: 443 fits type 2 but not type 1. The last two rows
    // use codes that name no object, 0 and -1, which fit nothing.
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
    // Target 170 shows that class and fit are different questions: TargetIsModulator accepts it,
    // yet it fits no modulator, which is why such entries are always purged.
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

// The lookup lists hold pointers into the group's automation array. A command that drops an object
// moves the later ones down, so it has to rebuild the lists as well, or they would point at the
// wrong element.
TEST_F(GroupFixupsTest, GroupCommandsDropStaleAutomationAndRefreshTheLookup) {
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 1, BParFX::typeCompressor, 0, 0), BEngine::kOk);
    BParInternalMod* lfo = intMod(3, kLFO);
    // The LFO needs a target to count as in use; without one, the first command would already drop
    // its automation object.
    target(*lfo, BModTargetBase::targetPitch, -1);
    BAutomationObject& compressor = automation(172, 1);
    compressor.adressMode = BAutomationObject::addrHostPar;
    compressor.adress = 9;
    BAutomationObject& lfoAuto = automation(449, 3);
    lfoAuto.adressMode = BAutomationObject::addrHostPar;
    lfoAuto.adress = 10;
    engine->UpdateAutomationEngine(0);
    BProgramContainer* slot = engine->GetContainer(0);
    ASSERT_EQ(slot->hostAutomationLists[9].size(), 1u);

    // Removing the compressor drops tag 172, and the LFO's object moves from index 1 to 0. The
    // references taken above are stale from here on, so the checks read the array and the lists
    // again.
    ASSERT_EQ(engine->IO_RemoveFXGroup(0, 0, 1, true), BEngine::kOk);
    ASSERT_EQ(group->automation.Count(), 1);
    EXPECT_EQ(group->automation[0].parTag, 449);
    EXPECT_TRUE(slot->hostAutomationLists[9].empty());
    ASSERT_EQ(slot->hostAutomationLists[10].size(), 1u);
    // The pointer itself is compared, not just the list size: an entry still aimed at the old
    // index 1 would pass a size check.
    EXPECT_EQ(slot->hostAutomationLists[10][0], &group->automation[0]);

    ASSERT_EQ(engine->IO_RemoveIntModulator(0, 0, 3), BEngine::kOk);
    EXPECT_EQ(group->automation.Count(), 0);
    EXPECT_TRUE(slot->hostAutomationLists[10].empty());
}

// Uses a MIDI controller address, where the test above uses host parameters, so both kinds of list
// are covered. A reset empties the array, and an entry left in list 7 would point at an object
// that is gone.
TEST_F(GroupFixupsTest, ResetGroupLeavesNoLookupEntryForItsAutomation) {
    target(*intMod(4, kLFO), BModTargetBase::targetPitch, -1);
    BAutomationObject& lfoAuto = automation(449, 4);
    lfoAuto.adressMode = BAutomationObject::addrMidiCtrl;
    lfoAuto.adress = 7;
    engine->UpdateAutomationEngine(0);
    BProgramContainer* slot = engine->GetContainer(0);
    ASSERT_EQ(slot->midiAutomationLists[7].size(), 1u);

    ASSERT_EQ(engine->IO_ResetGroup(0, 0), BEngine::kOk);
    EXPECT_EQ(group->automation.Count(), 0);
    EXPECT_TRUE(slot->midiAutomationLists[7].empty());
}

// Boundary checks of the range tables: the first and last id of every range and the ids just
// outside, against an independent copy of the tables. A shifted or mistyped bound shows here.
namespace {

// Both bounds are inclusive. What `type` means depends on the table: an effect type, a modulator
// kind, or 0 where no single one is required.
struct Range {
    int lo, hi, type;
};

bool within(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Gives the type of the first range that holds the value, or 0 if none does. It is therefore used
// only with tables that have no row of type 0, where the two answers could not be told apart.
template <std::size_t N>
int typeIn(const Range (&table)[N], int value) {
    for (const Range& r : table)
        if (within(value, r.lo, r.hi))
            return r.type;
    return 0;
}

// Gives four ids per range: {25, 63} yields 24, 25, 63 and 64. A range of one id repeats it, as
// {149, 149} yields 148, 149, 149 and 150; the repeat costs one more check and changes no result.
template <std::size_t N>
std::vector<int> edgesOf(const Range (&table)[N]) {
    std::vector<int> ids;
    for (const Range& r : table)
        for (int id : {r.lo - 1, r.lo, r.hi, r.hi + 1})
            ids.push_back(id);
    return ids;
}

// Effect parameter tags and the effect type that owns them.
constexpr Range kEffectTagOwners[] = {
    {25, 63, 8},    {66, 67, 5},    {70, 71, 11},   {74, 78, 13},   {81, 86, 14},   {89, 92, 15},
    {95, 100, 16},  {103, 110, 17}, {113, 119, 18}, {122, 129, 19}, {132, 138, 20}, {141, 146, 21},
    {149, 149, 22}, {152, 155, 23}, {158, 161, 9},  {164, 165, 10}, {168, 168, 7},  {171, 174, 2},
    {177, 179, 24}, {182, 184, 25}, {187, 193, 26}, {196, 205, 27}, {208, 213, 28}, {216, 217, 3},
    {220, 226, 6},  {229, 231, 33}, {234, 242, 29}, {245, 254, 30}, {257, 263, 31}, {266, 272, 34},
    {275, 284, 32}, {287, 321, 12}, {333, 335, 39}, {338, 342, 38}, {345, 348, 37}, {351, 352, 46},
    {355, 359, 40}, {362, 370, 41}, {373, 386, 43}, {389, 393, 42}, {396, 399, 44}, {402, 408, 45},
};
// Tags of every effect.
constexpr Range kAnyEffectTags[] = {{20, 22, 0}, {326, 330, 0}};

// Modulator parameter tags (type: the kind they need, 0 for any kind).
constexpr Range kModulatorTags[] = {{433, 438, 2}, {441, 443, 2}, {446, 446, 5}, {449, 455, 1},
                                    {458, 461, 4}, {464, 465, 0}, {469, 469, 0}, {431, 431, 0},
                                    {466, 468, 0}};

// Spelled out as conditions because the envelope tags depend on the sub-kind too, which the table
// above can't express. The table only supplies the ids to try.
bool modulatorTagFits(int tag, int kind, int sub) {
    if (within(tag, 433, 438))
        return kind == 2 && sub == 0;
    if (within(tag, 441, 443))
        return kind == 2 && sub == 2;
    if (tag == 446)
        return kind == 5;
    if (within(tag, 449, 455))
        return kind == 1;
    if (within(tag, 458, 461))
        return kind == 4;
    // These three fit a modulator of any kind. The on/off tag 431 and 466..468 end here too and
    // fit none, although they are listed in the table so that their edges get tried.
    return tag == 464 || tag == 465 || tag == 469;
}

// Modulation targets of an effect: the effect type and the filter subtypes they need.
struct EffectTarget {
    // The filter bounds are inclusive and count only for type 8; the rows of other types carry 0,
    // 0, which is never read.
    int lo, hi, type, filterLo, filterHi;
};
constexpr EffectTarget kEffectTargets[] = {
    {27, 28, 8, 2, 83},   {34, 36, 8, 86, 88}, {37, 39, 8, 87, 88}, {40, 42, 8, 88, 88}, {45, 47, 8, 19, 19},
    {50, 51, 8, 82, 82},  {55, 55, 22, 0, 0},  {58, 58, 11, 0, 0},  {61, 62, 5, 0, 0},   {65, 66, 13, 0, 0},
    {69, 78, 27, 0, 0},   {81, 83, 24, 0, 0},  {86, 86, 10, 0, 0},  {89, 89, 7, 0, 0},   {92, 94, 9, 0, 0},
    {97, 100, 6, 0, 0},   {103, 127, 12, 0, 0},
};

// The ranges don't overlap, so the first one that holds the id decides. Id 35 fits a filter of
// subtype 86, but id 38 needs at least 87 and id 41 needs exactly 88.
bool effectTargetFits(int id, int type, int filter) {
    for (const EffectTarget& r : kEffectTargets)
        if (within(id, r.lo, r.hi))
            return type == r.type && (type != 8 || within(filter, r.filterLo, r.filterHi));
    return false;
}

// Modulation targets of a modulator (type: kind needed; the envelope type follows from the id).
constexpr Range kModulatorTargets[] = {{21, 21, 0}, {22, 22, 0}, {23, 23, 1},   {131, 162, 3}, {174, 177, 2},
                                       {179, 179, 2}, {181, 182, 2}, {184, 184, 2}, {186, 193, 2}, {196, 203, 2},
                                       {170, 170, 0}, {204, 204, 0}};

bool modulatorTargetFits(int id, int kind, int waveform, int envType) {
    if (id == 21)
        return true;
    if (id == 22)
        return kind == 1 || kind == 3;
    // Waveforms are told apart for this id alone; the other LFO targets accept any of them.
    if (id == 23)
        return kind == 1 && (waveform == 1 || waveform == 5 || waveform == 6);
    if (within(id, 131, 162))
        return kind == 3;
    if (within(id, 174, 177) || id == 179)
        return kind == 2 && envType == 0;
    if (id == 181 || id == 182 || id == 184)
        return kind == 2 && envType == 2;
    if (within(id, 186, 193) || within(id, 196, 203))
        return kind == 2 && envType == 1;
    // Targets 170 and 204 arrive here with the ids in the gaps: they belong to the modulator class
    // but fit no kind.
    return false;
}

// Targets whose object index older files left to be found by effect type, and the group
// automation tags of the same kind.
constexpr Range kTargetsByType[] = {{27, 52, 8}, {55, 55, 22}, {58, 58, 11},  {65, 66, 13}, {69, 78, 27},
                                    {86, 86, 10}, {89, 89, 7},  {92, 94, 9},   {97, 100, 6}};
// Narrower than the list of tag owners above: the tags 66..67 of type 5 and the effect tags from
// 208 on are absent, so references with those tags keep the index they were stored with.
constexpr Range kGroupTagsByType[] = {
    {25, 63, 8},    {70, 71, 11},   {74, 78, 13},   {81, 86, 14},   {89, 92, 15},   {95, 100, 16},
    {103, 110, 17}, {113, 119, 18}, {122, 129, 19}, {132, 138, 20}, {141, 146, 21}, {149, 149, 22},
    {152, 155, 23}, {158, 161, 9},  {164, 165, 10}, {168, 168, 7},  {171, 174, 2},  {177, 179, 24},
    {182, 184, 25}, {187, 193, 26}, {196, 205, 27},
};

} // namespace

TEST(GroupFixupsTables, EffectTagsFitTheTypeOfTheirRangeOnly) {
    const std::vector<int> types = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37, 38, 39, 40, 41, 42, 43, 44,
                                    45, 46};
    std::vector<int> tags = edgesOf(kEffectTagOwners);
    for (int tag : edgesOf(kAnyEffectTags))
        tags.push_back(tag);
    // Each edge tag is tried with every listed type, not just its owner, so a range assigned to
    // the wrong effect fails as surely as a shifted bound.
    for (int tag : tags) {
        const bool anyEffect = within(tag, 20, 22) || within(tag, 326, 330);
        for (int type : types) {
            // The subtype is never consulted.
            const int code = (4 << 16) | (type << 8) | 0x55;
            // A tag without an owner gives 0 from typeIn. As 0 isn't among the types tried, such a
            // tag is expected to fit nowhere.
            const bool expected = anyEffect || typeIn(kEffectTagOwners, tag) == type;
            EXPECT_EQ(BParProperties::ParTagMatchesObject(static_cast<BParTag>(tag), code), expected)
                << "tag " << tag << " effect type " << type;
        }
    }
}

TEST(GroupFixupsTables, ModulatorSourceAndOtherTagsFitTheirCategories) {
    for (int tag : edgesOf(kModulatorTags))
        for (int kind = 1; kind <= 6; ++kind)
            for (int sub : {0, 1, 2}) {
                const int code = (1 << 16) | (kind << 8) | sub;
                EXPECT_EQ(BParProperties::ParTagMatchesObject(static_cast<BParTag>(tag), code),
                          modulatorTagFits(tag, kind, sub))
                    << "tag " << tag << " kind " << kind << " sub-kind " << sub;
                // Modulator tags never fit another category.
                EXPECT_FALSE(BParProperties::ParTagMatchesObject(static_cast<BParTag>(tag), (4 << 16) | (kind << 8)))
                    << "tag " << tag;
            }
    // Picks the ids around the source range 2..16 and around tag 469, the one tag here that also
    // fits category 2.
    for (int tag : {1, 2, 16, 17, 468, 469, 470}) {
        EXPECT_EQ(BParProperties::ParTagMatchesObject(static_cast<BParTag>(tag), (3 << 16) | (7 << 8) | 1),
                  within(tag, 2, 16))
            << "source tag " << tag;
        EXPECT_EQ(BParProperties::ParTagMatchesObject(static_cast<BParTag>(tag), 2 << 16), tag == 469)
            << "category 2, tag " << tag;
        // None of these codes belongs to a known category. The last one carries effect type 8
        // under category 0x7F, so a check that looked at the type byte alone would be caught.
        for (int code : {-1, 0, 5 << 16, (0x7F << 16) | (8 << 8)})
            EXPECT_FALSE(BParProperties::ParTagMatchesObject(static_cast<BParTag>(tag), code))
                << "tag " << tag << " code " << std::hex << code;
    }
}

TEST(GroupFixupsTables, EffectTargetsFitTheirEffectAndFilterSubtype) {
    struct Block {
        int type, filter;
    };
    std::vector<Block> blocks;
    // The values sit on and next to the subtype bounds of the target table: 2 and 83, 19, 82, and
    // 86 to 88.
    for (int filter : {0, 1, 2, 18, 19, 20, 81, 82, 83, 84, 85, 86, 87, 88, 89})
        blocks.push_back({8, filter});
    // Types 0, 2 and 44 own no target. All get subtype 19, which a filter needs for ids 45..47, so
    // accepting an id on the subtype without checking the type would show.
    for (int type : {0, 2, 5, 6, 7, 9, 10, 11, 12, 13, 22, 24, 27, 44})
        blocks.push_back({type, 19});
    std::vector<int> ids;
    for (const EffectTarget& r : kEffectTargets)
        for (int id : {r.lo - 1, r.lo, r.hi, r.hi + 1})
            ids.push_back(id);
    // Adds the edges of the effect class. Ids 26 and 128 count as effect targets in
    // TargetIsEffect, but no effect accepts them.
    ids.insert(ids.end(), {25, 26, 128, 129});
    BParFX block;
    for (const Block& b : blocks) {
        block.effectType = b.type;
        block.filterType = b.filter;
        for (int id : ids)
            EXPECT_EQ(block.ModTargetsFits(id), effectTargetFits(id, b.type, b.filter))
                << "id " << id << " type " << b.type << " filter " << b.filter;
    }
}

TEST(GroupFixupsTables, ModulatorTargetsFitTheirKindAndShape) {
    std::vector<int> ids = edgesOf(kModulatorTargets);
    BParInternalMod block;
    for (int kind = 0; kind <= 6; ++kind)
        for (int shape = 0; shape <= 7; ++shape) {
            // Waveform and envelope type are set to the same number, so one loop covers both. Only
            // the field that goes with the kind may count: shape 1 opens target 23 for an LFO and
            // 186..193 for an envelope.
            block.kind = kind;
            block.lfoWaveform = shape;
            block.envType = shape;
            for (int id : ids)
                EXPECT_EQ(block.ModTargetsFits(id), modulatorTargetFits(id, kind, shape, shape))
                    << "id " << id << " kind " << kind << " waveform/envelope type " << shape;
        }
}

// Sweeps the ids from below zero to past the last range, gaps included. The classes aren't
// exclusive: 166 is both a source and a one-shot target, and 174 both a modulator and a one-shot
// target.
TEST(GroupFixupsTables, TargetClassesCoverTheirRanges) {
    for (int id = -1; id <= 260; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(BModTargetBase::TargetIsEffect(id), within(id, 26, 128));
        EXPECT_EQ(BModTargetBase::TargetIsSendLevel(id), within(id, 103, 127));
        // Wider than what a modulator accepts: 173 and 178, for example, are in the class but fit
        // no kind. The gaps at 163..169 and 171..172 are outside it.
        const bool modulator = within(id, 21, 23) || within(id, 131, 162) || id == 170 || within(id, 173, 204);
        EXPECT_EQ(BModTargetBase::TargetIsModulator(id), modulator);
        EXPECT_EQ(BModTargetBase::TargetIsAmp(id), id == 2 || id == 3);
        EXPECT_EQ(BModTargetBase::TargetIsSource(id), within(id, 6, 18) || id == 166 || id == 167);
        EXPECT_EQ(BModTargetBase::TargetIsOneShot(id), within(id, 165, 224));
        // An object index goes with modulator and effect targets alone; volume, pan and pitch have
        // no slot to name.
        EXPECT_EQ(BModTargetBase::TargetHasObjIdx(id), modulator || within(id, 26, 128));
    }
}

TEST_F(GroupFixupsTest, ReferencesByTypeCoverTheEdgesOfEveryRange) {
    // One effect of the wanted type in slot 5; a reference that belongs to another type or to
    // none keeps its index 0.
    for (const Range& r : kTargetsByType) {
        SCOPED_TRACE(::testing::Message() << "targets " << r.lo << ".." << r.hi);
        group->effects.ClearAll();
        group->intMods.ClearAll();
        // Slot 5 differs from the starting index 0 of each reference, so a rewritten index can't
        // be confused with an untouched one.
        fx(5, r.type);
        BParInternalMod* lfo = intMod(0, kLFO);
        for (int id : {r.lo - 1, r.lo, r.hi, r.hi + 1})
            target(*lfo, id, 0);
        group->InsertModIdxFX();
        for (int b = 0; b < lfo->targetList.count; ++b) {
            const BModTarget& entry = lfo->targetList.targets[b];
            // For the filter range 27..52 the ids tried are 26, 27, 52 and 53: the middle two must
            // move to 5 and the outer two must stay at 0.
            EXPECT_EQ(entry.objIdx, typeIn(kTargetsByType, entry.targetId) == r.type ? 5 : 0) << "id " << entry.targetId;
        }
    }
    for (const Range& r : kGroupTagsByType) {
        SCOPED_TRACE(::testing::Message() << "tags " << r.lo << ".." << r.hi);
        group->effects.ClearAll();
        group->automation.Clear();
        fx(5, r.type);
        for (int tag : {r.lo - 1, r.lo, r.hi, r.hi + 1})
            automation(tag, 0);
        group->InsertAutObjIdxFX();
        for (const BAutomationObject& object : group->automation)
            EXPECT_EQ(object.objIdx, typeIn(kGroupTagsByType, object.parTag) == r.type ? 5 : 0) << "tag " << object.parTag;
    }
}
