// The versatile filter run over real buffers: sines against the three stages' transfer functions
// derived here from the stage equations (small signals, where the saturation term is a fixed
// share of the band state), the filter's own magnitude response against the same with the
// display's damping, the normalisation kept finite where a stage held at its limit would divide
// by 0, shift/type/bypass modulation through the block driver, the template copy, the four-lane
// pass against the scalar loop, signal detection and long loud runs at the extremes.
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Filter/BFilterVersatile.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using tessora::test::FilterRig;
using tessora::test::SimdScope;
using tessora::test::measureSineGain;
using tessora::test::quiet;
using Rig = FilterRig<BFilterVersatile>;

// The settings of a filter block as the user sets them.
struct Setting {
    const char* name;
    float cutoff = 0.5f;
    float res[3] = {0.0f, 0.0f, 0.0f};
    float shiftB = 0.0f, shiftC = 0.0f;
    float type[3] = {0.0f, 0.0f, 0.0f};
    float amount[3] = {1.0f, 1.0f, 1.0f};
    float gain = 0.5f;
};

BParFXFilter blockOf(const Setting& s)
{
    BParFXFilter b;
    b.ResetParameters();
    b.cutoff = s.cutoff;
    b.resonance = s.res[0];
    b.filter_resB = s.res[1];
    b.filter_resC = s.res[2];
    b.filter_shiftB = s.shiftB;
    b.filter_shiftC = s.shiftC;
    b.filter_typeA = s.type[0];
    b.filter_typeB = s.type[1];
    b.filter_typeC = s.type[2];
    b.filter_bypA = s.amount[0];
    b.filter_bypB = s.amount[1];
    b.filter_bypC = s.amount[2];
    b.filter_gain = s.gain;
    return b;
}

// ---- the model, from the filter's formulas --------------------------------------------------------

struct StageModel {
    double c, d, lp, bp, hp, amount, gain;
};

struct Model {
    StageModel st[3];
    double level; // gain x normalisation
};

double feedbackOf(double r) { return r <= 0.5 ? 1.3 * r : (r - 0.5) * 0.66 + 0.65; }

Model modelOf(const Setting& s, double fs)
{
    Model m{};
    const double note1 = 20.0 + 111.0 * s.cutoff;
    const double notes[3] = {note1, note1 + 80.0 * s.shiftB, note1 + 80.0 * s.shiftB + 80.0 * s.shiftC};
    for (int i = 0; i < 3; ++i) {
        const double g = feedbackOf(s.res[i]);
        const double limit = (1.3075 + g) * 0.293 * g + 0.7352;
        const double t = s.type[i];
        StageModel& st = m.st[i];
        st.c = std::min(limit, 6.283 / fs * 440.0 * std::pow(2.0, (notes[i] - 69.0) / 12.0));
        st.d = 2.0 - 2.0 * g;
        st.lp = t < 0.5 ? (0.5 - t) * 2 : 0.0;
        st.bp = t < 0.5 ? 2 * t : (1 - t) * 2;
        st.hp = t < 0.5 ? 0.0 : (t - 0.5) * 2;
        st.amount = s.amount[i];
        st.gain = st.amount / ((1 - s.res[i]) * 1.4 + 0.05) + (1 - st.amount);
    }
    const auto term = [&](int a, int b) {
        return (m.st[a].gain - 1) * (m.st[b].gain - 1) / (6 * m.st[a].c / m.st[b].c - 5);
    };
    const double total = m.st[0].gain + m.st[1].gain + m.st[2].gain + term(2, 0) + term(2, 1) + term(1, 0);
    m.level = std::pow(10.0, (s.gain - 0.5) * 3) * 3.0 / total;
    return m;
}

// One stage's transfer: hp = x - d band[n-1] - low[n-1], band = c hp + band[n-1],
// low = c band + low[n-1], blended with the input; extraDamping adds to d.
std::complex<double> stageResponse(const StageModel& st, double extraDamping, double w)
{
    const std::complex<double> u = std::polar(1.0, -w);
    const std::complex<double> one = 1.0;
    // Solve the three equations at z^-1 = u for a unit input.
    const double d = st.d + extraDamping;
    const std::complex<double> hp = one / (one + d * st.c * u / (one - u) + st.c * st.c * u / ((one - u) * (one - u)));
    const std::complex<double> band = st.c * hp / (one - u);
    const std::complex<double> low = st.c * band / (one - u);
    const std::complex<double> f = st.lp * low + st.bp * band + st.hp * hp;
    return st.amount * (f - one) + one;
}

double modelMagnitude(const Model& m, double extraDamping, double w)
{
    std::complex<double> h = 1.0;
    for (const StageModel& st : m.st)
        h *= stageResponse(st, extraDamping, w);
    return std::abs(h) * m.level;
}

const Setting kSettings[] = {
    {"six-pole low-pass", 0.45f, {0, 0, 0}, 0, 0, {0, 0, 0}, {1, 1, 1}, 0.5f},
    {"resonant band-pass spread", 0.4f, {0.6f, 0.3f, 0.5f}, 0.15f, 0.1f, {0.5f, 0.5f, 0.5f}, {1, 0.7f, 1}, 0.6f},
    {"high-pass morphs, half blended", 0.55f, {0.2f, 0.4f, 0}, 0.05f, 0.2f, {1, 0.75f, 0.3f}, {0.5f, 1, 0.8f},
     0.4f},
    {"every stage bypassed passes the input times gain", 0.3f, {0.9f, 0.9f, 0.9f}, 0.5f, 0.5f, {0.2f, 0.6f, 1},
     {0, 0, 0}, 0.75f},
};

void apply(BFilterVersatile& f, const Setting& s)
{
    f.ApplyBlock(blockOf(s));
    f.Reset(); // settles the output gain on the new normalisation
}

// ---- tests ----------------------------------------------------------------------------------------

TEST(BFilterVersatile, SineResponsesFollowTheStageEquations)
{
    const double fs = 44100.0;
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.name);
        Rig rig(1, static_cast<float>(fs));
        apply(rig.filter, s);
        const Model m = modelOf(s, fs);
        // Small signals: the saturation adds 0.06 of the previous band state, i.e. takes 0.06 off
        // the damping.
        for (double hz : {60.0, 250.0, 900.0, 2500.0, 7000.0}) {
            Rig fresh(1, static_cast<float>(fs));
            apply(fresh.filter, s);
            const double measured = measureSineGain(quiet(fresh, 256), fs, hz, 0.4);
            const double expected = modelMagnitude(m, -0.06, 6.283 / fs * hz);
            EXPECT_NEAR(measured, expected, 0.02 * expected + 1e-5) << hz << " Hz";
        }
    }
    // Bypassed: exactly the gain at every frequency, normalisation 1.
    Rig rig;
    apply(rig.filter, kSettings[3]);
    EXPECT_FLOAT_EQ(rig.filter.normalisation, 1.0f);
    EXPECT_NEAR(measureSineGain(rig.processor(128), 44100.0, 3000.0), std::pow(10.0, 0.75), 1e-3);
}

TEST(BFilterVersatile, MagnitudeResponseSpansTheAudioRangeWithTheDisplayDamping)
{
    const double fs = 48000.0;
    constexpr int kCount = 512;
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.name);
        BFilterVersatile f;
        f.Initialize(static_cast<float>(fs));
        f.ApplyBlock(blockOf(s));
        std::vector<double> out(kCount, -1.0);
        f.GetMagnitudeResponse(out.data(), kCount);
        const Model m = modelOf(s, fs);
        for (int i = 0; i < kCount; i += 37) {
            const double hz = 21.5 * std::pow(22050.0 / 21.5, i / double(kCount - 1));
            const double expected = modelMagnitude(m, 0.012, 6.283 / fs * hz);
            EXPECT_NEAR(out[i], expected, 1e-4 * expected + 1e-9) << i;
        }
        EXPECT_NEAR(out[0], modelMagnitude(m, 0.012, 6.283 / fs * 21.5), 1e-9 + 1e-5 * out[0]);
        EXPECT_NEAR(out[kCount - 1], modelMagnitude(m, 0.012, 6.283 / fs * 22050.0), 1e-9 + 1e-5 * out[kCount - 1]);
    }
    BFilterVersatile f;
    f.Initialize(44100.0f);
    double one = -1.0;
    f.GetMagnitudeResponse(&one, 1); // a single point must not divide by count - 1
    EXPECT_TRUE(std::isfinite(one));
}

// Stage 3 held at a low resonance's limit while stage 1, at full resonance, reaches higher: the
// ratio of their coefficients falls through 5/6, where 6 r - 5 would be 0.
TEST(BFilterVersatile, NormalisationNeverDividesByZero)
{
    struct Case {
        float res[3];
        float amount[3];
    } cases[] = {{{1.0f, 0.0f, 0.0f}, {1, 1, 1}}, {{1.0f, 1.0f, 0.0f}, {1, 1, 1}}, {{0.0f, 1.0f, 0.0f}, {0, 1, 1}},
                 {{1.0f, 0.0f, 1.0f}, {1, 1, 0.5f}}};
    for (const Case& c : cases) {
        Setting s{"limit"};
        std::copy(std::begin(c.res), std::end(c.res), s.res);
        std::copy(std::begin(c.amount), std::end(c.amount), s.amount);
        BFilterVersatile f;
        f.Initialize(44100.0f);
        f.ApplyBlock(blockOf(s));
        bool crossed = false;
        for (int i = 0; i <= 20000; ++i) {
            f.SetCutoff(0.7f + 0.3f * i / 20000.0f);
            crossed = crossed || f.coef[1] < f.coef[0] * 5.0f / 6.0f || f.coef[2] < f.coef[0] * 5.0f / 6.0f ||
                      f.coef[2] < f.coef[1] * 5.0f / 6.0f;
            ASSERT_TRUE(std::isfinite(f.normalisation) && f.normalisation > 0.0f && f.normalisation < 5.0f)
                << c.res[0] << " " << c.res[1] << " " << c.res[2] << " at " << i << ": " << f.normalisation;
        }
        EXPECT_TRUE(crossed) << "the sweep passes the ratio 5/6";
    }
}

TEST(BFilterVersatile, CoefficientsHoldAtTheStageLimitAndResonanceSetsTheDamping)
{
    BFilterVersatile f;
    f.Initialize(44100.0f);
    f.SetResA(1.0f, true);
    EXPECT_NEAR(f.damping[0], 0.04f, 1e-6f);
    f.SetResA(0.0f, true);
    EXPECT_FLOAT_EQ(f.damping[0], 2.0f);
    f.SetFilterInt(1.0f, 0.0f); // pitch 131, far above the limit
    EXPECT_FLOAT_EQ(f.coef[0], f.coefLimit[0]);
    EXPECT_NEAR(f.GetCutoffFreq(), 440.0 * std::pow(2.0, 62.0 / 12.0), 0.05);
}

// Shift, type and bypass buffers act once per 32-frame period through the block driver, on top of
// the bases, which they leave alone.
TEST(BFilterVersatile, ModulationBuffersMoveShiftTypeAndBypass)
{
    Rig rig;
    Setting s{"base", 0.3f};
    s.shiftB = 0.15f; // 12 semitones
    s.shiftC = 0.15f;
    s.amount[0] = s.amount[1] = s.amount[2] = 0.0f;
    apply(rig.filter, s);
    BFilterVersatile& f = rig.filter;
    std::vector<float> shift(16, -1.0f), type(16, 0.5f), bypass(16, 0.25f);
    f.SetModDataShift(shift.data());
    f.SetModDataType(type.data());
    f.SetModDataBypass(bypass.data());
    EXPECT_TRUE(f.IsModulated());
    rig.run(512);
    // Shifts clamp at 0: the upper stages sit on stage 1, never below.
    EXPECT_FLOAT_EQ(f.coef[1], f.coef[0]);
    EXPECT_FLOAT_EQ(f.coef[2], f.coef[0]);
    for (int st = 0; st < 3; ++st) {
        EXPECT_FLOAT_EQ(f.weightBP[st], 1.0f);
        EXPECT_FLOAT_EQ(f.amount[st], 0.25f);
        EXPECT_FLOAT_EQ(f.baseAmount[st], 0.0f);
        EXPECT_FLOAT_EQ(f.baseType[st], 0.0f);
        EXPECT_FLOAT_EQ(f.stageGain[st], 0.75f + 0.25f / 1.45f);
    }
    // Three stages on one coefficient: 3 / (3 u + 3 (u - 1)^2).
    const float u = 0.75f + 0.25f / 1.45f;
    EXPECT_NEAR(f.normalisation, 1.0f / (u + (u - 1.0f) * (u - 1.0f)), 1e-5f);
    // The value of the block's last period is the one in force; a raise of 0.075 is 6 semitones.
    shift.assign(16, 0.0f);
    shift[15] = 0.075f;
    rig.run(512);
    EXPECT_NEAR(f.coef[1] / f.coef[0], std::pow(2.0, 18.0 / 12.0), 1e-4);
    EXPECT_NEAR(f.coef[2] / f.coef[1], std::pow(2.0, 18.0 / 12.0), 1e-4);
    // Unmodulated again, the block values rule.
    f.SetModDataShift(nullptr);
    f.SetModDataType(nullptr);
    f.SetModDataBypass(nullptr);
    EXPECT_FALSE(f.IsModulated());
    f.ApplyBlock(blockOf(s));
    EXPECT_FLOAT_EQ(f.weightLP[0], 1.0f);
    EXPECT_FLOAT_EQ(f.amount[0], 0.0f);
}

TEST(BFilterVersatile, SettledBlocksDoNoRedesign)
{
    Rig rig;
    apply(rig.filter, kSettings[1]);
    rig.run(256);
    rig.filter.coef[0] = 0.123f;
    rig.run(256);
    EXPECT_EQ(rig.filter.coef[0], 0.123f);
    std::vector<float> cutoff(16, kSettings[1].cutoff);
    rig.filter.SetModDataCutoff(cutoff.data());
    rig.run(256);
    EXPECT_EQ(rig.filter.coef[0], 0.123f) << "an unchanged modulated cutoff designs nothing";
    rig.filter.Reset();
    rig.run(64);
    EXPECT_NE(rig.filter.coef[0], 0.123f) << "a reset designs again";
}

// A voice filter takes the template's settings, except what its own modulation drives.
TEST(BFilterVersatile, VoiceCopiesTheTemplateButKeepsModulatedTargets)
{
    BFilterVersatile group;
    group.Initialize(44100.0f);
    group.ApplyBlock(blockOf(kSettings[2]));
    group.Reset();

    Rig voice;
    std::vector<float> type(16, 0.0f);
    voice.filter.SetModDataType(type.data());
    std::fill(voice.src[0].begin(), voice.src[0].end(), 0.5f);
    voice.run(256);
    const float voiceLP = voice.filter.weightLP[0];
    voice.filter.CopyCoefficients(&group);
    EXPECT_EQ(voice.filter.shift2, group.shift2);
    EXPECT_EQ(voice.filter.shift3, group.shift3);
    EXPECT_EQ(voice.filter.baseType[1], group.baseType[1]);
    EXPECT_EQ(voice.filter.weightLP[0], voiceLP) << "type is modulated here";
    EXPECT_EQ(voice.filter.amount[0], group.amount[0]);
    EXPECT_EQ(voice.filter.normalisation, group.normalisation);
    EXPECT_EQ(voice.filter.coef[1], group.coef[1]);
    EXPECT_NE(voice.filter.states[0][0], 0.0f) << "a voice carrying signal keeps its states";

    Rig quietVoice;
    quietVoice.filter.states[0][0] = 1e-9f;
    quietVoice.filter.CopyCoefficients(&group);
    EXPECT_EQ(quietVoice.filter.states[0][0], 0.0f);
    EXPECT_EQ(quietVoice.filter.smoothedGain[0], group.gain * group.normalisation);
}

TEST(BFilterVersatile, FourLanePassMatchesTheScalarLoop)
{
#if !defined(__SSE__)
    GTEST_SKIP() << "no SSE build";
#endif
    constexpr int kChannels = 5; // one full group and one with a single lane
    Rig scalar(kChannels), vector(kChannels);
    for (Rig* r : {&scalar, &vector}) {
        apply(r->filter, kSettings[1]);
        r->filter.SetGain(0.9f); // the gain glides during the run
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
    for (int block = 0; block < 20; ++block) {
        for (int c = 0; c < kChannels; ++c)
            for (int n = 0; n < 512; ++n)
                scalar.src[c][n] = vector.src[c][n] = noise(rng);
        {
            SimdScope off(false);
            scalar.run(512, block % 2 == 0);
        }
        {
            SimdScope on(true);
            vector.run(512, block % 2 == 0);
        }
        for (int c = 0; c < kChannels; ++c)
            ASSERT_EQ(scalar.dst[c], vector.dst[c]) << "block " << block << " channel " << c;
    }
    EXPECT_EQ(scalar.filter.GetHasSignal(), vector.filter.GetHasSignal());
}

TEST(BFilterVersatile, SignalDetectionFollowsTheOutput)
{
    Rig rig;
    apply(rig.filter, kSettings[1]);
    EXPECT_FALSE(rig.filter.GetHasSignal());
    std::fill(rig.src[0].begin(), rig.src[0].end(), 0.5f);
    rig.run(256);
    EXPECT_TRUE(rig.filter.GetHasSignal());
    std::fill(rig.src[0].begin(), rig.src[0].end(), 0.0f);
    bool silent = false;
    for (int i = 0; i < 2000 && !silent; ++i) {
        rig.run(256);
        silent = !rig.filter.GetHasSignal();
    }
    EXPECT_TRUE(silent) << "the tail dies away";
}

TEST(BFilterVersatile, ExtremesStayFiniteOverLongLoudRuns)
{
    for (float cutoff : {0.0f, 1.0f})
        for (float shift : {0.0f, 1.0f})
            for (float type : {0.0f, 0.5f, 1.0f}) {
                Setting s{"extreme", cutoff, {1, 1, 1}, shift, shift, {type, type, type}, {1, 1, 1}, 1.0f};
                SCOPED_TRACE(::testing::Message() << cutoff << " " << shift << " " << type);
                Rig rig(2);
                apply(rig.filter, s);
                std::mt19937 rng(3);
                std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
                bool ok = true;
                for (int block = 0; block < 44100 * 10 / 512 && ok; ++block) {
                    for (auto& ch : rig.src)
                        for (float& v : ch)
                            v = noise(rng);
                    rig.run(512);
                    for (const auto& ch : rig.dst)
                        ok = ok && tessora::test::allFiniteWithin(ch.data(), 512, 1e4f);
                }
                EXPECT_TRUE(ok);
            }
}

} // namespace
