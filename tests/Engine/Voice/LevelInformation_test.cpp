#include "Engine/EngineCore/BEngine.h"
#include "Engine/Voice/BEngineLevels.h"

#include "Core/BLevelInformation.h"

#include <gtest/gtest.h>

TEST(EngineLevels, MetersReadTheEnginesBlockCounter)
{
    BEngine engine;
    LevelInformation meter;
    const float half = 0.5f;
    engine.blockCounter = 40;
    CollectLevel(meter, engine, &half, 1, 1, 1.0f);
    EXPECT_FLOAT_EQ(EngineLevel(meter, engine), 8.0f / 9.0f);
    engine.blockCounter += 3;
    EXPECT_EQ(EngineLevel(meter, engine), 0.0f);
}

TEST(EngineLevels, AdvanceLevelRingBufAdvancesEveryOwnedMeter)
{
    BEngine engine;
    engine.groupOutputLevels.resize(2);
    engine.effectLevels.resize(1);
    const float half = 0.5f;
    for (BLevelInformation* meter : {&engine.groupOutputLevels[0], &engine.groupOutputLevels[1], &engine.effectLevels[0]})
        meter->Collect(&half, 1, 64, 1.0f, false);
    engine.AdvanceLevelRingBuf();
    for (BLevelInformation* meter : {&engine.groupOutputLevels[0], &engine.groupOutputLevels[1], &engine.effectLevels[0]}) {
        // The next block looks one entry back and finds the peak of the block before the advance.
        meter->Collect(nullptr, 0, 64, 1.0f, false);
        EXPECT_FLOAT_EQ(meter->GetLevelDB_54Smooth(), 8.0f / 9.0f);
    }
}

// The group output meters were never sized: every channel's peaks went nowhere and the meters
// could not read anything but silence.
TEST(EngineLevels, GroupOutputMetersReadThePeaksOfEveryVoiceChannel)
{
    BEngine engine;
    for (int c = 0; c < BDsp::kNumVoiceBuffers; ++c) {
        SCOPED_TRACE(c);
        ASSERT_NE(engine.GroupOutLevelMeter(c), nullptr);
        // A render thread's peak of the shown group's voices, folded in after the block.
        engine.groupOutPeaks[1].peak[c] = 0.5f;
        engine.groupOutPeaks[1].frames = 64;
        engine.AdvanceLevelRingBuf();
        // The next block looks one entry back.
        engine.GroupOutLevelMeter(c)->Collect(nullptr, 0, 64, 1.0f, false);
        EXPECT_FLOAT_EQ(engine.GroupOutLevelMeter(c)->GetLevelDB_54Smooth(), 8.0f / 9.0f);
    }
    EXPECT_EQ(engine.GroupOutLevelMeter(BDsp::kNumVoiceBuffers), nullptr);
}
