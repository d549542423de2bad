/*
 * Checks plain sample playback and the state that the base machine hands on to derived machines,
 * together with a voice counter and a modulation value. Playback cases set channels, destinations
 * and block size, then call Start, and run Process inside audioSide. The other cases set fields
 * directly and read back the result, covering speed modulation, analysis data, copying and random
 * numbers.
 */
#include "Engine/Misc/BContMod.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "../AudioSide.h"
#include "../SampleWaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Positions between frames are interpolated linearly, so rate 0.5 from frame 2 gives 2, 2.5, 3. At
// rate 2 the ten frames last for five outputs, 0 to 8, and the rest of the block must be zeros.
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
        // Left uninitialised, so Process has to write each of the 8 frames itself, including the
        // silence after the sample's end.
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
        // A zero in the last expected frame doubles as the mark of a finished machine. This works
        // because the sample's only zero is its first frame, which no case plays last; a new case
        // has to keep to that.
        EXPECT_EQ(machine.IsFinished(), c.expected[7] == 0.0f);
    }

    BMachineBase machine;
    // A start position equal to the length has nothing to play, so the machine is finished before
    // any Process call, just as it is without a sample.
    machine.Start(&sample, 10, 1.0);
    EXPECT_TRUE(machine.IsFinished());
    machine.Start(nullptr, 0, 1.0);
    EXPECT_TRUE(machine.IsFinished());
}

// A loaded sample's float channels are built on the first read off the audio thread. A machine
// that plays it before then reads the stored frames: the same output, and nothing is built on
// the audio side.
TEST(BMachineBase, PlaysALoadedSampleAlikeBeforeAndAfterItsChannelsAreBuilt) {
    tessora::test::TempDir dir;
    tessora::test::LoadedWave wave(dir, "ramp.wav", tessora::test::kWave16, 2, 700, 44100,
                                   [](int f, int c) { return ((f * 13 + c * 57) % 401 - 200) / 256.0; });
    ASSERT_EQ(wave.loadResult, BSample::kOk);
    BSample& sample = wave.sample;
    // PeekChannelData only looks, while GetChannelData builds the channels on demand. Using the
    // latter here would spoil the first render.
    ASSERT_EQ(sample.PeekChannelData(0), nullptr) << "a load builds no float channels";
    ASSERT_TRUE(sample.HoldsStoredFrames());
    auto pd = std::make_unique<BProcessData>();

    constexpr int kFrames = 256;
    auto render = [&] {
        // One buffer holds both outputs, channel 1 starting at kFrames. At rate 0.75 from frame 3
        // the last read is near frame 194, well inside the 700 frames, so the end plays no part in
        // the comparison.
        std::vector<float> out(2 * kFrames, -9.0f);
        BMachineBase machine;
        machine.SetNumChannels(2);
        machine.SetDestBuffer(out.data(), 0);
        machine.SetDestBuffer(out.data() + kFrames, 1);
        machine.SetBlockSize(kFrames);
        machine.Start(&sample, 3, 0.75);
        audioSide([&] { machine.Process(*pd, true); });
        return out;
    };
    // This render has to come before GetChannelData, and the null check after it shows that
    // playing did not build the channels.
    const std::vector<float> stored = render();
    EXPECT_EQ(sample.PeekChannelData(0), nullptr);
    ASSERT_NE(sample.GetChannelData(1), nullptr);
    EXPECT_EQ(sample.PeekChannelData(1), sample.GetChannelData(1));
    const std::vector<float> built = render();
    EXPECT_EQ(stored, built);
    // Output frame 1 lies at 3 + 0.75, so it mixes frames 3 and 4 of channel 1. This checks the
    // values themselves, as two equally wrong renders would still match each other.
    EXPECT_FLOAT_EQ(built[kFrames + 1], sample.GetChannelData(1)[3] + 0.75f * (sample.GetChannelData(1)[4] - sample.GetChannelData(1)[3]));
}

// The modulation exponent is held in [-1.5, 1.5], so the factor spans 1/8 to 8; the effective
// speed multiplies it by speed and the extra ratio.
TEST(BMachineBase, SpeedModulationIsClampedAndScalesTheEffectiveSpeed) {
    // The factor is 4 to the power of the exponent: 0.5 gives 2 and -1 gives 0.25. A value of 2 is
    // held at 1.5 and gives 8, and a NaN counts as 0, which leaves the speed unchanged.
    struct Row {
        float value;
        float exponent;
        float factor;
    } rows[] = {
        {0.0f, 0.0f, 1.0f},     {0.5f, 0.5f, 2.0f},   {1.5f, 1.5f, 8.0f}, {2.0f, 1.5f, 8.0f},
        {-3.0f, -1.5f, 0.125f}, {-1.0f, -1.0f, 0.25f}, {std::nanf(""), 0.0f, 1.0f},
    };
    for (const Row& row : rows) {
        BMachineBase machine;
        machine.Initialize(44100.0f);
        // Speed and extra ratio multiply to 0.75, so the factor 8 gives an effective speed of 6.
        // The ratio is set after Initialize, which would put it back to 1.
        machine.SetSpeed(0.5);
        machine.SetAddSpeedRatio(1.5);
        // Exactly one buffer of values: a read past it shows under the address sanitizer.
        auto values = std::make_unique<float[]>(BMachineBase::kModulationValues);
        for (int i = 0; i < BMachineBase::kModulationValues; ++i)
            values[i] = row.value;
        machine.speedModulationData = values.get();
        machine.UpdateSpeedModulation(5 * 32);
        EXPECT_FLOAT_EQ(machine.speedModulation, row.exponent) << row.value;
        EXPECT_FLOAT_EQ(machine.EffectiveSpeed(), row.factor * 0.75f) << row.value;
        EXPECT_FLOAT_EQ(machine.cachedSpeedFactor, row.factor) << row.value;
        machine.UpdateSpeedModulation(100000); // past the block: the last value
        EXPECT_FLOAT_EQ(machine.speedModulation, row.exponent);
    }
    BMachineBase plain;
    plain.UpdateSpeedModulation(0); // no data: the exponent stays
    EXPECT_EQ(plain.speedModulation, 0.0f);
    EXPECT_FLOAT_EQ(plain.EffectiveSpeed(), 1.0f);
}

TEST(BMachineBase, UseableOnlyWithAnalysisData) {
    BMachineBase machine;
    EXPECT_FALSE(machine.IsUseable());
    BSampleInfo info;
    machine.grainInfo = &info;
    EXPECT_FALSE(machine.IsUseable()) << "a record without a marker table";
    ASSERT_TRUE(info.SetSliceList(100, nullptr, 0));
    EXPECT_TRUE(machine.IsUseable()) << "an empty table is a table";
    // Cleared so that the wavetable record alone decides; without data of its own it does not make
    // the machine useable.
    machine.grainInfo = nullptr;
    BWavetableInfo wavetable;
    machine.wavetableInfo = &wavetable;
    EXPECT_FALSE(machine.IsUseable());
}

// Initialize gives the extra ratio back; a copy is an object of its own with the template's
// settings and state.
TEST(BMachineBase, InitializeAndCopyAsObjects) {
    BTimeMachine machine;
    machine.SetAddSpeedRatio(3.0);
    machine.Initialize(48000.0f);
    EXPECT_EQ(machine.addSpeedRatio, 1.0);
    EXPECT_EQ(machine.GetSampleRate(), 48000.0f);
    machine.SetSpeed(0.25);
    // The length is converted to frames at the current rate, so it must follow Initialize: 10 ms
    // at 48000 become the 480 checked in the copy.
    machine.SetPreferredGrainLengthMS(10.0f);
    machine.hiQuality = true;
    machine.classId = 0x30300;
    machine.serial = 7;
    machine.targetPos = 123.0;

    BTimeMachine copy(machine);
    EXPECT_EQ(copy.speed, 0.25f);
    EXPECT_EQ(copy.preferredGrainLength, 480);
    EXPECT_TRUE(copy.hiQuality);
    EXPECT_EQ(copy.classId, 0x30300);
    EXPECT_EQ(copy.serial, 7);
    EXPECT_EQ(copy.GetSampleRate(), 48000.0f);
    EXPECT_EQ(copy.GetCurTargetPos(), 123.0);
    // Moving the copy's target must leave the template's alone, since each holds its own playback
    // state.
    copy.targetPos = 5.0;
    EXPECT_EQ(machine.GetCurTargetPos(), 123.0);
}

// Each voice's machine draws its own sequence once seeded; the same seed repeats it.
TEST(BMachineBase, RandomSequencePerMachine) {
    BMachineBase a;
    BMachineBase b;
    a.SeedRandom(1);
    b.SeedRandom(2);
    std::vector<float> first;
    bool differ = false;
    for (int i = 0; i < 16; ++i) {
        const float x = a.NextRandom();
        ASSERT_GE(x, 0.0f);
        ASSERT_LT(x, 1.0f);
        // The short circuit stops drawing from b after the first difference, so a and b may be at
        // different points of their sequences afterwards.
        differ = differ || x != b.NextRandom();
        first.push_back(x);
    }
    EXPECT_TRUE(differ);
    a.SeedRandom(1);
    for (float x : first)
        EXPECT_EQ(a.NextRandom(), x);
}

TEST(TM3ResourceManager, CountsPerStrategyNeverBelowZero) {
    // BPoolNew below needs the global pool. Another test in the same process may have set it up
    // already, so it is created only when absent and then stays in place.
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
    // A stop without a start leaves the count at 0 instead of taking it to -1. Strategy 2, started
    // twice and stopped once, ends at 1, and asking for an index out of range gives 0.
    manager->voiceStopped(3);
    EXPECT_EQ(manager->getNumRunningVoices(2), 1);
    EXPECT_EQ(manager->getNumRunningVoices(3), 0);
    EXPECT_EQ(manager->getNumRunningVoices(-1), 0);
    BPoolDelete(manager);
}

TEST(BContMod, RetriggerRestoresTheInitialValue) {
    BContMod mod;
    // The two values differ so that the copy made by Retrigger is visible.
    mod.initialValue = 0.25f;
    mod.value = 0.9f;
    mod.Retrigger();
    EXPECT_FLOAT_EQ(mod.GetValue(), 0.25f);
}

} // namespace
