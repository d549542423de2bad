// The state-variable cores driven directly, as the filter-core wrapper drives them: control step
// every 32 frames, audio in chunks that never cross one. Responses are checked against the
// trapezoidal stage's transfer function derived here from the coefficient formulas, never
// through the cores' own response code.

#include "Engine/Filter/IDSPCore/FilterMultiSV.h"
#include "Engine/Filter/IDSPCore/FilterSV.h"

#include "../FilterTestSupport.h"
#include "CoreDriver.h"
#include "SVModel.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace OV::TESSORAFX;
using namespace tessora::test::sv;
using tessora::test::measureSineGain;

// ---------------------------------------------------------------------------------------------
// Driving a core.

template <typename Core>
struct Driver {
    // Leaves the core ready to produce sound. A constructed core starts suspended, with no output
    // signal, until onResume() is called. The 32 passed with the sample rate is the control period
    // in frames, the same one that run() steps by.
    explicit Driver(float fs, unsigned channels = 1) : channels(channels) {
        core.onInit();
        core.setNumInputChannels(channels);
        core.setNumOutputChannels(channels);
        core.onSetSampleRate(fs, 32);
        core.onReset();
        core.onResume();
    }
    // The type (the last index) first, as the framework selects it before any value: the
    // output gains of the four- and six-pole cores follow the type in force when they are set.
    void set(const std::vector<float>& params) {
        // The vector must hold at least the type: with an empty one, this unsigned subtraction
        // would wrap round and index far out of range.
        const unsigned last = static_cast<unsigned>(params.size()) - 1;
        // For the two-pole core's {0, 0.45, 0.3, 0}, index 3 goes in first, then 0, 1 and 2. In
        // the other order, the four-pole core would work out its output gain for the type selected
        // before.
        core.setParameter(last, params[last]);
        for (unsigned i = 0; i < last; ++i)
            core.setParameter(i, params[i]);
    }
    // frames of every channel; a control step at every 32-frame boundary.
    void run(const float* const* in, float* const* out, int frames) { clock.run(core, in, out, frames, channels); }
    // Mono, at a small level so the soft state limit stays far from the signal.
    void mono(const float* in, float* out, int frames) {
        // Works on a copy, so the caller's input keeps its level. A unit sine enters the core at
        // 0.01, where a soft limit of 24 bends it by about 0.01 / 96, or 0.01 percent, far inside
        // the 1 percent tolerance of the response test.
        std::vector<float> x(in, in + frames);
        for (auto& v : x)
            v *= 0.01f;
        const float* ip[1] = {x.data()};
        float* op[1] = {out};
        run(ip, op, frames);
        // Scaling back by 100 restores the true gain only because the core is practically linear
        // at this level.
        for (int i = 0; i < frames; ++i)
            out[i] *= 100.0f;
    }
    Core core;
    unsigned channels;
    // Lives as long as the driver, so a control period carries on from one run() to the next.
    // Tests may therefore feed a single frame at a time and still get one control step per 32
    // frames.
    tessora::test::ControlClock clock;
};

// Turns a run-time Kind into a compile-time core type. The callable is instantiated for each core,
// so its body must compile for all of them. A Kind without a case here would call nothing, and its
// test would pass without checking anything.
template <typename F>
void withCore(Kind kind, F&& f) {
    switch (kind) {
    case Kind::SV1: f(FilterSV1{}); break;
    case Kind::SV2: f(FilterSV2{}); break;
    case Kind::SV4: f(FilterSV4{}); break;
    case Kind::SV6: f(FilterSV6{}); break;
    case Kind::Multi: f(FilterMultiSV{}); break;
    }
}

// Values are normalised and the type comes last. The one-pole core takes cutoff, an unused slot
// and type; the two-pole core input gain, cutoff, resonance and type; the four- and six-pole cores
// cutoff, resonance and type; the parallel/serial core cutoff, resonance, bandwidth and type.
// Bandwidth runs from 1 to 64 semitones, so 2/63 means 3 and 23/63 means 24.
const std::vector<Case>& responseCases() {
    // Built on the first call, so the suite instantiation can use the table whatever the order of
    // static initialisation.
    static const std::vector<Case> cases = {
        {"SV LP1", Kind::SV1, {0.45f, 0.0f, 0.0f}},
        {"SV HP1", Kind::SV1, {0.45f, 0.0f, 1.0f}},
        {"SV LP2", Kind::SV2, {0.0f, 0.45f, 0.3f, 0.0f}},
        {"SV BP2 with input gain", Kind::SV2, {0.5f, 0.45f, 0.5f, 0.5f}},
        {"SV HP2", Kind::SV2, {0.0f, 0.6f, 0.3f, 1.0f}},
        {"SV LP2 at 96 kHz", Kind::SV2, {0.0f, 0.7f, 0.6f, 0.0f}, 96000.0f},
        {"SV LP4", Kind::SV4, {0.45f, 0.3f, 0.0f}},
        {"SV BP4", Kind::SV4, {0.45f, 0.4f, 1.0f / 3.0f}},
        {"SV HP4", Kind::SV4, {0.5f, 0.3f, 2.0f / 3.0f}},
        {"SV Notch 4", Kind::SV4, {0.45f, 0.2f, 1.0f}},
        {"SV LP6 in the resonance scale's range", Kind::SV6, {0.75f, 0.4f, 0.0f}},
        {"SV BP6", Kind::SV6, {0.45f, 0.3f, 1.0f / 3.0f}},
        {"SV HP6", Kind::SV6, {0.5f, 0.3f, 2.0f / 3.0f}},
        {"SV Notch 6", Kind::SV6, {0.45f, 0.2f, 1.0f}},
        {"SV Par. LP/HP, 3 semitones: band taps mixed in", Kind::Multi, {0.5f, 0.3f, 2.0f / 63.0f, 0.0f}},
        {"SV Par. LP/HP, 24 semitones", Kind::Multi, {0.5f, 0.3f, 23.0f / 63.0f, 0.0f}},
        {"SV Par. BP/BP", Kind::Multi, {0.5f, 0.4f, 11.0f / 63.0f, 0.5f}},
        {"SV Ser. LP/HP", Kind::Multi, {0.5f, 0.3f, 23.0f / 63.0f, 1.0f}},
    };
    return cases;
}

class SVResponse : public testing::TestWithParam<Case> {};

TEST_P(SVResponse, SinesFollowTheStageRecursion) {
    const Case& c = GetParam();
    for (double hz : {60.0, 200.0, 450.0, 900.0, 2500.0, 7000.0}) {
        // Each frequency gets a fresh driver, so no ringing from the previous sine leaks into the
        // measurement.
        withCore(c.kind, [&](auto proto) {
            Driver<decltype(proto)> d(c.fs);
            d.set(c.params);
            const double got = measureSineGain([&](const float* in, float* out, int n) { d.mono(in, out, n); }, c.fs,
                                               hz);
            const double want = std::abs(expected(c, hz, c.fs, false));
            // The absolute part carries the check deep in a stop band: for a wanted gain of 0.001,
            // one percent would allow only 1e-5, which 2e-4 widens to a workable margin.
            EXPECT_NEAR(got, want, 0.01 * want + 2e-4) << hz << " Hz";
        });
    }
}

// The display is the analogue prototype of what is heard: equal to the prototype evaluated here,
// and at a high rate (where the bilinear warping vanishes below a few kHz) to the recursion.
TEST_P(SVResponse, DisplayIsThePrototypeOfTheAudio) {
    const Case& c = GetParam();
    constexpr int kCount = 128;
    withCore(c.kind, [&](auto proto) {
        Driver<decltype(proto)> d(c.fs);
        d.set(c.params);
        // A magnitude is never negative, so an entry the core fails to write stays at -1 and fails
        // the comparison.
        std::vector<double> values(kCount, -1.0);
        d.core.getMagnitudeResponse(values.data(), kCount);
        for (int i = 0; i < kCount; ++i) {
            const double hz = tessora::test::displayGridHz(i, kCount);
            // The prototype is analogue and has no sample rate, hence the 0.0 beside the flag that
            // selects it.
            const double proto = std::abs(expected(c, hz, 0.0, true));
            ASSERT_NEAR(values[i], proto, 2e-3 * proto + 1e-9) << hz << " Hz";
            // At 768 kHz the bilinear warping, tan(x) / x with x = pi * hz / fs, is below 0.01
            // percent at 4 kHz, so the 1 percent tolerance need not allow for it.
            if (hz < 4000.0) {
                // The two-pole core's display leaves its input gain out, as a level knob of its own.
                const double in = c.kind == Kind::SV2 ? std::pow(10.0, 12.0 * c.params[0] / 20.0) : 1.0;
                // The recursion includes the input gain, so it is divided out here. A normalised
                // 0.5 is 6 dB, a factor of about 1.995.
                const double digital = std::abs(expected(c, hz, 768000.0, false)) / in;
                ASSERT_NEAR(values[i], digital, 0.01 * digital + 1e-6) << hz << " Hz";
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cores, SVResponse, testing::ValuesIn(responseCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "SV LP2 at 96 kHz" becomes "SV_LP2_at_96_kHz". Case names
                             // must still differ after this replacement, since duplicate test
                             // names are rejected.
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

// The soft state limit: near-identity for small values, L at 2L and beyond, odd.
TEST(SVStage, SoftLimitReachesItsLimitAtTwiceIt) {
    // The rows follow v * (1 - |v| / (4 * limit)) up to twice the limit: 24 against 24 gives 24 *
    // (1 - 24 / 96) = 18. The slope of that curve falls to zero at twice the limit, so it joins
    // the flat part without a corner.
    const struct {
        float v, limit, want;
    } rows[] = {
        {0.001f, 24.0f, 0.001f * (1.0f - 0.001f / 96.0f)},
        {24.0f, 24.0f, 18.0f},
        {48.0f, 24.0f, 24.0f},
        {1e9f, 24.0f, 24.0f},
        {-48.0f, 24.0f, -24.0f},
        {-3200.0f, 1600.0f, -1600.0f},
        {600.0f, 600.0f, 450.0f},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(SV::softLimit(r.v, r.limit), r.want) << r.v << " / " << r.limit;
}

// ---------------------------------------------------------------------------------------------
// Smoothing.

// Runs control steps (each followed by its 32 frames of silence) on a mono driver.
template <typename D>
void controlSteps(D& d, int count) {
    // Expects the driver to stand on a control boundary. From there, each run of 32 frames
    // contains exactly one control step, at its start.
    float x[32] = {}, y[32];
    const float* ip[1] = {x};
    float* op[1] = {y};
    for (int i = 0; i < count; ++i)
        d.run(ip, op, 32);
}

TEST(SVSmoothing, ARampEndsExactlyOnItsTarget) {
    Driver<FilterSV2> d(44100.0f);
    d.set({0.0f, 0.2f, 0.1f, 0.0f});
    // More than the four control steps a ramp needs to land, so the next change starts from
    // settled values.
    controlSteps(d, 10);
    d.core.setParameter(FilterSV2::kCutoff, 0.8f);
    d.core.setParameter(FilterSV2::kResonance, 0.7f);
    // A reference into the core, so the checks below see the smoother as it stands after each run.
    const auto& sm = d.core.smoother();
    const int ramp = sm.rampSteps;
    ASSERT_EQ(ramp, 3); // 2 ms at 44.1 kHz: (int)(2.76 + 0.5)
    // The first of these steps starts the ramp and the other two continue it, which leaves the
    // landing to a fourth.
    controlSteps(d, ramp);
    // The frames of the ramp's last step have run on increments...
    EXPECT_EQ(sm.remainingSteps, 1);
    EXPECT_NE(sm.increments[FilterSV2::kLaneG], 0.0f);
    controlSteps(d, 1); // ...and the next control step lands every lane on its target.
    // Compared exactly: a lane that merely added its last increment could miss the target by a
    // rounding error.
    for (int lane = 0; lane < 5; ++lane)
        EXPECT_EQ(sm.current[lane], sm.targets[lane]) << lane;
    // A leftover increment would keep moving the value on every later frame.
    for (int lane = 0; lane < 5; ++lane)
        EXPECT_EQ(sm.increments[lane], 0.0f) << lane;
    // Settled: later steps start nothing and move nothing.
    const std::vector<float> settled(sm.current, sm.current + 5);
    controlSteps(d, 4);
    EXPECT_EQ(sm.state, OV::AB::SmoothingToolbox<5>::kIdle);
    EXPECT_EQ(std::vector<float>(sm.current, sm.current + 5), settled);
}

TEST(SVSmoothing, TwoSetsInOneControlPeriodRampOnlyToTheLast) {
    Driver<FilterSV4> d(44100.0f);
    d.set({0.2f, 0.0f, 0.0f});
    controlSteps(d, 2);
    const float start = d.core.smoother().current[FilterSV4::kLaneG];
    d.core.setParameter(FilterSV4::kCutoff, 0.9f);
    // Setting a parameter changes the target at once, while the current value waits for the next
    // control step. That makes the discarded first target readable here.
    const float overshoot = d.core.smoother().targets[FilterSV4::kLaneG];
    d.core.setParameter(FilterSV4::kCutoff, 0.5f);
    const auto& sm = d.core.smoother();
    const float target = sm.targets[FilterSV4::kLaneG];
    // Guards the test itself: if the first target were not the higher one, the upper bound checked
    // below could not reveal a ramp heading for it.
    ASSERT_GT(overshoot, target);
    float x[1] = {0.0f}, y[1];
    const float* ip[1] = {x};
    float* op[1] = {y};
    d.run(ip, op, 1); // the control step that starts the ramp, and one frame
    const float inc = sm.increments[FilterSV4::kLaneG];
    // Increments are per frame, so one increment times all frames of the ramp must cover the
    // distance to the second target. A ramp aimed at the first would be steeper.
    EXPECT_NEAR(inc * 32.0f * sm.rampSteps, target - start, 1e-4f * std::fabs(target - start));
    float previous = sm.current[FilterSV4::kLaneG];
    // With the frame already run, this makes one frame more than the ramp is long. The last pass
    // therefore includes the control step that lands on the target, which the exact check after
    // the loop relies on.
    for (int i = 0; i < 32 * sm.rampSteps; ++i) {
        d.run(ip, op, 1);
        EXPECT_LE(sm.current[FilterSV4::kLaneG], target);
        EXPECT_GE(sm.current[FilterSV4::kLaneG], previous);
        previous = sm.current[FilterSV4::kLaneG];
    }
    EXPECT_EQ(sm.current[FilterSV4::kLaneG], target);
}

// All channels see the same ramp: every channel of a multi-channel run equals a mono run of the
// same input, sample for sample, while every value ramps.
TEST(SVSmoothing, EveryChannelSeesTheSameRamp) {
    auto check = [](auto proto, const std::vector<float>& from, const std::vector<float>& to) {
        using Core = decltype(proto);
        constexpr int kFrames = 2000;
        // A fixed seed gives the same input on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        std::vector<float> x(kFrames);
        for (auto& v : x)
            v = dist(rng);
        Driver<Core> mono(48000.0f, 1), multi(48000.0f, 3);
        mono.set(from);
        multi.set(from);
        std::vector<float> ym(kFrames), y[3] = {std::vector<float>(kFrames), std::vector<float>(kFrames),
                                                 std::vector<float>(kFrames)};
        const float* im[1] = {x.data()};
        float* om[1] = {ym.data()};
        const float* ia[3] = {x.data(), x.data(), x.data()};
        float* oa[3] = {y[0].data(), y[1].data(), y[2].data()};
        // 100 frames are three control periods and 4 frames, so the new values arrive in
        // mid-period and wait for the control step at frame 128. Both drivers must handle that
        // wait alike.
        mono.run(im, om, 100);
        multi.run(ia, oa, 100);
        mono.set(to);
        multi.set(to);
        float* om2[1] = {ym.data() + 100};
        float* oa2[3] = {y[0].data() + 100, y[1].data() + 100, y[2].data() + 100};
        const float* im2[1] = {x.data() + 100};
        const float* ia2[3] = {x.data() + 100, x.data() + 100, x.data() + 100};
        mono.run(im2, om2, kFrames - 100);
        multi.run(ia2, oa2, kFrames - 100);
        // If the smoothing advanced once per channel instead of once per frame, the later channels
        // would run ahead of the mono result and differ.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < kFrames; ++i)
                ASSERT_EQ(y[c][i], ym[i]) << "channel " << c << " frame " << i;
    };
    // Each pair keeps its type, so the difference between the two sets lies in the smoothed values
    // alone.
    check(FilterSV1{}, {0.2f, 0.0f, 0.0f}, {0.7f, 0.0f, 0.0f});
    check(FilterSV2{}, {0.0f, 0.2f, 0.1f, 0.0f}, {1.0f, 0.7f, 0.8f, 0.0f});
    check(FilterSV4{}, {0.2f, 0.1f, 0.0f}, {0.7f, 0.8f, 0.0f});
    check(FilterSV6{}, {0.2f, 0.1f, 0.0f}, {0.7f, 0.8f, 0.0f});
    check(FilterMultiSV{}, {0.3f, 0.1f, 0.1f, 0.0f}, {0.6f, 0.8f, 0.5f, 0.0f});
}

// ---------------------------------------------------------------------------------------------
// Parameters and types.

TEST(SVParameters, TypeValuesRoundToTheNearestTypeAndClamp) {
    struct Row {
        Kind kind;
        float u;
        int type;
    };
    // Exact halves go to the even type, as the rows show: for three types 0.25 scales to 0.5 and
    // gives 0, while 0.75 scales to 1.5 and gives 2. Values outside 0 to 1 clamp to the first or
    // last type: 1.7 gives 3 and -3 gives 0.
    const Row rows[] = {
        {Kind::SV1, 0.5f, 0},         {Kind::SV1, 0.51f, 1},        {Kind::SV2, 0.25f, 0},
        {Kind::SV2, 0.26f, 1},        {Kind::SV2, 0.75f, 2},        {Kind::SV4, 1.0f / 6.0f, 0},
        {Kind::SV4, 0.5f, 2},         {Kind::SV4, 1.0f, 3},         {Kind::SV6, 0.34f, 1},
        {Kind::SV6, 1.7f, 3},         {Kind::Multi, 0.75f, 2},      {Kind::Multi, 0.2f, 0},
        {Kind::Multi, 0.5f, 1},       {Kind::SV1, -3.0f, 0},
    };
    for (const Row& r : rows)
        withCore(r.kind, [&](auto core) {
            core.onInit();
            core.setParameter(decltype(core)::kType, r.u);
            EXPECT_EQ(core.filterType(), r.type) << static_cast<int>(r.kind) << " u " << r.u;
        });
}

TEST(SVParameters, NaturalValuesAndTheirInverses) {
    FilterSV2 sv2;
    sv2.onInit();
    sv2.setParameter(FilterSV2::kInputGain, 0.5f);
    sv2.setParameter(FilterSV2::kResonance, 0.5f);
    // Natural values come back in their own units: half of the 12 dB range is 6 dB.
    EXPECT_FLOAT_EQ(sv2.getParameter(FilterSV2::kInputGain), 6.0f);
    EXPECT_FLOAT_EQ(sv2.getParameter(FilterSV2::kResonance), 0.875f);
    // Index 4 is one past the type, the last parameter. An unknown index answers -1, and so does
    // the one-pole core's unused slot below.
    EXPECT_EQ(sv2.getParameter(4), -1.0f);
    // Full resonance stops just short of 1.
    EXPECT_FLOAT_EQ(FilterSV6::UnityToNat(FilterSV6::kResonance, 1.0f), 0.999936f);
    EXPECT_FLOAT_EQ(FilterMultiSV::UnityToNat(FilterMultiSV::kBandwidth, 1.0f), 64.0f);
    EXPECT_EQ(FilterMultiSV::UnityToNat(7, 0.3f), -1.0f);
    EXPECT_EQ(FilterSV1::UnityToNat(FilterSV1::kUnused, 0.3f), -1.0f);
    EXPECT_NEAR(FilterSV1::UnityToNat(FilterSV1::kCutoff, 0.0f), pitchHz(20.0), 1e-3);
    EXPECT_NEAR(FilterMultiSV::UnityToNat(FilterMultiSV::kCutoff, 0.0f), pitchHz(-20.0), 1e-4);
    // The cutoff's round trip gets a wider tolerance than those of bandwidth and input gain, which
    // are plain linear scales.
    for (float u : {0.05f, 0.4f, 0.93f}) {
        EXPECT_NEAR(FilterSV4::NatToUnity(0, FilterSV4::UnityToNat(0, u)), u, 1e-4f);
        EXPECT_NEAR(FilterMultiSV::NatToUnity(0, FilterMultiSV::UnityToNat(0, u)), u, 1e-4f);
        EXPECT_NEAR(FilterMultiSV::NatToUnity(2, FilterMultiSV::UnityToNat(2, u)), u, 1e-6f);
        EXPECT_NEAR(FilterSV2::NatToUnity(0, FilterSV2::UnityToNat(0, u)), u, 1e-6f);
    }
}

// The lowest centre cutoff of the parallel/serial core lies below its 10 Hz coefficient floor.
TEST(SVParameters, MultiSVEdgesStopAtTenHertz) {
    FilterMultiSV core;
    core.onInit();
    core.onSetSampleRate(44100.0f, 32);
    core.setParameter(FilterMultiSV::kCutoff, 0.0f);
    // The narrowest bandwidth, one semitone, keeps both edges close to the centre, so the lower
    // and the upper edge each have to be held at the floor.
    core.setParameter(FilterMultiSV::kBandwidth, 0.0f);
    const auto& t = core.smoother().targets;
    EXPECT_FLOAT_EQ(t[FilterMultiSV::kLaneGLower], static_cast<float>(coefOf(10.0, 44100.0)));
    EXPECT_FLOAT_EQ(t[FilterMultiSV::kLaneGUpper], static_cast<float>(coefOf(10.0, 44100.0)));
}

TEST(SVParameters, FourPoleOutputGainKeepsItsTypeUntilTheResonanceIsSetAgain) {
    FilterSV4 core;
    core.onInit();
    core.setFilterType(FilterSV4::kLowPass);
    core.setParameter(FilterSV4::kResonance, 0.5f);
    const float r = 0.875f;
    const auto& t = core.smoother().targets;
    // With resonance 0.875 this is 1 - 0.67375 = 0.32625; the band pass below arrives at about
    // 0.1833.
    EXPECT_FLOAT_EQ(t[FilterSV4::kLaneOutGain], 1.0f - r * 0.77f);
    core.setParameter(FilterSV4::kType, 1.0f / 3.0f);
    EXPECT_EQ(core.filterType(), FilterSV4::kBandPass);
    EXPECT_FLOAT_EQ(t[FilterSV4::kLaneOutGain], 1.0f - r * 0.77f);
    // The same value again, yet it must not be skipped as unchanged: setting the resonance is what
    // recomputes the gain for the new type.
    core.setParameter(FilterSV4::kResonance, 0.5f);
    EXPECT_FLOAT_EQ(t[FilterSV4::kLaneOutGain], 1.0f - r * 0.9334f);
}

TEST(SVParameters, MultiSVBandShareFadesOutAtSixSemitones) {
    FilterMultiSV core;
    core.onInit();
    core.setFilterType(FilterMultiSV::kParallelLPHP);
    // The share is 0.5 * (1 - semitones / 6), held at zero from 6 upwards: 3 semitones give 0.25,
    // and 20 must not turn it negative.
    const struct {
        float semitones, share;
    } rows[] = {{1.0f, 0.5f * (1.0f - 0.5f / 3.0f)}, {3.0f, 0.25f}, {6.0f, 0.0f}, {20.0f, 0.0f}};
    for (const auto& r : rows) {
        core.setParameter(FilterMultiSV::kBandwidth, FilterMultiSV::NatToUnity(FilterMultiSV::kBandwidth, r.semitones));
        EXPECT_NEAR(core.bandMix(), r.share, 1e-6f) << r.semitones;
    }
}

// A clone takes parameters, type and targets: from a reset it sounds exactly like its source.
TEST(SVLifecycle, ACloneSoundsLikeItsSource) {
    auto check = [](auto proto, const std::vector<float>& params) {
        using Core = decltype(proto);
        Driver<Core> a(44100.0f), b(44100.0f);
        a.set(params);
        // Whole control periods only, so this driver's clock stands on a boundary just like that
        // of the unused one. Otherwise the two would take their control steps at different frames.
        controlSteps(a, 40);
        // The second driver never had set() called, so its type, gains and coefficients can come
        // only from the clone.
        b.core.clone(&a.core);
        b.core.onResume();
        // Clears the audio state that the silent run left in the source, so both cores start the
        // sine from the same point.
        a.core.onReset();
        std::vector<float> x(600), ya(600), yb(600);
        for (int i = 0; i < 600; ++i)
            x[i] = std::sin(0.05f * i);
        const float* ip[1] = {x.data()};
        float* oa[1] = {ya.data()};
        float* ob[1] = {yb.data()};
        a.run(ip, oa, 600);
        b.run(ip, ob, 600);
        EXPECT_EQ(ya, yb);
    };
    check(FilterSV1{}, {0.4f, 0.0f, 1.0f});
    check(FilterSV2{}, {0.3f, 0.4f, 0.6f, 0.5f});
    check(FilterSV4{}, {0.4f, 0.6f, 1.0f});
    check(FilterSV6{}, {0.4f, 0.6f, 1.0f / 3.0f});
    check(FilterMultiSV{}, {0.4f, 0.6f, 0.1f, 0.0f});
}

// Silence until a type is set is the constructed state; the framework always sets one.
TEST(SVLifecycle, ConstructedCoresAreSuspendedWithTwoChannels) {
    // Uses the bare core, because a Driver would already have set the channel counts and resumed
    // it.
    withCore(Kind::SV6, [](auto core) {
        EXPECT_TRUE(core.isSuspended());
        EXPECT_FALSE(core.hasOutputSignal());
        EXPECT_EQ(core.getNumInputChannels(), 2u);
        EXPECT_EQ(core.getNumOutputChannels(), 2u);
        EXPECT_FALSE(core.wantsMIDI());
        core.onResume();
        EXPECT_TRUE(core.hasOutputSignal());
    });
}

// After an impulse a resonant, low stage decays to exact silence rather than settling in a
// denormal limit cycle (which it would never leave, at a lasting cost per frame).
TEST(SVLifecycle, ASilentTailEndsInZeroNotDenormals) {
    auto check = [](auto proto, const std::vector<float>& params) {
        Driver<decltype(proto)> d(44100.0f);
        d.set(params);
        // 1,344,000 frames, about 30 seconds at 44.1 kHz: the low cutoffs below decay slowly and
        // need that long to reach zero.
        std::vector<float> x(32 * 1400 * 30, 0.0f), y(x.size());
        x[0] = 1.0f;
        const float* ip[1] = {x.data()};
        float* op[1] = {y.data()};
        d.run(ip, op, static_cast<int>(x.size()));
        // Looks at the whole tail, so even a short passage through denormal values fails. The next
        // check then asks for exact zero at the end.
        EXPECT_EQ(std::count_if(y.begin(), y.end(), [](float v) { return std::fpclassify(v) == FP_SUBNORMAL; }), 0);
        EXPECT_EQ(y.back(), 0.0f);
    };
    check(FilterSV1{}, {0.0f, 0.0f, 0.0f});
    check(FilterSV2{}, {0.0f, 0.0f, 0.6f, 0.0f});
    check(FilterSV4{}, {0.0f, 0.5f, 0.0f});
    check(FilterSV6{}, {0.0f, 0.5f, 0.0f});
    check(FilterMultiSV{}, {0.1f, 0.5f, 0.1f, 0.0f});
}

// ---------------------------------------------------------------------------------------------
// Extremes: maximum resonance at the cutoff's ends and under fast modulation, 10 s of a loud
// square with noise, stays finite and bounded.

TEST(SVExtremes, MaximumResonanceStaysFiniteAndBounded) {
    struct Row {
        Kind kind;
        std::vector<float> params; // cutoff filled in per run
        int cutoffIndex;
    };
    // 19 rows of resonant and one-pole settings, each run in three modes, make 57 runs of ten
    // seconds. The two-pole rows also use full input gain, and the parallel/serial rows take both
    // ends of the bandwidth.
    std::vector<Row> rows;
    for (float t : {0.0f, 1.0f})
        rows.push_back({Kind::SV1, {0, 0, t}, 0});
    for (float t : {0.0f, 0.5f, 1.0f})
        rows.push_back({Kind::SV2, {1, 0, 1, t}, 1});
    for (float t : {0.0f, 1.0f / 3, 2.0f / 3, 1.0f}) {
        rows.push_back({Kind::SV4, {0, 1, t}, 0});
        rows.push_back({Kind::SV6, {0, 1, t}, 0});
    }
    for (float t : {0.0f, 0.5f, 1.0f})
        for (float bw : {0.0f, 1.0f})
            rows.push_back({Kind::Multi, {0, 1, bw, t}, 0});

    constexpr int kFrames = 441000;
    std::vector<float> x(kFrames), y(kFrames);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // A square of 400 frames per cycle, about 110 Hz, at a level of 4 with noise of up to 1 on
    // top, so the input peaks near 5.
    for (int i = 0; i < kFrames; ++i)
        x[i] = 4.0f * ((i / 200) % 2 ? 1.0f : -1.0f) + noise(rng);

    for (const Row& r : rows) {
        for (int mode = 0; mode < 3; ++mode) { // cutoff 0, cutoff 1, cutoff jumping per step
            withCore(r.kind, [&](auto proto) {
                Driver<decltype(proto)> d(44100.0f);
                auto p = r.params;
                p[r.cutoffIndex] = mode == 1 ? 1.0f : 0.0f;
                d.set(p);
                const float* ip[1] = {x.data()};
                float* op[1] = {y.data()};
                {
                    // The scope covers just the parameter changes and the rendering. Buffers,
                    // driver and checks stay outside, and the loop only moves pointers into
                    // storage that already exists.
                    platform::RealtimeScope realtime;
                    for (int done = 0; done < kFrames; done += 32) {
                        // Out of every seven control steps, three ask for the highest cutoff and
                        // four for the lowest, so the target turns round after 96 or 128 frames,
                        // about as long as a ramp takes.
                        if (mode == 2)
                            d.core.setParameter(r.cutoffIndex, (done / 32) % 7 < 3 ? 1.0f : 0.0f);
                        ip[0] = x.data() + done;
                        op[0] = y.data() + done;
                        // 441000 is not a multiple of 32, so the last chunk has only 8 frames.
                        d.run(ip, op, std::min(32, kFrames - done));
                    }
                }
                float peak = 0.0f;
                bool finite = true;
                for (float v : y) {
                    // Checked separately because std::max keeps the old peak when compared with
                    // NaN, so the peak alone would not show it.
                    finite = finite && std::isfinite(v);
                    peak = std::max(peak, std::fabs(v));
                }
                EXPECT_TRUE(finite) << static_cast<int>(r.kind) << " mode " << mode;
                EXPECT_LT(peak, 2e4f) << static_cast<int>(r.kind) << " type " << r.params.back() << " mode "
                                      << mode;
            });
        }
    }
}

} // namespace
