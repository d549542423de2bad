/*
 * Drives the compressor's per-channel state directly, frame by frame, without the core that
 * normally feeds it controls. Most tests build a unit-gain state with makeNeutral, write targets,
 * flags or weights into its public fields, push samples through evaluate or saturate, and then
 * read the fields back. The state carries its delays, envelope and smoothed values from one call
 * to the next, so the number of frames run before a check is part of that check. The static
 * helpers for clipping, table times, time coefficients and filter design are tested on their own
 * with worked values. Results are compared exactly where a value is copied or held at a limit, and
 * with a tolerance where it is computed.
 */
#include "dsp/Bramblor_CompXT_State.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>

using OV::DSP::CSL::Biquad;
using State = OV::DSP::CSL::Bramblor_CompXT_State;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A state with unit gains everywhere, taking targets at once.
std::unique_ptr<State> makeNeutral(double rate = 44100.0)
{
    auto s = std::make_unique<State>();
    // The rate comes before the attack and release times, because a time becomes a per-frame
    // coefficient that depends on the rate.
    s->setSampleRate(rate, 32);
    // A fresh state has nearly all its targets at 0, which would mute the signal, so each gain in
    // the chain is raised to 1. kDryLevel is left out of the list and keeps its 0, so evaluate
    // returns the wet path alone until a test sets it.
    for (State::eTarget t : {State::kPreGain, State::kOutputGain, State::kInputTrim, State::kTrimCompensation,
                             State::kReleaseMakeup, State::kHighPassCompensation, State::kInputDrive, State::kKeyGain,
                             State::kSaturationFeed, State::kThresholdFactor, State::kSaturationDrive,
                             State::kSaturationOutput, State::kDetectorTrim, State::kSaturationTrim,
                             State::kCharacterOutput, State::kWetLevel})
        s->setTarget(t, 1.0);
    s->setAttackTime(1.0);
    s->setReleaseTime(200.0);
    return s;
}

bool finiteSection(const Biquad& b)
{
    return std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1) &&
           std::isfinite(b.a2);
}

// Poles inside the unit circle (the stability triangle).
bool stableSection(const Biquad& b)
{
    // For the denominator 1 + a1 z^-1 + a2 z^-2. A pass-through (a1 = a2 = 0) satisfies both
    // conditions, while a pole exactly on the circle at z = 1 (a1 = -1, a2 = 0) fails because 1 <
    // 1 is false. A NaN coefficient fails too, since its comparisons are false.
    return std::fabs(b.a2) < 1.0 && std::fabs(b.a1) < 1.0 + b.a2;
}

TEST(Bramblor_CompXT_State, ConstructionLeavesTheResetValues)
{
    State s;
    EXPECT_TRUE(s.m_bInstant);
    EXPECT_EQ(s.m_fEnvelope, 0.0);
    EXPECT_EQ(s.m_fGain, 1.0);
    EXPECT_EQ(s.m_fWeight, 1.0);
    for (int i = 0; i < State::kNumTargets; ++i) {
        // The saturation drive and output start at unity and the other targets at 0. Target and
        // smoothed value must agree, or a new state would begin with a ramp.
        const double expected = (i == State::kSaturationDrive || i == State::kSaturationOutput) ? 1.0 : 0.0;
        EXPECT_EQ(s.m_afTarget[i], expected) << i;
        EXPECT_EQ(s.m_afSmoothed[i], expected) << i;
    }
    EXPECT_EQ(s.m_nSatMode, State::kSatHarmonics);
    EXPECT_EQ(s.m_eHPFMode, State::eHPF20);
    EXPECT_EQ(s.m_nUpFrames, 4u);
    EXPECT_EQ(s.m_nDownFrames, 1u);
    // The end of a crossfade puts this index back to the same 4, which the fade tests below check,
    // so the start value and the cleared value have to change together.
    EXPECT_EQ(s.m_nTubeRead, 4u);
    EXPECT_FALSE(s.m_bInputBoost);
    EXPECT_TRUE(s.m_bCompressAudio);
    EXPECT_TRUE(s.m_bTrimCompensation && s.m_bReleaseMakeup && s.m_bHighPassCompensation);
    // The harmonic coefficients: Chebyshev sums scaled to unit slope.
    const double* c = s.m_Harmonics.m_afCoef;
    EXPECT_NEAR(c[1], 1.0, 1e-15);
    EXPECT_NEAR(c[2], 0.04535234870715404, 1e-15);
    EXPECT_NEAR(c[3], -0.20854799835691362, 1e-15);
    EXPECT_NEAR(c[4], -0.02660592645754705, 1e-15);
    EXPECT_NEAR(c[5], 0.14997137799685595, 1e-15);
}

TEST(Bramblor_CompXT_State, SampleRateConfiguresTheTubeAtFourTimesTheRate)
{
    State s;
    s.setSampleRate(48000.0, 32);
    // 4 * 48000 = 192000. The tube and the harmonics model both have to be told this rate and not
    // the host's, or their filter corners would land two octaves off.
    EXPECT_EQ(s.m_fOversampledRate, 192000.0f);
    EXPECT_EQ(s.m_Tube.m_fSampleRate, 192000.0f);
    EXPECT_TRUE(s.m_Tube.m_bInputHP);
    EXPECT_FALSE(s.m_Tube.m_bOutputEQ);
    EXPECT_EQ(s.m_Tube.m_fToneHz, 11500.0f);
    EXPECT_EQ(s.m_Tube.m_Smoother.targets[OV::DSP::WarmTube::kSlotOutput], 0.804918646812439f);
    EXPECT_EQ(s.m_Tube.m_Smoother.targets[OV::DSP::WarmTube::kSlotSag], 1.6f);
    EXPECT_EQ(s.m_Harmonics.m_fSampleRate, 192000.0);
}

// One sample rate per test instance. The name becomes part of the test's name, for which
// GoogleTest accepts letters, digits and underscores.
struct RateCase {
    const char* name;
    double rate;
};

class Bramblor_CompXT_StateRate : public ::testing::TestWithParam<RateCase> {};

// Every design stays finite and stable at any rate: a corner at or above half the rate (the air
// shelf at 22.05 kHz) or a rate of 0 gives the pass-through, never an infinite coefficient.
TEST_P(Bramblor_CompXT_StateRate, DesignsStayFiniteAndStable)
{
    const RateCase c = GetParam();
    auto s = makeNeutral(c.rate);
    for (const Biquad* b : {&s->m_DetectorHighPass8, &s->m_AirShelf, &s->m_LowBump, &s->m_SidechainHighPass,
                            &s->m_TubeShelf, &s->m_Harmonics.m_LowPass, &s->m_Harmonics.m_HighPass}) {
        EXPECT_TRUE(finiteSection(*b));
        EXPECT_TRUE(stableSection(*b));
    }
    for (State::eHPFMODE m : {State::eHPF300, State::eHPF100, State::eHPF20}) {
        s->setHPF(m);
        EXPECT_TRUE(finiteSection(s->m_SidechainHighPass));
    }
    // Of the rates listed below, this picks 0 and 22050. Half of 22050 is 11025, under the air
    // shelf's corner, so the section must be the pass-through with b0 = 1 and a1 = 0.
    if (!(c.rate > 26000.0)) {
        EXPECT_EQ(s->m_AirShelf.b0, 1.0);
        EXPECT_EQ(s->m_AirShelf.a1, 0.0);
    }
    EXPECT_TRUE(std::isfinite(s->m_afTarget[State::kAttackCoef]));
    // The coefficient is the share of the old envelope kept per frame; above 1 the envelope would
    // grow without end.
    EXPECT_LE(s->m_afTarget[State::kAttackCoef], 1.0);
    // The same state runs through the three models without a reset, so each model also starts from
    // what the previous one left in the shared filters and delays. 256 frames are well past the
    // 16-frame delay, so real signal reaches the output.
    for (int mode : {0, 1, 2}) {
        s->m_nSatMode = mode;
        for (int n = 0; n < 256; ++n) {
            const double o = s->evaluate(0.5 * std::sin(0.05 * n), 0.0);
            ASSERT_TRUE(std::isfinite(o)) << mode << " " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Bramblor_CompXT_StateRate,
                         ::testing::Values(RateCase{"zero", 0.0}, RateCase{"r22050", 22050.0},
                                           RateCase{"r44100", 44100.0}, RateCase{"r96000", 96000.0},
                                           RateCase{"r192000", 192000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bramblor_CompXT_State, DryPathReturnsTheInputSixteenFramesLater)
{
    auto s = makeNeutral();
    // With the wet path muted and the dry level at 1, the output is the delayed input alone.
    s->setTarget(State::kWetLevel, 0.0);
    s->setTarget(State::kDryLevel, 1.0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    double in[64];
    for (int n = 0; n < 64; ++n) {
        in[n] = d(rng);
        const double o = s->evaluate(in[n], 0.0);
        // Frames 0 to 15 are the empty delay line; frame 16 returns in[0], frame 17 in[1], and so
        // on. The comparison is exact because the dry path applies unit gains and no filter.
        ASSERT_EQ(o, n < 16 ? 0.0 : in[n - 16]) << n;
    }
}

// Uncompressed, the gain factor sits at the top of the curve: 0.172 dB below unity.
TEST(Bramblor_CompXT_State, QuietInputKeepsTheLargestGainFactor)
{
    auto s = makeNeutral();
    for (int n = 0; n < 100; ++n)
        s->evaluate(1e-5 * std::sin(0.1 * n), 0.0);
    // The gain is held at its upper limit, so it equals the constant exactly. -0.172 dB is a
    // factor of about 0.9804, which is why the other tests call a signal uncompressed at kMaxGain
    // and not at 1.
    EXPECT_EQ(s->m_fGain, State::kMaxGain);
    EXPECT_NEAR(20.0 * std::log10(s->m_fGain), -0.172, 5e-4);
}

// A silent or exactly-zero detector keeps everything finite, with or without the key, whatever
// the threshold factor, and the gain factor stays at its top.
TEST(Bramblor_CompXT_State, ZeroDetectorNeverYieldsANaN)
{
    for (bool key : {false, true}) {
        // A threshold factor of 0 and a very large one are the two extremes that a zero detector
        // can be combined with in the gain computation.
        for (double threshold : {0.0, 1.0, 1e6}) {
            auto s = makeNeutral();
            s->m_bExternalKey = key;
            s->setTarget(State::kThresholdFactor, threshold);
            // A time of 0 gives a coefficient of 0, so the envelope keeps nothing of its past and
            // takes the detector's zero directly.
            s->setAttackTime(0.0);
            s->setReleaseTime(0.0);
            for (int n = 0; n < 64; ++n) {
                const double o = s->evaluate(0.0, 0.0);
                ASSERT_EQ(o, 0.0);
                ASSERT_TRUE(std::isfinite(s->m_fEnvelope) && std::isfinite(s->m_fGain));
            }
            EXPECT_EQ(s->m_fGain, State::kMaxGain);
        }
    }
}

// With the key on, the detector follows the key even though the input is silent.
TEST(Bramblor_CompXT_State, ExternalKeyDrivesTheDetector)
{
    auto s = makeNeutral();
    s->m_bExternalKey = true;
    // 4410 frames are 100 ms, or 100 periods of the 1 kHz key, which is long against the 1 ms
    // attack.
    for (int n = 0; n < 4410; ++n)
        s->evaluate(0.0, std::sin(2.0 * kPi * 1000.0 * n / 44100.0));
    // The key is scaled by the gain it causes (a feedback detector): it settles low on the curve.
    EXPECT_GT(s->m_fEnvelope, 0.01);
    EXPECT_LT(s->m_fGain, 0.5);
    // Without it the same key does nothing.
    auto t = makeNeutral();
    for (int n = 0; n < 4410; ++n)
        t->evaluate(0.0, std::sin(2.0 * kPi * 1000.0 * n / 44100.0));
    EXPECT_EQ(t->m_fGain, State::kMaxGain);
}

// A loud input is compressed: the gain factor falls, and the envelope rises faster with a short
// attack than with a long one.
TEST(Bramblor_CompXT_State, LoudInputLowersTheGainAtTheAttackRate)
{
    // 0 marks the first run, which has nothing to be compared with. The attack times ascend, so
    // each later envelope must be lower than the one before.
    double previous = 0.0;
    for (double attackMs : {0.1, 10.0, 100.0}) {
        auto s = makeNeutral();
        s->setAttackTime(attackMs);
        // 441 frames are 10 ms. For a steady step, the 0.1 ms attack would be complete by then,
        // the 10 ms attack would have covered 80 %, and the 100 ms attack about 15 % (1 -
        // 0.2^0.1). A much longer run would let the three envelopes converge and hide the
        // difference.
        for (int n = 0; n < 441; ++n)
            s->evaluate(0.9 * std::sin(2.0 * kPi * 1000.0 * n / 44100.0), 0.0);
        SCOPED_TRACE(attackMs);
        EXPECT_LT(s->m_fGain, State::kMaxGain);
        if (previous != 0.0) {
            EXPECT_LT(s->m_fEnvelope, previous);
        }
        previous = s->m_fEnvelope;
    }
}

TEST(Bramblor_CompXT_State, PolynomialClipperMeetsOneAtItsKnee)
{
    struct Row {
        float q;
        float expected;
        float tolerance;
    };
    // Beyond the knee at 1.875 the result is the constant 1 or -1, hence a tolerance of 0. At the
    // knee itself the polynomial is evaluated and misses 1 by its rounded constants, hence 1e-5.
    for (Row r : {Row{3.0f, 1.0f, 0.0f}, Row{-3.0f, -1.0f, 0.0f}, Row{1.9f, 1.0f, 0.0f}, Row{1.875f, 1.0f, 1e-5f},
                  Row{-1.875f, -1.0f, 1e-5f}, Row{0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(r.q);
        EXPECT_NEAR(State::polynomialClip(r.q), r.expected, r.tolerance);
    }
    // Odd and not decreasing up to the knee.
    float last = -2.0f;
    for (float q = -1.875f; q <= 1.875f; q += 0.01f) {
        const float y = State::polynomialClip(q);
        ASSERT_GE(y, last - 1e-6f) << q; // flat at the knee, to the constants' precision
        ASSERT_EQ(y, -State::polynomialClip(-q));
        last = y;
    }
}

// Each model alone is aligned to about 16 frames: an impulse comes out near frame 16.
TEST(Bramblor_CompXT_State, EachModelDelaysByAboutSixteenFrames)
{
    // Dry and wet signals are summed, and the dry path is exactly 16 frames late, so a model with
    // another delay would cause comb filtering in a mix. Calling saturate directly leaves the
    // detector and its gain out of the measurement.
    for (int mode : {State::kSatTube, State::kSatPolynomial, State::kSatHarmonics}) {
        SCOPED_TRACE(mode);
        auto s = makeNeutral();
        s->m_nSatMode = mode;
        s->setTarget(State::kWetLevel, 1.0);
        // Let the tube's configuration ramps settle first.
        for (int n = 0; n < 4096; ++n)
            s->saturate(0.0);
        int peakAt = -1;
        double peak = 0.0;
        for (int n = 0; n < 64; ++n) {
            const double y = std::fabs(s->saturate(n == 0 ? 0.3 : 0.0));
            // The strict comparison keeps the first of several equal peaks.
            if (y > peak) {
                peak = y;
                peakAt = n;
            }
        }
        // The models' filters have different phase, so the largest sample may lie a few frames
        // before 16 or one after it.
        EXPECT_GE(peakAt, 11);
        EXPECT_LE(peakAt, 17);
    }
}

TEST(Bramblor_CompXT_State, SaturationModeOutsideTheModelsIsSilent)
{
    auto s = makeNeutral();
    // The models are numbered 0 to 2, so 3 is the first value that selects none.
    s->m_nSatMode = 3;
    EXPECT_EQ(s->saturate(0.5), 0.0);
    s->m_bCrossfading = true;
    s->m_bInstant = false;
    // 3000 frames are more than the 1838 a fade between real models takes. The flag staying set
    // shows that an unknown model does not complete a fade.
    for (int n = 0; n < 3000; ++n)
        s->saturate(0.5);
    EXPECT_TRUE(s->m_bCrossfading);
}

// The from and to fields hold model numbers: 0 tube, 1 polynomial, 2 harmonics. The weight arrays
// run the other way round, with 0 for harmonics and 2 for the tube, so the weight index is 2 minus
// the model number.
struct FadeCase {
    const char* name;
    int from;
    int to;
};

class Bramblor_CompXT_StateFade : public ::testing::TestWithParam<FadeCase> {};

// A model change crossfades until the weights settle, then leaves the new model alone with the
// silent paths cleared.
TEST_P(Bramblor_CompXT_StateFade, CrossfadeEndsAndClearsTheSilentPaths)
{
    const FadeCase c = GetParam();
    auto s = makeNeutral();
    s->m_bInstant = false;
    // A model change needs all three parts: the flag, the new model, and a target of 1 for its
    // weight with 0 for the others. The comparisons yield bools, which convert to exactly 1.0 or
    // 0.0.
    auto setModel = [&](int model) {
        s->m_bCrossfading = true;
        s->m_nSatMode = model;
        s->m_afSatTarget[State::kWeightHarmonics] = model == State::kSatHarmonics;
        s->m_afSatTarget[State::kWeightPolynomial] = model == State::kSatPolynomial;
        s->m_afSatTarget[State::kWeightTube] = model == State::kSatTube;
    };
    // A new state already runs the harmonics model; another starting model is first faded in
    // completely, so that the measured fade begins with settled weights. The 5000 limit keeps a
    // fade that never ends from hanging the test.
    if (c.from != State::kSatHarmonics) {
        setModel(c.from);
        for (int n = 0; n < 5000 && s->m_bCrossfading; ++n)
            s->saturate(0.3 * std::sin(0.05 * n));
        ASSERT_FALSE(s->m_bCrossfading);
    }
    setModel(c.to);
    int frames = 0;
    double lastWeight = 0.0;
    while (s->m_bCrossfading && frames < 5000) {
        // Read before the call, so after the loop it holds the weight one frame before the fade
        // ended.
        lastWeight = s->m_afSatWeight[c.to == State::kSatHarmonics ? 0 : c.to == State::kSatPolynomial ? 1 : 2];
        s->saturate(0.3 * std::sin(0.05 * frames));
        ++frames;
    }
    ASSERT_FALSE(s->m_bCrossfading);
    // 0.995^n < 1e-4 from n = 1838 on.
    EXPECT_NEAR(frames, 1838, 2);
    // After 1837 frames the remainder 0.995^1837 is still just over 1e-4, so the weight must be
    // under 0.9999. The fade may therefore not be cut short with an audible step.
    EXPECT_LT(lastWeight, 0.9999);
    const int w = c.to == State::kSatHarmonics ? 0 : c.to == State::kSatPolynomial ? 1 : 2;
    // Smoothing alone would stop near 1 and near 0; the exact values show that the weights are set
    // to their targets when the fade ends.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s->m_afSatWeight[i], i == w ? 1.0 : 0.0);
    // Old samples left in a silent path would be heard when that model is faded in again. A fade
    // to the polynomial model goes through both this block and the next.
    if (c.to != State::kSatHarmonics) {
        for (double v : s->m_afHarmonicsDelay)
            EXPECT_EQ(v, 0.0);
        EXPECT_EQ(s->m_Harmonics.m_LowPass.y1, 0.0);
    }
    if (c.to != State::kSatTube) {
        for (double v : s->m_afTubeDelay)
            EXPECT_EQ(v, 0.0);
        EXPECT_EQ(s->m_nTubeRead, 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Bramblor_CompXT_StateFade,
                         ::testing::Values(FadeCase{"harmonicsToTube", 2, 0}, FadeCase{"harmonicsToPolynomial", 2, 1},
                                           FadeCase{"tubeToHarmonics", 0, 2}, FadeCase{"polynomialToTube", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bramblor_CompXT_State, InstantCrossfadeEndsAtOnce)
{
    auto s = makeNeutral();
    s->m_bCrossfading = true;
    s->m_nSatMode = State::kSatTube;
    s->m_afSatTarget[0] = 0.0;
    s->m_afSatTarget[2] = 1.0;
    s->saturate(0.1);
    EXPECT_FALSE(s->m_bCrossfading);
    EXPECT_EQ(s->m_afSatWeight[2], 1.0);
}

// The step tables are read only inside their ten entries, whatever the value.
TEST(Bramblor_CompXT_State, TableTimesStayInsideTheTable)
{
    struct Row {
        const char* name;
        const double* table;
        double v;
        bool stepped;
        double expected;
    };
    const double* a = State::s_cfAttackTable;
    const double* r = State::s_cfReleaseTable;
    for (Row row : {Row{"attack1", a, 1.0, false, 300.0}, Row{"attack1Stepped", a, 1.0, true, 300.0},
                    Row{"attackHalfStepped", a, 0.5, true, 3.0}, Row{"attackHalf", a, 0.5, false, 2.0},
                    Row{"attack0", a, 0.0, true, 0.1}, Row{"attackBelow", a, -0.2, true, 0.1},
                    Row{"attackBelowLinear", a, -0.2, false, 0.1}, Row{"attackAbove", a, 1.3, true, 300.0},
                    Row{"attackAboveLinear", a, 1.05, false, 300.0}, Row{"attackNaN", a, std::nan(""), true, 0.1},
                    Row{"attackNaNLinear", a, std::nan(""), false, 0.1}, Row{"release0", r, 0.0, false, 200.0},
                    Row{"release1", r, 1.0, true, 2400.0}, Row{"releaseNearTop", r, 0.99, false, 2000.0 + 0.91 * 400.0}}) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(State::tableTime(row.table, row.v, row.stepped), row.expected, 1e-9);
    }
}

TEST(Bramblor_CompXT_State, TimeCoefficientCoversFourFifthsOfAStep)
{
    const double c = State::timeCoefficient(10.0, 44100.0);
    // 10 ms at 44100 Hz are 441 frames. After them 0.2 of the distance is left, so 80 % of the
    // step is covered.
    EXPECT_NEAR(std::pow(c, 441.0), 0.2, 1e-12);
    EXPECT_EQ(State::timeCoefficient(0.0, 44100.0), 0.0);
    EXPECT_EQ(State::timeCoefficient(10.0, 0.0), 0.0);
    // Unlimited, a negative time would give about 1.0037 here, and an envelope multiplied by that
    // each frame would grow. The limit of 1 makes it hold its value instead.
    EXPECT_EQ(State::timeCoefficient(-10.0, 44100.0), 1.0);
}

TEST(Bramblor_CompXT_State, EvaluatesUnderTheRealtimeGuard)
{
    auto s = makeNeutral();
    s->m_bInstant = false;
    s->m_bExternalKey = true;
    // Opened after the state is built, because makeNeutral allocates.
    platform::RealtimeScope realtime;
    for (int model : {2, 1, 0, 2}) {
        s->m_bCrossfading = true;
        s->m_nSatMode = model;
        s->m_afSatTarget[0] = model == 2;
        s->m_afSatTarget[1] = model == 1;
        s->m_afSatTarget[2] = model == 0;
        // 2500 frames outlast the 1838 of a fade, so the clearing of the silent paths at its end
        // also runs inside the guard.
        for (int n = 0; n < 2500; ++n)
            s->evaluate(0.5 * std::sin(0.03 * n), 0.2 * std::sin(0.011 * n));
    }
}

} // namespace

namespace {

// Evaluates the transfer function on the unit circle at z = e^(jw), with a0 taken as 1 and a1 and
// a2 added in the denominator. A design using the opposite sign for them would fail here. f = 0
// gives z^-1 = 1, and f = fs / 2 gives z^-1 = -1.
double magnitudeAt(const Biquad& b, double f, double fs)
{
    const double w = 2.0 * kPi * f / fs;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    return std::abs((b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2));
}

// The fixed designs meet their defining gains: the high-pass is 3 dB down at its corner, the
// shelves reach A^2 on their shelf side and 1 on the other.
TEST(Bramblor_CompXT_State, DesignsMeetTheirDefiningGains)
{
    struct Row {
        const char* name;
        int kind; // 0 high-pass, 1 low shelf, 2 high shelf
        double f, A, S, probe, expected;
    };
    const double fs = 48000.0;
    // A is the square root of the shelf's gain: A = 1.4125 is 3 dB, and A * A = 1.9953 is 6 dB. At
    // the corner the high shelf is halfway in dB, so its gain there is A.
    const double A = std::pow(10.0, 6.0 / 40.0);
    for (Row r : {Row{"hp8", 0, 8.0, 0, 0, 8.0, std::sqrt(0.5)}, Row{"hp300", 0, 300.0, 0, 0, 300.0, std::sqrt(0.5)},
                  Row{"hp300Nyquist", 0, 300.0, 0, 0, 24000.0, 1.0}, Row{"lowShelfDc", 1, 200.0, A, 1.0, 0.0, A * A},
                  Row{"lowShelfTop", 1, 200.0, A, 0.6, 24000.0, 1.0}, Row{"highShelfTop", 2, 3000.0, A, 1.0, 24000.0, A * A},
                  Row{"highShelfDc", 2, 3000.0, A, 1.9, 0.0, 1.0}, Row{"highShelfCorner", 2, 3000.0, A, 1.0, 3000.0, A}}) {
        SCOPED_TRACE(r.name);
        Biquad b;
        // The design functions take the rate from the section itself, so it must be set before
        // they are called.
        b.fs = fs;
        if (r.kind == 0)
            State::designFirstOrderHighPass(b, r.f);
        else if (r.kind == 1)
            State::designLowShelf(b, r.f, r.A, r.S);
        else
            State::designHighShelf(b, r.f, r.A, r.S);
        EXPECT_NEAR(magnitudeAt(b, r.probe, fs), r.expected, 1e-9);
        EXPECT_TRUE(stableSection(b));
    }
    // At or above half the rate, or at a corner of 0, nothing is designed.
    for (double f : {0.0, -5.0, 24000.0, 30000.0}) {
        Biquad b;
        b.fs = fs;
        // A marker value: finding 1 afterwards proves that the pass-through was written, and not
        // that the section was left as it was.
        b.b0 = 2.0;
        State::designHighShelf(b, f, A, 1.0);
        EXPECT_EQ(b.b0, 1.0) << f;
        b.b0 = 2.0;
        State::designFirstOrderHighPass(b, f);
        EXPECT_EQ(b.b0, 1.0) << f;
    }
}

// Each smoothed value moves towards its target by its own rise or fall constant per frame.
TEST(Bramblor_CompXT_State, SmoothedValuesRiseAndFallAtTheirOwnRates)
{
    struct Row {
        State::eTarget target;
        double rise, fall;
    };
    // From 0.5 towards 1, the pre-gain rises to 0.0001 + 0.9999 * 0.5 = 0.50005 in one frame;
    // towards 0 it falls to 0.995 * 0.5 = 0.4975. Most rows rise no faster than they fall, but the
    // attack coefficient does the opposite.
    for (Row r : {Row{State::kPreGain, 0.0001, 0.005}, Row{State::kOutputGain, 0.005, 0.005},
                  Row{State::kInputDrive, 0.0001, 0.005}, Row{State::kSaturationFeed, 0.0001, 0.005},
                  Row{State::kSaturationDrive, 0.0005, 0.005}, Row{State::kWetLevel, 0.005, 0.005},
                  Row{State::kThresholdFactor, 0.0003, 0.005}, Row{State::kAttackCoef, 0.005, 0.0003},
                  Row{State::kReleaseCoef, 0.0003, 0.005}}) {
        SCOPED_TRACE(r.target);
        auto s = makeNeutral();
        // In instant mode the smoothed value would jump to its target, and no rate could be
        // measured.
        s->m_bInstant = false;
        s->m_afSmoothed[r.target] = 0.5;
        s->m_afTarget[r.target] = 1.0;
        s->evaluate(0.0, 0.0);
        EXPECT_NEAR(s->m_afSmoothed[r.target], r.rise * 1.0 + (1.0 - r.rise) * 0.5, 1e-15);
        s->m_afSmoothed[r.target] = 0.5;
        s->m_afTarget[r.target] = 0.0;
        s->evaluate(0.0, 0.0);
        EXPECT_NEAR(s->m_afSmoothed[r.target], (1.0 - r.fall) * 0.5, 1e-15);
    }
    // Bypass fades the processing weight out at 0.005 a frame; a tiny value flushes to 0.
    auto s = makeNeutral();
    s->m_bInstant = false;
    s->m_bBypass = true;
    s->evaluate(0.0, 0.0);
    EXPECT_NEAR(s->m_fWeight, 0.995, 1e-15);
    s->m_afTarget[State::kKeyGain] = 0.0;
    // Multiplying by 0.995 forever only approaches 0 and ends in denormal numbers, which many
    // processors handle slowly, so a value this small is replaced by exact 0.
    s->m_afSmoothed[State::kKeyGain] = 1e-15;
    s->evaluate(0.0, 0.0);
    EXPECT_EQ(s->m_afSmoothed[State::kKeyGain], 0.0);
}

} // namespace
