#include "Engine/BParFX.h"
#include "Engine/BPoolNew.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"

#include <gtest/gtest.h>

#include "MultiTestPool.h"

namespace {

class BParFXTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // As the heap start-up would, when no other suite has created the pool yet.
        tessora::test::EnsureGlobalPool();
    }
};

TEST_F(BParFXTest, PoolBlockGetsTheDefaults) {
    BParFX* fx = BPoolNew<BParFX>();
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->effectType, 0);
    EXPECT_EQ(fx->GetClassId(), -1);
    EXPECT_FLOAT_EQ(fx->outputLevel, 1.0f);
    EXPECT_EQ(fx->morphMapId, -1);
    EXPECT_FLOAT_EQ(fx->lofi.bits, 0.5f);
    EXPECT_FLOAT_EQ(fx->distortion.drive, 0.25f);
    for (float level : fx->sendLevels.levels)
        EXPECT_FLOAT_EQ(level, 1.0f);
    EXPECT_EQ(fx->sendLevels.version, 81);

    fx->effectType = BParFX::typeLoFi;
    fx->lofi.bits = 0.9f;
    fx->bypass = true;
    fx->ResetParameters();
    EXPECT_EQ(fx->effectType, 0);
    EXPECT_FLOAT_EQ(fx->lofi.bits, 0.5f);
    EXPECT_FALSE(fx->bypass);
    BPoolDelete(fx);
}

TEST_F(BParFXTest, ClassIdAndObjectCode) {
    BParFX fx;
    fx.effectType = BParFX::typeFilter;
    fx.filterType = 3;
    EXPECT_EQ(fx.GetClassId(), 0x40803);
    EXPECT_EQ(fx.GetObjectCode(), 0x40803);
    // The filter kind counts only for filters.
    fx.effectType = BParFX::typeReverb;
    EXPECT_EQ(fx.GetClassId(), 0x42800);
    fx.effectType = 0;
    EXPECT_EQ(fx.GetObjectCode(), -1);
}

TEST_F(BParFXTest, CopyOwnsItsImpulseResponseName) {
    BParFX a;
    a.effectType = BParFX::typeConvolution;
    a.irc.irFile = BFileName("hall.wav", false);
    BParFX b;
    b = a;
    a.irc.irFile = BFileName("room.wav", false);
    EXPECT_EQ(b.effectType, BParFX::typeConvolution);
    EXPECT_TRUE(b.irc.irFile.IsEqual(BFileName("hall.wav", false)));
}

struct FitCase {
    int type;
    int filter;
    int target;
    bool fits;
};

TEST_F(BParFXTest, ModTargetsFits) {
    const FitCase cases[] = {
        {8, 2, 27, true},   {8, 83, 28, true},  {8, 84, 27, false}, {8, 1, 27, false}, {8, 86, 34, true},
        {8, 86, 37, false}, {8, 88, 40, true},  {8, 19, 45, true},  {8, 82, 50, true}, {11, 0, 58, true},
        {9, 0, 93, true},   {12, 0, 103, true}, {12, 0, 127, true}, {2, 0, 103, false}, {6, 0, 97, true},
        {27, 0, 78, true},  {40, 0, 27, false}, {12, 0, 128, false}, {8, 2, 26, false},
    };
    for (const auto& c : cases) {
        BParFX fx;
        fx.effectType = c.type;
        fx.filterType = c.filter;
        EXPECT_EQ(fx.ModTargetsFits(c.target), c.fits) << "type " << c.type << " filter " << c.filter << " id "
                                                       << c.target;
    }
}

TEST_F(BParFXTest, SideChainOnlyForItsTypes) {
    BParFX fx;
    fx.busComp.sideChainOn = true;
    fx.effectType = BParFX::typeBusComp;
    EXPECT_TRUE(fx.HasSideChainInput());
    fx.effectType = BParFX::typeFBComp;
    EXPECT_FALSE(fx.HasSideChainInput());
    fx.effectType = BParFX::typeCompressor;
    EXPECT_FALSE(fx.HasSideChainInput());
}

TEST_F(BParFXTest, SetObjAppliesTheBlock) {
    BParFX fx;
    fx.effectType = BParFX::typeDistortion;
    fx.bypass = true;
    fx.outputLevel = 0.5f;
    BEffectPassThrough plain;
    fx.SetObj(nullptr, &plain);
    EXPECT_TRUE(plain.bypass);
    EXPECT_FLOAT_EQ(plain.GetOutputLevel(), 0.5f);

    fx.effectType = BParFX::typeSendLevels;
    fx.sendLevels.levels[3] = 0.25f;
    BEffectSends sends;
    fx.SetObj(nullptr, &sends);
    EXPECT_FLOAT_EQ(sends.targetLevel[3], 0.25f);
    fx.SetObj(nullptr, nullptr); // nothing to apply to
}

TEST_F(BParFXTest, LoadStatistics) {
    BParFX fx;
    // A fresh block has no reading yet.
    EXPECT_FLOAT_EQ(fx.currentLoad, -1.0f);
    EXPECT_FLOAT_EQ(fx.shownLoad, -1.0f);
    EXPECT_FLOAT_EQ(fx.smoothedLoad, -1.0f);
    fx.RecordLoad(1.0f);
    EXPECT_FLOAT_EQ(fx.currentLoad, 1.0f);
    const float afterLoad = -1.0f * 0.95f + 0.05f;
    EXPECT_FLOAT_EQ(fx.shownLoad, afterLoad);
    fx.RecordIdleBlock();
    EXPECT_FLOAT_EQ(fx.currentLoad, -1.0f);
    EXPECT_FLOAT_EQ(fx.smoothedLoad, afterLoad * 0.95f - 0.05f);
    EXPECT_FLOAT_EQ(fx.shownLoad, fx.smoothedLoad);
}

} // namespace
