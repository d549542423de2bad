#include "Engine/Misc/BContMod.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(BMachineBase, PlaysItsSampleAndFinishesAtTheEnd) {
    BSample sample(BFileName("tone.wav", false));
    const std::vector<float> data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(sample.SetAudioF32(data.data(), 10, 1, 44100));
    auto pd = std::make_unique<BProcessData>();

    struct Case {
        double rate;
        int start;
        std::vector<float> expected; // 8 frames
    } cases[] = {
        {1.0, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0.5, 2, {2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5.5f}},
        {2.0, 0, {0, 2, 4, 6, 8, 0, 0, 0}},
        {1.0, 7, {7, 8, 9, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        BMachineBase machine;
        float out[2][8];
        machine.SetNumChannels(2);
        machine.SetDestBuffer(out[0], 0);
        machine.SetDestBuffer(out[1], 1);
        machine.SetBlockSize(8);
        machine.Start(&sample, c.start, c.rate);
        ASSERT_FALSE(machine.IsFinished());
        audioSide([&] { machine.Process(*pd, true); });
        for (int f = 0; f < 8; ++f) {
            EXPECT_FLOAT_EQ(out[0][f], c.expected[f]) << "rate " << c.rate << " frame " << f;
            EXPECT_FLOAT_EQ(out[1][f], c.expected[f]); // a mono sample feeds every channel
        }
        EXPECT_EQ(machine.IsFinished(), c.expected[7] == 0.0f);
    }

    BMachineBase machine;
    machine.Start(&sample, 10, 1.0);
    EXPECT_TRUE(machine.IsFinished());
    machine.Start(nullptr, 0, 1.0);
    EXPECT_TRUE(machine.IsFinished());
}

TEST(TM3ResourceManager, CountsPerStrategyNeverBelowZero) {
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* p = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        p->AddNewArena(32u << 20);
        BPoolMem::globalPoolMem = p;
    }
    TM3ResourceManager* manager = BPoolNew<TM3ResourceManager>(48000.0f);
    ASSERT_NE(manager, nullptr);
    EXPECT_FLOAT_EQ(manager->getSampleRate(), 48000.0f);
    manager->voiceStarted(2);
    manager->voiceStarted(2);
    manager->voiceStarted(9); // outside the strategies: ignored
    manager->voiceStopped(2);
    manager->voiceStopped(3);
    EXPECT_EQ(manager->getNumRunningVoices(2), 1);
    EXPECT_EQ(manager->getNumRunningVoices(3), 0);
    EXPECT_EQ(manager->getNumRunningVoices(-1), 0);
    BPoolDelete(manager);
}

TEST(BContMod, RetriggerRestoresTheInitialValue) {
    BContMod mod;
    mod.initialValue = 0.25f;
    mod.value = 0.9f;
    mod.Retrigger();
    EXPECT_FLOAT_EQ(mod.GetValue(), 0.25f);
}

} // namespace
