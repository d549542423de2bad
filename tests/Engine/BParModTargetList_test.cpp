#include "Engine/BParExternalMod.h"
#include "Engine/BParInternalMod.h"
#include "Engine/BPoolNew.h"

#include <gtest/gtest.h>

#include <cstring>

#include "MultiTestPool.h"

namespace {

class ModBlockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tessora::test::EnsureGlobalPool();
    }
};

TEST_F(ModBlockTest, ResetGivesDefaultEntriesNamedNone) {
    BParModTargetList list;
    EXPECT_STREQ(list.GetTargetName(0), "");
    list.count = 3;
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
    EXPECT_EQ(list.GetTarget(16), nullptr);
    EXPECT_FALSE(list.SetTargetName(-1, "x"));
}

// Entries own their transformations: a clone must not share (and later double-free) them.
TEST_F(ModBlockTest, CloneCopiesTransformationsWithoutSharing) {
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

        a.targets[0].table->Set(5, 0.1f);
        EXPECT_FLOAT_EQ(b.targets[0].table->steps[5], 0.75f);
    }
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
}

TEST_F(ModBlockTest, RemoveEntryKeepsTransformationsInTheirSlots) {
    BParModTargetList list;
    list.count = 3;
    for (int i = 0; i < 3; ++i) {
        list.targets[i].targetId = 10 + i;
        list.targets[i].intensity = 0.1f * (i + 1);
    }
    ASSERT_TRUE(list.targets[1].CreateCurve());
    BModCurve* curveOfSlot1 = list.targets[1].curve;

    ASSERT_TRUE(list.RemoveEntry(0));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.targets[0].targetId, 11);
    EXPECT_EQ(list.targets[1].targetId, 12);
    EXPECT_FLOAT_EQ(list.targets[1].intensity, 0.3f);
    EXPECT_EQ(list.targets[1].curve, curveOfSlot1);
    EXPECT_EQ(list.targets[2].targetId, 0);

    EXPECT_FALSE(list.RemoveEntry(2)); // beyond the count
    EXPECT_FALSE(list.RemoveEntry(-1));
}

TEST_F(ModBlockTest, InternalModulatorInUseAndFits) {
    BParInternalMod* mod = BPoolNew<BParInternalMod>();
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->kind, BParInternalMod::kindNone);
    EXPECT_EQ(mod->classId, -1);
    EXPECT_STREQ(mod->GetName(), "<none>");
    EXPECT_FLOAT_EQ(mod->lfoFrequency, 1.0f);

    mod->kind = BParInternalMod::kindLFO;
    EXPECT_FALSE(mod->IsInUse()); // no target yet
    mod->targetList.count = 3;
    mod->targetList.targets[2].targetId = 27;
    EXPECT_TRUE(mod->IsInUse());
    mod->targetList.count = 2; // the target lies beyond the count
    EXPECT_FALSE(mod->IsInUse());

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
    mod.source = BExternalModSource::none;
    mod.kind = BParExternalMod::kindZoneEnvelope;
    EXPECT_TRUE(mod.IsInUse());

    BParExternalMod copy(mod);
    EXPECT_EQ(copy.kind, BParExternalMod::kindZoneEnvelope);
    EXPECT_EQ(copy.targetList.targets[0].targetId, 2);
    mod.ResetParameters();
    EXPECT_EQ(mod.targetList.count, 0);
    EXPECT_EQ(mod.kind, BParExternalMod::kindExternal);
}

} // namespace
