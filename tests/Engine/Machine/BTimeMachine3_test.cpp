/*
 * Renders generated sines through BTimeMachine3 and checks the factors it settles on, the pitch
 * and source position it delivers, and how it ends, loops, copies and behaves without a slot. The
 * fixture owns the sample, voice and output buffers. Its helpers load the sample, start a machine
 * on a slot from a shared manager, and render block by block. Tests that take a slot hand it back
 * with ReleaseResources, since the manager is shared and the last test counts its free slots.
 */
#include "Engine/Machine/BTimeMachine3.h"

#include "Core/BOptions.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "../AudioSide.h"
#include "../MultiTestPool.h"
#include "SignalMeasure.h"
#include "TM3Managers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using tessora::test::FittedFrequency;

constexpr int kBlock = 1024;

TM3ResourceManager& managerAt(float rate)
{
    return tessora::test::SharedTM3Manager(rate, tessora::test::EnsureGlobalPool);
}

class TimeMachineProTest : public ::testing::Test {
protected:
    // A mono sine of amplitude 0.5. A failed ASSERT in this helper or in Start leaves only the
    // helper, so the test body still runs on.
    void MakeSine(int frames, double hz, float rate)
    {
        std::vector<float> data(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
            data[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / rate));
        ASSERT_TRUE(sample.SetAudioF32(data.data(), frames, 1, static_cast<int>(rate)));
        voice.sample = &sample;
    }
    // A voice machine of mode on the manager at rate, started at position.
    void Start(BTimeMachine3& machine, int mode, float rate, double position = 0.0)
    {
        machine.Initialize(rate);
        machine.setMode(mode);
        ASSERT_TRUE(machine.AcquireTM3VoiceResources(voice, managerAt(rate)));
        machine.Reset(position);
    }
    // One block; returns the frames not produced.
    int Render(BTimeMachine3& machine, float ratio = 1.0f, const float* pitchMod = nullptr, int frames = kBlock)
    {
        // Goes in as the frames wanted and comes back as the frames still missing, so a return of
        // 0 means a full block.
        int count = frames;
        audioSide([&] {
            machine.setInputBuffer(0);
            machine.FillBufferTimeStretched(*data, voice, outs, pitchMod, ratio, count, 0);
            return 0;
        });
        return count;
    }

    void SetUp() override
    {
        // The pointers stay valid only while the vectors keep their size. Each holds kBlock
        // frames, so Render must not be asked for more.
        for (int c = 0; c < 16; ++c)
            outs[c] = buffers[c].data();
    }

    // Declared before the voice, which points at it, so it is destroyed after the voice.
    BSample sample{BFileName("sine.wav", false)};
    BVoice voice;
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::vector<float> buffers[16] = {std::vector<float>(kBlock), std::vector<float>(kBlock), std::vector<float>(kBlock),
                                      std::vector<float>(kBlock), std::vector<float>(kBlock), std::vector<float>(kBlock),
                                      std::vector<float>(kBlock), std::vector<float>(kBlock), std::vector<float>(kBlock),
                                      std::vector<float>(kBlock), std::vector<float>(kBlock), std::vector<float>(kBlock),
                                      std::vector<float>(kBlock), std::vector<float>(kBlock), std::vector<float>(kBlock),
                                      std::vector<float>(kBlock)};
    float* outs[16] = {};
};

// Without modulation the stretch is 1 / speed. The modulation rows fit a further factor of 2^(-2 *
// mod): 0.5 gives 0.5, and 3, held at 1.5, gives 2^-3 = 0.125. In the two rows with ratio 20,
// stretch times pitch comes out at 10: either the pitch drops to 10 at stretch 1, or with
// timePriority the stretch drops to 0.5 at pitch 20. Speed 0.01 would ask for a stretch of 100, so
// the caps of 25 and 50 decide there.
TEST_F(TimeMachineProTest, StretchAndPitchFollowSpeedModulationAndTheirLimits)
{
    MakeSine(44100, 440.0, 44100.0f);
    // NaN compares unequal even to itself, so the rows have to be tested with std::isnan.
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    const struct Row {
        const char* name;
        int mode;
        float speed;
        float speedMod; // NaN: no modulation buffer
        float ratio;
        float pitchMod; // NaN: none
        bool timePriority;
        float stretch;
        float pitch;
    } rows[] = {
        {"unity", 0, 1.0f, kNone, 1.0f, kNone, false, 1.0f, 1.0f},
        {"speed modulation 0.5 doubles the speed", 0, 1.0f, 0.5f, 1.0f, kNone, false, 0.5f, 1.0f},
        {"speed modulation 3 acts as 1.5", 1, 1.0f, 3.0f, 1.0f, kNone, false, 0.125f, 1.0f},
        {"pitch gives way", 0, 1.0f, kNone, 20.0f, kNone, false, 1.0f, 10.0f},
        {"stretch gives way", 0, 1.0f, kNone, 20.0f, kNone, true, 0.5f, 20.0f},
        {"pitch modulation multiplies", 1, 1.0f, kNone, 1.5f, 1.5f, false, 1.0f, 2.25f},
        {"mode 1 caps the stretch at 25", 1, 0.01f, kNone, 0.1f, kNone, false, 25.0f, 0.1f},
        {"mode 0 caps the stretch at 50", 0, 0.01f, kNone, 0.1f, kNone, false, 50.0f, 0.1f},
        {"speed below 0.01 is 0.01", 0, 0.0f, kNone, 0.1f, kNone, false, 50.0f, 0.1f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BTimeMachine3 machine;
        machine.SetSpeed(row.speed);
        machine.timePriority = row.timePriority;
        // Only the first entry takes the row's value, the other 31 are zero. The machine gets a
        // bare pointer to this array, so it has to last through Render.
        const float mod[32] = {std::isnan(row.speedMod) ? 0.0f : row.speedMod};
        machine.speedModulationData = std::isnan(row.speedMod) ? nullptr : mod;
        Start(machine, row.mode, 44100.0f);
        const float pitchMod = row.pitchMod;
        EXPECT_EQ(Render(machine, row.ratio, std::isnan(pitchMod) ? nullptr : &pitchMod), 0);
        EXPECT_FLOAT_EQ(machine.GetStretchFactor(), row.stretch);
        EXPECT_FLOAT_EQ(machine.GetPitchFactor(), row.pitch);
        machine.ReleaseResources();
    }
}

// The orders follow 8 + 504 * unity, so 0.5 gives 8 + 252 = 260. The loop leaves the machine at
// 0.5, which the copy check further down relies on.
TEST(TimeMachinePro, EnvelopeSettings)
{
    BTimeMachine3 machine;
    const struct {
        float unity;
        int order;
    } orders[] = {{0.0f, 8}, {1.0f, 512}, {0.5f, 260}};
    for (const auto& o : orders) {
        machine.setEnvOrder(o.unity);
        EXPECT_EQ(machine.getEnvelopeOrder(), o.order) << o.unity;
    }
    machine.setEnvFactor(0.4f);
    machine.setKeepFormants(true);
    // With formants kept the result is 1 + 0.4, without the pitch of 2 in it. With them not kept,
    // 1.6 fits 2 * (1 - 0.2).
    EXPECT_FLOAT_EQ(machine.EnvelopeFactorFor(2.0f), 1.4f);
    machine.setEnvFactor(-0.2f);
    machine.setKeepFormants(false);
    EXPECT_FLOAT_EQ(machine.EnvelopeFactorFor(2.0f), 1.6f);

    BTimeMachine3 voiceMachine;
    machine.SetSpeed(0.5f);
    // The receiver takes the values of the argument, speed included.
    voiceMachine.CopyCoefficients(&machine);
    EXPECT_EQ(voiceMachine.getEnvelopeOrder(), 8 + static_cast<int>(0.5f * 504.0f));
    EXPECT_FLOAT_EQ(voiceMachine.getEnvFactor(), -0.2f);
    EXPECT_FALSE(voiceMachine.getKeepFormants());
    EXPECT_FLOAT_EQ(voiceMachine.speed, 0.5f);
}

struct QualityCase {
    float rate;
    int mode;
    float stretch;
    float pitch;
};

class TimeMachineProQuality : public TimeMachineProTest, public ::testing::WithParamInterface<QualityCase> {};

// Rendered sines keep the sample's pitch times the pitch factor, and the position in the source
// advances by the rendered frames over the stretch.
TEST_P(TimeMachineProQuality, SinesKeepThePitchAndTheTargetAdvancesByFramesOverStretch)
{
    const QualityCase c = GetParam();
    const double hz = 440.0;
    // 3.5 seconds are enough for the fastest case: 1.5 seconds of output at stretch 0.5 use up 3
    // seconds of source, so the end is never reached.
    MakeSine(static_cast<int>(c.rate * 3.5f), hz, c.rate);
    BTimeMachine3 machine;
    machine.SetSpeed(1.0f / c.stretch);
    Start(machine, c.mode, c.rate, 100.0);
    std::vector<float> rendered;
    const int blocks = static_cast<int>(c.rate * 1.5f) / kBlock;
    rendered.reserve(static_cast<std::size_t>(blocks) * kBlock);
    for (int b = 0; b < blocks; ++b) {
        ASSERT_EQ(Render(machine, c.pitch), 0) << "block " << b;
        // The next block overwrites outs, so the frames are copied out for the frequency fit over
        // the whole run.
        rendered.insert(rendered.end(), outs[0], outs[0] + kBlock);
        // Measured from the start position of 100 over all blocks so far, so rounding that piled
        // up would show. At stretch 2 each block of 1024 frames moves the source by 512.
        EXPECT_NEAR(machine.GetCurTargetPos() - 100.0, (b + 1.0) * kBlock / c.stretch, 1e-6) << "block " << b;
    }
    EXPECT_FLOAT_EQ(machine.GetStretchFactor(), c.stretch);
    // The difference in cents, 1200 to the octave. One cent at 440 Hz is about 0.25 Hz.
    EXPECT_NEAR(1200.0 * std::log2(FittedFrequency(rendered, c.rate) / (hz * c.pitch)), 0.0, 1.0);
    machine.ReleaseResources();
}

// 2 rates * 2 modes * 3 stretches * 2 pitches = 24 cases. The second pitch is seven semitones up,
// about 1.498, so stretch times pitch stays near 3 at most, well below the limit of 10.
std::vector<QualityCase> qualityCases()
{
    std::vector<QualityCase> cases;
    for (float rate : {44100.0f, 96000.0f})
        for (int mode : {0, 1})
            for (float s : {0.5f, 1.0f, 2.0f})
                for (float p : {1.0f, static_cast<float>(std::exp2(7.0 / 12.0))})
                    cases.push_back({rate, mode, s, p});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sines, TimeMachineProQuality, ::testing::ValuesIn(qualityCases()),
                         [](const ::testing::TestParamInfo<QualityCase>& info) {
                             const QualityCase& c = info.param;
                             // Test names must be unique and may not hold a decimal point, so the
                             // factors are scaled to whole numbers: 44100 Hz, mode 0, stretch 0.5
                             // and pitch 1.498 give 44100_efficient_s5_p1498.
                             return std::to_string(static_cast<int>(c.rate)) + (c.mode == 1 ? "_pro" : "_efficient") +
                                    "_s" + std::to_string(static_cast<int>(c.stretch * 10)) + "_p" +
                                    std::to_string(static_cast<int>(c.pitch * 1000));
                         });

TEST_F(TimeMachineProTest, TheEndIsFollowedByTenThousandFramesOfSilenceThenTheOutputDrains)
{
    MakeSine(3000, 440.0, 44100.0f);
    BTimeMachine3 machine;
    Start(machine, 1, 44100.0f);
    int rendered = 0;
    int left = 0;
    // The cap of 40 blocks, 40960 frames, stops the loop if the machine never finishes.
    for (int b = 0; b < 40 && !machine.Finished(); ++b) {
        left = Render(machine);
        rendered += kBlock - left;
    }
    ASSERT_TRUE(machine.Finished());
    EXPECT_GT(left, 0) << "the last block stops early";
    EXPECT_GE(rendered, 3000 + BTimeMachine3::kTailFrames);
    // Eight blocks, 8192 frames, are the allowance for draining what is still inside after the
    // tail.
    EXPECT_LT(rendered, 3000 + BTimeMachine3::kTailFrames + 8 * kBlock);
    // As frames were left over, this one lies past the produced output and has to read as zero.
    EXPECT_EQ(outs[0][kBlock - 1], 0.0f);
    machine.ReleaseResources();
}

TEST_F(TimeMachineProTest, AnEndlessLoopKeepsTheVoicePlayingPastTheSampleEnd)
{
    // 441 Hz at 44100 is a period of 100 frames, so the loop of 1000 frames holds ten.
    MakeSine(3000, 441.0, 44100.0f); // whole periods in the loop: it joins without a step
    BLoopSet loops;
    loops.loops[0].SetLoopMode(BLoop::eLoopUntilEnd);
    loops.loops[0].loopStart = 1000;
    loops.loops[0].loopLength = 1000;
    voice.loopSet = &loops;
    voice.activeLoop = 0;
    BTimeMachine3 machine;
    Start(machine, 0, 44100.0f);
    float peak = 0.0f;
    // 40 blocks are 40960 frames, far beyond the sample's 3000 plus its tail, so a voice that
    // ignored the loop would have run out.
    for (int b = 0; b < 40; ++b) {
        ASSERT_EQ(Render(machine), 0) << "block " << b;
        for (int f = 0; f < kBlock; ++f)
            peak = std::max(peak, std::fabs(outs[0][f]));
    }
    EXPECT_FALSE(machine.Finished());
    EXPECT_TRUE(voice.inLoop);
    EXPECT_GT(peak, 0.3f) << "still the sine, not the silence after the end";
    machine.ReleaseResources();
    // The loop set is local while the voice belongs to the fixture and outlives it, so the pointer
    // is cleared before the test returns.
    voice.loopSet = nullptr;
    voice.activeLoop = BVoice::kNoLoop;
}

// No slot is acquired here. The block still counts as fully produced, so a caller gets a complete
// buffer of zeros and learns of the end from Finished.
TEST_F(TimeMachineProTest, WithoutASlotTheBlockIsSilentAndTheMachineFinishes)
{
    MakeSine(4410, 440.0, 44100.0f);
    BTimeMachine3 machine;
    machine.Initialize(44100.0f);
    machine.Reset(0.0);
    EXPECT_FALSE(machine.IsUseable());
    // Filled with ones so that the zeros checked below must have been written by the render.
    std::fill(buffers[0].begin(), buffers[0].end(), 1.0f);
    EXPECT_EQ(Render(machine), 0);
    EXPECT_TRUE(machine.Finished());
    EXPECT_EQ(outs[0][0], 0.0f);
    EXPECT_EQ(outs[0][kBlock - 1], 0.0f);
    EXPECT_FLOAT_EQ(machine.GetApiSampleRate(), 44100.0f);
}

TEST_F(TimeMachineProTest, ACopiedMachineNeverSharesTheSlot)
{
    MakeSine(44100, 440.0, 44100.0f);
    TM3ResourceManager& manager = managerAt(44100.0f);
    // Taken as a baseline, so the checks do not depend on how many slots the manager has in total.
    const int freeBefore = manager.getNumFreeSlots(1, true);
    BTimeMachine3 machine;
    machine.setEnvOrder(0.5f);
    Start(machine, 1, 44100.0f);
    ASSERT_NE(machine.GetSlot(), nullptr);
    EXPECT_EQ(Render(machine), 0);

    // The mode and the envelope order travel with the copy, the slot does not. The copy has to
    // acquire its own and be reset before it renders, but needs no new Initialize or setMode.
    BTimeMachine3 copy(machine);
    EXPECT_EQ(copy.GetSlot(), nullptr);
    EXPECT_FALSE(copy.IsUseable());
    EXPECT_EQ(copy.getMode(), 1);
    EXPECT_EQ(copy.getEnvelopeOrder(), 260);
    EXPECT_EQ(manager.getNumFreeSlots(1, true), freeBefore - 1);

    ASSERT_TRUE(copy.AcquireTM3VoiceResources(voice, manager));
    EXPECT_NE(copy.GetSlot(), machine.GetSlot()) << "a slot of its own";
    copy.Reset(0.0);
    EXPECT_EQ(Render(copy), 0);
    // Rendering the original after the copy shows that the copy's acquire, reset and render left
    // its slot alone.
    EXPECT_EQ(Render(machine), 0) << "the original still renders";
    copy.ReleaseResources();
    machine.ReleaseResources();
    EXPECT_EQ(manager.getNumFreeSlots(1, true), freeBefore);
}

} // namespace
