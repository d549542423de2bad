/*
 * Exercises modulation target lists, single targets, and the internal and external modulators that
 * hold such lists: how they are reset, copied, counted as in use and named. A target can own a
 * table or a curve taken from the global pool, so the fixture sets that pool up first, and two
 * tests compare its byte count around a scope to catch leaks. The modulator tests fill a target
 * list and then query the modulator. Asking for a default name changes state, clearing a flag and
 * rewriting the list's mask, so the order of calls in those tests matters.
 */
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Support/BPoolNew.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../MultiTestPool.h"

namespace {

class ModBlockTest : public ::testing::Test {
protected:
    // googletest runs this once, before the first test of the suite. The pool has to exist by
    // then, because the tests dereference BPoolMem::globalPoolMem and create tables, curves and
    // modulators.
    static void SetUpTestSuite() {
        tessora::test::EnsureGlobalPool();
    }
};

TEST_F(ModBlockTest, ResetGivesDefaultEntriesNamedNone) {
    BParModTargetList list;
    EXPECT_STREQ(list.GetTargetName(0), "");
    list.count = 3;
    // Row 1 gets an id and a table so that the reset has something to clear. The loop then visits
    // every row, because setting the count to 0 alone would leave stale data behind.
    list.targets[1].targetId = 27;
    ASSERT_TRUE(list.targets[1].CreateTable());
    list.ResetParameters();
    EXPECT_EQ(list.count, 0);
    for (int i = 0; i < BParModTargetList::kNumTargets; ++i) {
        EXPECT_EQ(list.targets[i].targetId, 0);
        EXPECT_EQ(list.targets[i].objIdx, -1);
        EXPECT_EQ(list.targets[i].table, nullptr);
        EXPECT_STREQ(list.GetTargetName(i), "<none>");
    }
    // Valid rows are 0 to 15: index 16 gives a null target and index -1 makes the setter return
    // false.
    EXPECT_EQ(list.GetTarget(16), nullptr);
    EXPECT_FALSE(list.SetTargetName(-1, "x"));
}

// Entries own their transformations: a clone must not share (and later double-free) them.
TEST_F(ModBlockTest, CloneCopiesTransformationsWithoutSharing) {
    // Read before the inner scope opens and compared after it closes, so both lists are already
    // destroyed. A table that neither list gave back would leave the count higher.
    const auto before = BPoolMem::globalPoolMem->GetBytesInUse();
    {
        BParModTargetList a;
        a.count = 1;
        a.targets[0].targetId = 2;
        ASSERT_TRUE(a.targets[0].CreateTable());
        a.targets[0].table->Set(5, 0.75f);
        a.targets[0].tableMode = true;
        a.SetTargetName(0, "volume");

        BParModTargetList b(a);
        ASSERT_NE(b.targets[0].table, nullptr);
        EXPECT_NE(b.targets[0].table, a.targets[0].table);
        EXPECT_TRUE(b.targets[0].table->IsSet(5));
        EXPECT_FLOAT_EQ(b.targets[0].table->steps[5], 0.75f);
        EXPECT_TRUE(b.targets[0].tableMode);
        EXPECT_STREQ(b.GetTargetName(0), "volume");

        // Changing the original afterwards shows the copy is deep: step 5 of a goes to 0.1 while
        // step 5 of b stays at 0.75.
        a.targets[0].table->Set(5, 0.1f);
        EXPECT_FLOAT_EQ(b.targets[0].table->steps[5], 0.75f);
    }
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
}

// A target's own reset and clone: every field to its default or to the other's, the
// transformation objects staying (clone) or going (reset) with the target itself.
TEST_F(ModBlockTest, TargetResetAndCloneLeaveTransformationsToTheirOwner) {
    const auto before = BPoolMem::globalPoolMem->GetBytesInUse();
    {
        // The numeric fields and flags get values unlike their defaults, for example objIdx 3
        // instead of -1 and intensity 0.25 instead of 1, so a field that Clone skipped would be
        // noticed.
        BModTarget withCurve;
        withCurve.targetId = 22;
        withCurve.objIdx = 3;
        withCurve.flags = 0x12;
        withCurve.delay = -40;
        withCurve.intensity = 0.25f;
        withCurve.slotIdx = 7;
        withCurve.assignFlag = true;
        withCurve.changed = true;
        withCurve.customScriptIdx = 2;
        ASSERT_TRUE(withCurve.InitializeCurve());

        BModTarget copy;
        // The copy owns a table before the clone, and its address is kept for comparison. If Clone
        // overwrote the pointer, this table would leak; if it took over the curve pointer, two
        // targets would own one curve.
        ASSERT_TRUE(copy.InitializeTable());
        BModTable* ownTable = copy.table;
        copy.Clone(withCurve);
        EXPECT_EQ(copy.targetId, 22);
        EXPECT_EQ(copy.objIdx, 3);
        EXPECT_EQ(copy.flags, 0x12);
        EXPECT_EQ(copy.delay, -40);
        EXPECT_EQ(copy.intensity, 0.25f);
        EXPECT_EQ(copy.slotIdx, 7);
        EXPECT_TRUE(copy.assignFlag);
        EXPECT_TRUE(copy.changed);
        EXPECT_EQ(copy.customScriptIdx, 2);
        EXPECT_FALSE(copy.tableMode) << "the mode comes along";
        EXPECT_EQ(copy.table, ownTable) << "the objects do not";
        EXPECT_EQ(copy.curve, nullptr);
        // The cloned mode is not table mode and the copy has no curve, so no transformation counts
        // as created even though its table still exists.
        EXPECT_FALSE(copy.TransformationCreated());

        copy.ResetParameters();
        const BModTarget fresh;
        EXPECT_EQ(copy.targetId, 0);
        EXPECT_EQ(copy.objIdx, -1);
        EXPECT_EQ(copy.flags, 0);
        EXPECT_EQ(copy.delay, 0);
        EXPECT_EQ(copy.intensity, 1.0f);
        EXPECT_EQ(copy.slotIdx, -1);
        EXPECT_FALSE(copy.assignFlag);
        EXPECT_FALSE(copy.changed);
        EXPECT_EQ(copy.customScriptIdx, -1);
        EXPECT_EQ(fresh.customScriptIdx, -1);
        EXPECT_EQ(copy.table, nullptr);
        EXPECT_FALSE(copy.tableMode);
    }
    // The scope has ended here, so the balance also covers the curve of withCurve, which has to be
    // given back when that target is destroyed.
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before) << "reset deleted the table";
}

// Removing a row moves the parameters of the later rows down by one but leaves tables and curves
// where they are. With ids 10, 11 and 12, removing row 0 gives 11, 12 and a cleared row 2, and the
// count drops from 3 to 2.
TEST_F(ModBlockTest, RemoveEntryKeepsTransformationsInTheirSlots) {
    BParModTargetList list;
    list.count = 3;
    for (int i = 0; i < 3; ++i) {
        list.targets[i].targetId = 10 + i;
        // The intensities are 0.1, 0.2 and 0.3, so finding 0.3 in row 1 afterwards shows that a
        // row's other values move together with its id.
        list.targets[i].intensity = 0.1f * (i + 1);
    }
    ASSERT_TRUE(list.targets[1].CreateCurve());
    BModCurve* curveOfSlot1 = list.targets[1].curve;

    ASSERT_TRUE(list.RemoveEntry(0));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.targets[0].targetId, 11);
    EXPECT_EQ(list.targets[1].targetId, 12);
    EXPECT_FLOAT_EQ(list.targets[1].intensity, 0.3f);
    // The curve was created while row 1 held id 11 and now sits beside id 12. Code that removes
    // rows must not assume that a transformation follows its target.
    EXPECT_EQ(list.targets[1].curve, curveOfSlot1);
    EXPECT_EQ(list.targets[2].targetId, 0);

    EXPECT_FALSE(list.RemoveEntry(2)); // beyond the count
    EXPECT_FALSE(list.RemoveEntry(-1));
}

TEST_F(ModBlockTest, InternalModulatorInUseAndFits) {
    // This is a raw pointer into the pool, released only by BPoolDelete at the end. After the null
    // check the test uses EXPECT alone, which carries on after a failure, so that call is still
    // reached.
    BParInternalMod* mod = BPoolNew<BParInternalMod>();
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->kind, BParInternalMod::kindNone);
    EXPECT_EQ(mod->classId, -1);
    EXPECT_STREQ(mod->GetName(), "<none>");
    EXPECT_FLOAT_EQ(mod->lfoFrequency, 1.0f);

    mod->kind = BParInternalMod::kindLFO;
    EXPECT_FALSE(mod->IsInUse()); // no target yet
    // Being in use takes a kind and a non-zero target id in a row below the count. Row 2 qualifies
    // with a count of 3, which covers rows 0 to 2, but not with a count of 2.
    mod->targetList.count = 3;
    mod->targetList.targets[2].targetId = 27;
    EXPECT_TRUE(mod->IsInUse());
    mod->targetList.count = 2; // the target lies beyond the count
    EXPECT_FALSE(mod->IsInUse());

    // Whether an id fits can depend on more than the kind. Id 22 fits kinds 1 and 3 but not 2; id
    // 23 on kind 1 fits waveform 5 but not 2; id 175 on kind 2 fits envelope type 0 but not 2.
    struct Case {
        int kind, wave, env, id;
        bool fits;
    } cases[] = {
        {1, 0, 0, 21, true},  {1, 0, 0, 22, true},  {3, 0, 0, 22, true},  {2, 0, 0, 22, false},
        {1, 5, 0, 23, true},  {1, 2, 0, 23, false}, {3, 0, 0, 140, true}, {2, 0, 0, 175, true},
        {2, 0, 2, 175, false}, {2, 0, 2, 184, true}, {2, 0, 1, 196, true}, {2, 0, 1, 170, false},
        {2, 0, 1, 204, false},
    };
    for (const auto& c : cases) {
        // One object serves all rows, so kind, waveform and envelope type are all set on each
        // pass; a value left over from an earlier row could change the answer.
        mod->kind = c.kind;
        mod->lfoWaveform = c.wave;
        mod->envType = c.env;
        EXPECT_EQ(mod->ModTargetsFits(c.id), c.fits) << c.kind << "/" << c.wave << "/" << c.env << " id " << c.id;
    }
    BPoolDelete(mod);
}

TEST_F(ModBlockTest, ExternalModulatorResetAndInUse) {
    BParExternalMod mod;
    EXPECT_EQ(mod.kind, BParExternalMod::kindExternal);
    EXPECT_EQ(mod.source, BExternalModSource::none);
    EXPECT_EQ(mod.version, 0x101);
    EXPECT_EQ(mod.classId, -1);
    EXPECT_STREQ(mod.GetName(), "<none>");

    mod.targetList.count = 1;
    mod.targetList.targets[0].targetId = 2;
    EXPECT_FALSE(mod.IsInUse()); // an external source without a source
    mod.source = BExternalModSource::midiController;
    EXPECT_TRUE(mod.IsInUse());
    // With the source back at none, the next check shows that a zone envelope needs only a target
    // to be in use.
    mod.source = BExternalModSource::none;
    mod.kind = BParExternalMod::kindZoneEnvelope;
    EXPECT_TRUE(mod.IsInUse());

    BParExternalMod copy(mod);
    EXPECT_EQ(copy.kind, BParExternalMod::kindZoneEnvelope);
    EXPECT_EQ(copy.targetList.targets[0].targetId, 2);
    // Here the reset also returns the kind to kindExternal, whereas the internal modulator keeps
    // its kind through a reset.
    mod.ResetParameters();
    EXPECT_EQ(mod.targetList.count, 0);
    EXPECT_EQ(mod.kind, BParExternalMod::kindExternal);
}

// A clone takes at most 16 rows and never fewer than none; the auto-name mask is the list's own.
TEST_F(ModBlockTest, CloneClampsTheTargetCount) {
    // A count of 20 claims more rows than the 16 a list has, and -3 is below the range. Clamping
    // during the copy keeps later loops over the clone's count inside the array.
    const struct {
        int count;
        int cloned;
    } rows[] = {{20, 16}, {16, 16}, {5, 5}, {0, 0}, {-3, 0}};
    for (const auto& row : rows) {
        BParModTargetList source;
        source.count = row.count;
        source.autoNameMask = 0x0001;
        BParModTargetList list;
        list.autoNameMask = 0x00F0;
        list.Clone(source);
        EXPECT_EQ(list.count, row.cloned) << row.count;
        EXPECT_EQ(list.autoNameMask, 0x00F0) << row.count;
    }
}

// After a reset every source struct holds its defaults; the kind is the creator's.
TEST_F(ModBlockTest, InternalModulatorResetGivesTheDefaultsOfEveryKind) {
    BParInternalMod mod;
    // The kind is step, yet LFO, envelope and arp values are changed as well: the reset has to
    // restore each struct whatever kind is selected.
    mod.kind = BParInternalMod::kindStep;
    mod.bypass = true;
    mod.retrigger = false;
    mod.nameIsGenerated = false;
    mod.routersOpen = true;
    mod.classId = 7;
    mod.SetName("mine");
    mod.lfo.waveform = BParLFO::triangle;
    mod.lfo.frequency = 9.0f;
    mod.env.envType = BParEnv::dbd;
    mod.env.envQZ7.stages[5].level = 0.4f;
    mod.arp.steps[3] = 0.9f;
    mod.arp.numSteps = 3;
    mod.version = 0x60;
    mod.ResetParameters();

    EXPECT_EQ(mod.kind, BParInternalMod::kindStep);
    EXPECT_FALSE(mod.bypass);
    EXPECT_TRUE(mod.retrigger);
    EXPECT_TRUE(mod.nameIsGenerated);
    EXPECT_FALSE(mod.routersOpen);
    EXPECT_EQ(mod.classId, -1);
    EXPECT_STREQ(mod.GetName(), "<none>");
    EXPECT_EQ(mod.version, 0x81);

    const BParLFO& lfo = mod.lfo;
    EXPECT_EQ(lfo.waveform, BParLFO::sine);
    EXPECT_FLOAT_EQ(lfo.frequency, 1.0f);
    EXPECT_FLOAT_EQ(lfo.pulseWidth, 0.5f);
    EXPECT_FLOAT_EQ(lfo.delay, 0.0f);
    EXPECT_FLOAT_EQ(lfo.startPhase, 0.0f);
    EXPECT_TRUE(lfo.normalizeMultiLFO);
    for (float level : lfo.levels)
        EXPECT_FLOAT_EQ(level, 0.0f);
    EXPECT_EQ(lfo.version, 0x72);
    // Waveform and frequency can be read from the modulator as well as from its lfo struct, and
    // both readings must give the default after a reset.
    EXPECT_EQ(mod.lfoWaveform, BParLFO::sine);
    EXPECT_FLOAT_EQ(mod.lfoFrequency, 1.0f);

    EXPECT_EQ(mod.env.envType, BParEnv::ahdsr);
    EXPECT_EQ(mod.env.version, 0x90);
    const BParEnv_AHDSR& ahdsr = mod.env.envAHDSR;
    EXPECT_FLOAT_EQ(ahdsr.sustain, 0.25f);
    EXPECT_FLOAT_EQ(ahdsr.attack, 1.0f);
    EXPECT_FLOAT_EQ(ahdsr.hold, 0.0f);
    EXPECT_FLOAT_EQ(ahdsr.decay, 750.0f);
    EXPECT_FLOAT_EQ(ahdsr.release, 1050.0f);
    EXPECT_FLOAT_EQ(ahdsr.atkCurve, -0.332f);
    EXPECT_FALSE(ahdsr.noteOffLessMode);

    const BParEnv_QZ7& flex = mod.env.envQZ7;
    const float levels[] = {1.0f, 0.3f, 0.0f}, times[] = {250.0f, 800.0f, 1250.0f}, slopes[] = {0.125f, 0.9f, 0.7f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(flex.stages[i].level, levels[i]);
        EXPECT_FLOAT_EQ(flex.stages[i].time, times[i]);
        EXPECT_FLOAT_EQ(flex.stages[i].slope, slopes[i]);
    }
    EXPECT_FLOAT_EQ(flex.stages[5].level, 0.4f); // stages above the third keep their values
    EXPECT_EQ(flex.loopStart, 0);
    EXPECT_EQ(flex.loopEnd, 1);
    EXPECT_EQ(flex.releaseEnd, 2);
    EXPECT_FALSE(flex.noteGrid.synchronised);

    EXPECT_FLOAT_EQ(mod.env.envDBD.breakLevel, -1.0f);
    EXPECT_FLOAT_EQ(mod.env.envDBD.decay1, 250.0f);
    EXPECT_FLOAT_EQ(mod.env.envDBD.decay2, 750.0f);

    const BParArp& arp = mod.arp;
    EXPECT_EQ(arp.type, BParArp::type32Step);
    EXPECT_EQ(arp.numSteps, 16);
    // The eight values repeat over the whole step array. Step 3, set to 0.9 above, returns to 0.0,
    // and step 10 takes pattern[2], which is 0.5.
    const float pattern[] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};
    for (int i = 0; i < BParArp::kMaxSteps; ++i)
        EXPECT_FLOAT_EQ(arp.steps[i], pattern[i % 8]) << i;
    EXPECT_FLOAT_EQ(arp.frequency, 1.0f);
    EXPECT_FALSE(arp.singleTrigger);
    EXPECT_FALSE(arp.snapTo12);
    EXPECT_EQ(arp.version, 0x81);

    EXPECT_FLOAT_EQ(mod.envF.attack, 25.0f);
    EXPECT_FLOAT_EQ(mod.envF.release, 750.0f);
    EXPECT_FLOAT_EQ(mod.envF.gainBoost, 0.0f);
    EXPECT_FLOAT_EQ(mod.envF.adaption, -12.0f);
    EXPECT_EQ(mod.envF.version, 0x60);

    EXPECT_EQ(mod.glide.type, BParGlide::speed);
    EXPECT_FLOAT_EQ(mod.glide.coef, 250.0f);
    EXPECT_EQ(mod.glide.version, 0x51);
}

TEST_F(ModBlockTest, GeneratedNameOfEveryKind) {
    const struct {
        int kind;
        int subtype;
        const char* name;
    } rows[] = {
        {1, 0, "LFO_SINE"},    {1, 1, "LFO_RECT"},  {1, 6, "LFO_MULTI D"}, {2, 0, "ENV_AHDSR"}, {2, 1, "ENV_FLEX"},
        {3, 0, "STEP"},        {4, 0, "ENV FLW"},   {5, 1, "GLIDE"},       {6, 0, ""},          {0, 0, ""},
    };
    for (const auto& row : rows) {
        BParInternalMod mod;
        mod.kind = row.kind;
        // The subtype goes into the selectors of all kinds at once, so a row need not say which
        // one its kind reads.
        mod.lfoWaveform = mod.envType = mod.stepKind = mod.glideKind = row.subtype;
        EXPECT_EQ(mod.GetDefaultName().name, row.name) << row.kind << "/" << row.subtype;
        // Asking for the name clears the flag even when the result is empty, as for kinds 0 and 6.
        EXPECT_FALSE(mod.nameIsGenerated);
    }
}

// Serves as the description source handed to GetDefaultName. It returns null for an id without
// text, and the text for id 27 contains both a tab and a space to exercise the handling of
// separators.
const char* Describe(int targetId) {
    switch (targetId) {
    case 2: return "Volume";
    case 27: return "Filter\tCutoff freq";
    default: return nullptr;
    }
}

TEST_F(ModBlockTest, GeneratedTargetNames) {
    BParInternalMod mod;
    mod.kind = BParInternalMod::kindLFO;
    mod.SetName("Wobble");
    BParModTargetList& list = mod.targetList;
    list.count = 3;
    list.targets[0].targetId = 27;
    list.targets[1].targetId = 2;
    list.targets[2].targetId = 99; // no description
    list.SetTargetName(1, "kept");
    list.SetTargetName(4, "stored above");
    // Clears bits 1 and 4, giving 0xFFED. A set bit n lets the name of row n be generated while
    // the row is in use; a cleared bit keeps the stored name.
    list.autoNameMask = static_cast<std::uint16_t>(0xFFFF & ~0x0002 & ~0x0010);

    const auto first = mod.GetDefaultName(&Describe);
    EXPECT_EQ(first.name, "LFO_SINE");
    // The modulator part and the upper-case description are joined by an underscore, and the tab
    // and the space inside the description become underscores too.
    EXPECT_EQ(first.targets[0], "LFO_SINE_FILTER_CUTOFF_FREQ");
    EXPECT_EQ(first.targets[1], "kept"); // its name is not generated
    // Describe returns null for id 99, so the row gets the modulator part without a trailing
    // underscore.
    EXPECT_EQ(first.targets[2], "LFO_SINE");
    // Row 3 lies beyond the count of 3, so its stored name comes back although its mask bit is
    // set.
    EXPECT_EQ(first.targets[3], "<none>");
    EXPECT_EQ(first.targets[4], "stored above");
    // Rows in use are named now; the rows above wait to be generated.
    EXPECT_EQ(list.autoNameMask, 0xFFF8);

    // The second call finds the flag cleared: the stored modulator name, and rows in use keep theirs.
    const auto second = mod.GetDefaultName(&Describe);
    EXPECT_EQ(second.name, "Wobble");
    EXPECT_EQ(second.targets[0], "<none>");
    EXPECT_EQ(second.targets[1], "kept");

    // Without a description source a generated row is the modulator name alone.
    list.autoNameMask = 0xFFFF;
    EXPECT_EQ(mod.GetDefaultName().targets[0], "Wobble");
}

TEST_F(ModBlockTest, ExternalDefaultNames) {
    // A name is a short form of the source, an underscore and the target's description. Source 5
    // has no short form but the underscore stays, giving "_VOLUME"; id 99 has no description, so
    // "CC" stands alone; a zone envelope gets no name at all.
    const struct {
        int kind;
        int source;
        int target;
        const char* name;
    } rows[] = {
        {BParExternalMod::kindExternal, BExternalModSource::velocity, 2, "VEL_VOLUME"},
        {BParExternalMod::kindExternal, BExternalModSource::midiController, 99, "CC"},
        {BParExternalMod::kindExternal, 12, 27, "RVB_FILTER_CUTOFF_FREQ"},
        {BParExternalMod::kindExternal, 5, 2, "_VOLUME"},
        {BParExternalMod::kindExternal, 40, 0, ""},
        {BParExternalMod::kindZoneEnvelope, BExternalModSource::velocity, 2, ""},
    };
    for (const auto& row : rows) {
        BParExternalMod mod;
        mod.kind = row.kind;
        mod.source = row.source;
        mod.targetList.count = 1;
        mod.targetList.targets[0].targetId = row.target;
        EXPECT_EQ(mod.GetDefaultName(&Describe), row.name) << row.kind << "/" << row.source;
        EXPECT_FALSE(mod.nameIsGenerated);
        EXPECT_EQ(mod.GetDefaultName(&Describe), "") << "only the first call generates";
    }
}

} // namespace
