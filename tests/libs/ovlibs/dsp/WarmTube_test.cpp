/*
 * Runs the tube stage on short buffers and checks its output and its internal fields against
 * values worked out in the tests. setParameter stores a raw value and derives from it smoother
 * targets, filter coefficients or switches. processControlRate then moves the smoother's current
 * gains toward those targets, and processAudio applies the current gains. A new setting therefore
 * needs control passes, or jumpToTargets, before its gain is fully heard. Most tests start from
 * makeTube, so they share its default rate of 44100 and period of 32.
 */
#include "dsp/WarmTube.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using OV::DSP::WarmTube;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A stage as its owner sets it up: rate, tables, reset.
std::unique_ptr<WarmTube> makeTube(float rate = 44100.0f, int period = 32)
{
    // The closing control pass belongs to the setup: tests that read the smoother's current values
    // straight after this call, such as the 0.5 on the output slot, see them as that pass left
    // them.
    auto tube = std::make_unique<WarmTube>();
    tube->onSetSampleRate(rate, period);
    tube->onInit();
    tube->onSetSampleRate(rate, period);
    tube->processControlRate();
    return tube;
}

// Processes in place, since input and output pointers are the same, so callers must refill the
// buffers before they feed a signal again. The frame count comes from the left buffer, and the
// right one must be at least as long.
void run(WarmTube& tube, std::vector<float>& left, std::vector<float>& right)
{
    const float* in[] = {left.data(), right.data()};
    float* out[] = {left.data(), right.data()};
    tube.processAudio(in, out, static_cast<unsigned>(left.size()), nullptr, 0);
}

// The fixed answers of its core interface; heap instances are 64-byte aligned and go through the
// base's virtual destructor.
TEST(WarmTube, InterfaceAnswersAndAlignment)
{
    std::unique_ptr<OV::FXPLUGIN::IDSPCore> core(new WarmTube);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(core.get()) % 64, 0u);
    EXPECT_EQ(core->getNumInputChannels(), 2u);
    EXPECT_EQ(core->getNumOutputChannels(), 2u);
    EXPECT_FALSE(core->wantsMIDI());
    EXPECT_FALSE(core->wantsBPMChangeNotification());
    EXPECT_FALSE(core->wantsPositionChangeNotification());
    core->setParameter(WarmTube::kOutputEQ, 0.25f);
    core->onBPMChanged(140.0);
    core->onPositionChanged(12.0, true);
    EXPECT_EQ(core->getParameter(WarmTube::kOutputEQ), 0.25f);
    EXPECT_EQ(core->getParameter(7), 0.0f);
}

// Suspend and resume only move the unread slot 3 and mark the smoother.
TEST(WarmTube, SuspendAndResumeMarkTheSmoother)
{
    auto tube = makeTube();
    tube->onResume();
    EXPECT_EQ(tube->m_Smoother.targets[WarmTube::kSlotSuspend], 0.0f);
    EXPECT_TRUE(tube->m_Smoother.startFlag);
    tube->processControlRate();
    tube->onSuspend();
    EXPECT_EQ(tube->m_Smoother.targets[WarmTube::kSlotSuspend], 1.0f);
    EXPECT_EQ(tube->m_Smoother.state, 1);
}

// Follows the drive formula for 0.5: (-0.33 * 0.5 + 1.33) * 0.5 = 0.5825. The gain is then
// 1.12202^(36 * 0.5825 - 24) = 1.12202^-3.03, about 0.7055, and the exponent is 0.02 * 0.5825 =
// 0.01165. The compensation comes to about 1.03.
TEST(WarmTube, InitialDriveStateIsThatOfDriveOneHalf)
{
    auto tube = makeTube();
    EXPECT_EQ(tube->m_fDrive, 0.5825000405311584f);
    EXPECT_EQ(tube->m_Smoother.targets[WarmTube::kSlotDriveGain], 0.7055019736289978f);
    EXPECT_EQ(tube->m_Smoother.targets[WarmTube::kSlotExponent], 0.01165000069886446f);
    const float h = 0.7055019736289978f;
    EXPECT_EQ(tube->m_Smoother.targets[WarmTube::kSlotCompensation],
              1.0f / ((2.0f - h) * h * 0.29044222831726074f + 0.7055019736289978f));
    EXPECT_EQ(tube->m_Smoother.current[WarmTube::kSlotOutput], 0.5f);
    EXPECT_EQ(tube->m_fToneHz, 9000.0f);
    EXPECT_FALSE(tube->m_bInputHP);
    EXPECT_FALSE(tube->m_bOutputEQ);
    // The raw parameter fields are the parameters', not onInit's.
    EXPECT_EQ(tube->getParameter(WarmTube::kDrive), 0.0f);
}

struct ParameterCase {
    const char* name;
    unsigned index;
    float value;
};

class WarmTubeParameter : public ::testing::TestWithParam<ParameterCase> {};

// Every index keeps its raw value for getParameter; unknown indices read 0 and change nothing.
TEST_P(WarmTubeParameter, StoresTheRawValue)
{
    // Index 7 is the first one past the parameters. It must still read 0 after the "beyond" case
    // has tried to write 0.9 to it.
    const ParameterCase c = GetParam();
    auto tube = makeTube();
    tube->setParameter(c.index, c.value);
    EXPECT_EQ(tube->getParameter(c.index), c.index < WarmTube::kNumParameters ? c.value : 0.0f);
    EXPECT_EQ(tube->getParameter(7), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Indices, WarmTubeParameter,
                         ::testing::Values(ParameterCase{"drive", 0, 0.7f}, ParameterCase{"sag", 1, 1.6f},
                                           ParameterCase{"inputHP", 2, 1.0f}, ParameterCase{"outputEQ", 3, 0.25f},
                                           ParameterCase{"shelf", 4, 0.5f}, ParameterCase{"tone", 5, 0.3f},
                                           ParameterCase{"output", 6, -6.0f}, ParameterCase{"beyond", 7, 0.9f},
                                           ParameterCase{"far", 1000, 0.9f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The base 1.12202 is one decibel as a factor, so the exponents are decibels. Drive 1 shapes to f
// = 1 and gives 36 - 24 = 12 dB, a gain near 3.98, while drive -1 gives -60 dB, near 0.001. Drive
// 3 lies outside the unit range but shapes to just (-0.99 + 1.33) * 3 = 1.02. The output target
// depends on the drive too: at f = 1 it is scaled by 1 - 0.44 = 0.56.
TEST(WarmTube, DriveDerivationsFollowTheShapedDrive)
{
    struct Row {
        float v;
    };
    for (Row r : {Row{0.0f}, Row{0.5f}, Row{1.0f}, Row{-1.0f}, Row{3.0f}}) {
        SCOPED_TRACE(r.v);
        auto tube = makeTube();
        // The output level is set before the drive, so the check on the output slot also proves
        // that a drive change recomputes that slot from the stored level.
        tube->setParameter(WarmTube::kOutput, 2.0f);
        tube->setParameter(WarmTube::kDrive, r.v);
        const float f = (-0.33f * std::fabs(r.v) + 1.33f) * r.v;
        const float g = std::pow(1.12202f, 36.0f * f - 24.0f);
        EXPECT_EQ(tube->m_fDrive, f);
        EXPECT_EQ(tube->m_Smoother.targets[WarmTube::kSlotDriveGain], g);
        EXPECT_EQ(tube->m_Smoother.targets[WarmTube::kSlotExponent], 0.02f * f);
        EXPECT_EQ(tube->m_Smoother.targets[WarmTube::kSlotOutput], std::pow(1.12202f, 2.0f) * (1.0f - 0.44f * f * f));
        const float comp = tube->m_Smoother.targets[WarmTube::kSlotCompensation];
        EXPECT_TRUE(std::isfinite(comp));
        EXPECT_LE(comp, 10.0f);
        EXPECT_TRUE(tube->m_Smoother.startFlag);
    }
}

// The raw value has inverted sense: 0 closes the circuit in and 1 takes it out. makeTube leaves
// both switches off, so the first half shows a real change.
TEST(WarmTube, SwitchesAreOnAtZeroAndOffAboveIt)
{
    auto tube = makeTube();
    tube->setParameter(WarmTube::kInputHP, 0.0f);
    tube->setParameter(WarmTube::kOutputEQ, 0.0f);
    EXPECT_TRUE(tube->m_bInputHP);
    EXPECT_TRUE(tube->m_bOutputEQ);
    tube->setParameter(WarmTube::kInputHP, 1.0f);
    tube->setParameter(WarmTube::kOutputEQ, 1.0f);
    EXPECT_FALSE(tube->m_bInputHP);
    EXPECT_FALSE(tube->m_bOutputEQ);
}

// The expected counts are 20 ms of control periods, rounded to the nearest whole number: 44100 *
// 0.02 / 32 = 27.56 gives 28, and 176400 gives 110.25, so 110. A rate of 0 still yields one step,
// and a period of 0 counts as 1, which gives 882.
TEST(WarmTube, RampLengthFollowsRateAndPeriod)
{
    struct Row {
        float rate;
        int period;
        int steps;
    };
    for (Row r : {Row{176400.0f, 32, 110}, Row{44100.0f, 32, 28}, Row{48000.0f, 32, 30}, Row{0.0f, 32, 1},
                  Row{44100.0f, 0, 882}}) {
        SCOPED_TRACE(r.rate);
        WarmTube tube;
        tube.onSetSampleRate(r.rate, r.period);
        EXPECT_EQ(tube.m_Smoother.rampSteps, r.steps);
    }
}

// Gains glide: a new output level is reached after exactly the ramp, not before.
TEST(WarmTube, OutputGainGlidesOverTheRamp)
{
    auto tube = makeTube(44100.0f, 32);
    tube->setParameter(WarmTube::kOutput, -6.0f);
    const float target = tube->m_Smoother.targets[WarmTube::kSlotOutput];
    std::vector<float> l(32, 0.0f), r(32, 0.0f);
    // With 28 ramp steps the target is still not met after the 28th control pass; the 29th lands
    // on it exactly. The exact comparison requires the smoother to finish on the target itself and
    // not on a rounded sum of steps.
    for (int block = 0; block < 28; ++block) {
        tube->processControlRate();
        EXPECT_NE(tube->m_Smoother.current[WarmTube::kSlotOutput], target) << block;
        run(*tube, l, r);
    }
    tube->processControlRate();
    EXPECT_EQ(tube->m_Smoother.current[WarmTube::kSlotOutput], target);
}

struct ModeCase {
    const char* name;
    float inputHP;  // 0 switches it on
    float outputEQ; // 0 switches it on
    float rate;
};

class WarmTubeModes : public ::testing::TestWithParam<ModeCase> {};

// Silence stays exactly silent, and a loud tone stays finite and bounded, in every circuit and at
// a rate of 0.
TEST_P(WarmTubeModes, SilenceStaysSilentAndToneStaysBounded)
{
    const ModeCase c = GetParam();
    // At rate 0 the coefficient formulas have no usable rate to work from, hence the finiteness
    // checks on both filter tables before any audio runs.
    auto tube = makeTube(c.rate);
    tube->setParameter(WarmTube::kInputHP, c.inputHP);
    tube->setParameter(WarmTube::kOutputEQ, c.outputEQ);
    tube->setParameter(WarmTube::kDrive, 1.0f);
    tube->setParameter(WarmTube::kShelf, 0.5f);
    for (float v : tube->m_afLowPass)
        ASSERT_TRUE(std::isfinite(v));
    for (float v : tube->m_afLowShelf)
        ASSERT_TRUE(std::isfinite(v));
    tube->processControlRate();
    // Silence goes first, while the filter histories are still clear. After the tone they would
    // ring on and the output could not be exactly zero.
    std::vector<float> l(512, 0.0f), r(512, 0.0f);
    {
        // The scope closes before the assertions, so it covers the processing call alone.
        platform::RealtimeScope realtime;
        run(*tube, l, r);
    }
    for (std::size_t n = 0; n < l.size(); ++n)
        ASSERT_TRUE(l[n] == 0.0f && r[n] == 0.0f) << n;
    for (std::size_t n = 0; n < l.size(); ++n)
        l[n] = r[n] = static_cast<float>(std::sin(2.0 * kPi * 440.0 * n / 44100.0));
    for (int i = 0; i < 8; ++i) {
        tube->processControlRate();
        run(*tube, l, r);
        for (std::size_t n = 0; n < l.size(); ++n) {
            ASSERT_TRUE(std::isfinite(l[n]) && std::fabs(l[n]) < 4.0f) << n;
            // The block now holds output, so the tone is written afresh. Its phase restarts at 0
            // each time: 512 samples are about 5.11 cycles, so the input jumps from about 0.58
            // back to 0 at each border, and the bound must hold across that step too.
            l[n] = r[n] = static_cast<float>(std::sin(2.0 * kPi * 440.0 * n / 44100.0));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Circuits, WarmTubeModes,
                         ::testing::Values(ModeCase{"bare", 1.0f, 1.0f, 44100.0f},
                                           ModeCase{"inputHP", 0.0f, 1.0f, 44100.0f},
                                           ModeCase{"outputEQ", 1.0f, 0.0f, 44100.0f},
                                           ModeCase{"both", 0.0f, 0.0f, 176400.0f},
                                           ModeCase{"rate0", 0.0f, 0.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// A steady level settles on the shaper's value: the interpolator and the decimator both have unit
// DC gain, so the output is sign(F)|F|^m (for |F| >= 1) times compensation and output gain.
TEST(WarmTube, SteadyLevelSettlesOnTheShapedValue)
{
    struct Row {
        float x;
    };
    for (Row row : {Row{2.0f}, Row{-3.0f}, Row{1.5f}}) {
        SCOPED_TRACE(row.x);
        auto tube = makeTube();
        tube->setParameter(WarmTube::kSag, 0.0f);
        tube->processControlRate();
        // Skips the ramp so that the gains stay constant over the block and the expected value can
        // use them directly.
        tube->m_Smoother.jumpToTargets();
        const auto& cur = tube->m_Smoother.current;
        std::vector<float> l(64, row.x), r(64, row.x);
        run(*tube, l, r);
        // With a drive gain of 0.7055, an input of 1.5 gives F of about 1.06, just inside the
        // range where the power law holds, and -3 gives about -2.12, which checks that the sign
        // survives.
        const double F = static_cast<double>(row.x) * cur[WarmTube::kSlotDriveGain];
        const double shaped = (F < 0 ? -1.0 : 1.0) * std::pow(std::fabs(F), cur[WarmTube::kSlotExponent]);
        const double expected = shaped * cur[WarmTube::kSlotCompensation] * cur[WarmTube::kSlotOutput];
        // The last sample is the one compared, because the first ones still mix in the zeros that
        // the interpolator and decimator started with.
        EXPECT_NEAR(l.back(), expected, 1e-3 * std::fabs(expected));
        EXPECT_EQ(l.back(), r.back());
    }
}

TEST(WarmTube, SagFloorScalesAFullScaleInputByATenth)
{
    auto tube = makeTube();
    // Presets the envelopes high enough to push the sag factor to its floor of 0.1. The history
    // holds the input after sag, so 1 is stored as 0.1 and -1 as -0.1. A single frame keeps that
    // sample at index 0.
    tube->m_afSagEnv[0] = tube->m_afSagEnv[1] = 4.0f;
    std::vector<float> l(1, 1.0f), r(1, -1.0f);
    run(*tube, l, r);
    EXPECT_EQ(tube->m_afHistory[0][0], 0.1f);
    EXPECT_EQ(tube->m_afHistory[1][0], -0.1f);
}

// Both channels on one float (as the channel state runs it): the output gain applies twice to the
// second channel's result.
TEST(WarmTube, SharedFloatTakesTheOutputGainTwice)
{
    auto separate = makeTube();
    auto shared = makeTube();
    // The gain can be read once because no control pass runs inside the loop.
    const float g = separate->m_Smoother.current[WarmTube::kSlotOutput];
    for (int n = 0; n < 200; ++n) {
        const float x = static_cast<float>(0.8 * std::sin(0.07 * n));
        float l = x, r = x;
        const float* in[] = {&l, &r};
        float* out[] = {&l, &r};
        separate->processAudio(in, out, 1, nullptr, 0);
        float one = x;
        const float* in1[] = {&one, &one};
        float* out1[] = {&one, &one};
        shared->processAudio(in1, out1, 1, nullptr, 0);
        // The equality holds only if the second channel reads x before the first channel's result
        // overwrites the shared float.
        ASSERT_EQ(one, r * g) << n;
    }
}

// The output equaliser ends in a DC blocker: a constant input dies away.
TEST(WarmTube, OutputEqualiserBlocksDc)
{
    auto tube = makeTube(44100.0f);
    tube->setParameter(WarmTube::kOutputEQ, 0.0f);
    tube->setParameter(WarmTube::kSag, 0.0f);
    std::vector<float> l(44100, 0.5f), r(44100, 0.5f);
    run(*tube, l, r);
    // Sample 200, about 4.5 ms in, must still carry signal. This shows that the quiet end after
    // one second comes from decay and not from a stage that never produced output.
    EXPECT_GT(std::fabs(l[200]), 1e-3f);
    EXPECT_LT(std::fabs(l.back()), 1e-3f);
}

} // namespace
