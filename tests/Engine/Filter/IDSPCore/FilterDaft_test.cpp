#include "Engine/Filter/IDSPCore/FilterDaft.h"

#include "../FilterTestSupport.h"
#include "CoreDriver.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

using OV::TESSORAFX::DaftSmoother;
using OV::TESSORAFX::FilterDaft;
using tessora::test::measureSineGain;
using Cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

double pitchHz(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

// A core driven the way its wrapper drives it, running and with the input gain set.
struct Driver {
    explicit Driver(float fs, unsigned channels = 1) : fs(fs), channels(channels)
    {
        tessora::test::prepareCore(core, fs, channels);
    }
    void set(float gain, float cutoff, float reso, float type)
    {
        core.setParameter(FilterDaft::kInputGain, gain);
        core.setParameter(FilterDaft::kCutoff, cutoff);
        core.setParameter(FilterDaft::kResonance, reso);
        core.setParameter(FilterDaft::kType, type);
    }
    void run(const float* const* in, float* const* out, int frames) { clock.run(core, in, out, frames, channels); }
    // Mono callback for measureSineGain; the input is scaled by `level` and the output back.
    std::function<void(const float*, float*, int)> mono(float level)
    {
        return [this, level](const float* in, float* out, int frames) {
            std::vector<float> x(in, in + frames);
            for (float& v : x)
                v *= level;
            std::vector<float> y(frames);
            const float* ip[1] = {x.data()};
            float* op[1] = {y.data()};
            run(ip, op, frames);
            for (int i = 0; i < frames; ++i)
                out[i] = y[i] / level;
        };
    }

    FilterDaft core;
    float fs;
    unsigned channels;
    tessora::test::ControlClock clock;
};

// One up-sampled sample of the section as the core's formulas give it, in double; `linear` drops
// the two saturators (their small-signal form is the identity).
struct Section {
    double s1 = 0.0, s2 = 0.0, u = 0.0;
};
double sectionStep(Section& st, double x, double gain, double fc, double drive, double r, double fs2, int type,
                   bool linear)
{
    auto tanS = [](double a) { return a + a * a * a / 3.0 + 2.0 * std::pow(a, 5) / 15.0; };
    const double xi = 0.6 * gain * x;
    const double e = tanS(kPi * fc / 2.0 / fs2), d = tanS(kPi * fc / fs2);
    const double F = 0.8 * r, I = 2.0 * (1.0 - F), J = I * d + d * d, Q = 1.0 / (1.0 + J), L = d * d * Q;
    const double H = 1.0 / (1.0 + d);
    const double N = 2.0 * st.s1 * d + 2.0 * st.s2, A = 2.0 * st.s1 * I + N;
    const double y = F * ((xi - 2.0 * st.u * H) * L + (N - A * L)) / (1.0 - F * H * L);
    const double v = y - (e * y + 2.0 * st.u) * H;
    st.u = e * v + st.u;
    double z;
    if (linear) {
        z = v * drive + xi;
    } else {
        const double c1 = std::clamp(v, -1.0, 1.0);
        const double c2 = std::clamp(c1 * (1.0 - 0.5 * std::fabs(c1)) * drive + xi, -4.0, 4.0);
        z = c2 * (1.0 - 0.125 * std::fabs(c2));
    }
    const double h = (z - (J * z + A) * Q) * d;
    const double s1n = h + st.s1, s2n = (st.s1 + s1n) * d + st.s2;
    const double lp = st.s2 + s2n;
    st.s1 = s1n;
    st.s2 = s2n;
    return (type == 0 ? lp : z - lp) * (1.8 - 1.2 * r * r);
}

// The small-signal section as a state-space system read off sectionStep (state s1, s2, u; one
// input), evaluated at hz on the oversampled rate: H(z) = d + c (z I - M)^-1 b.
double linearGain(double fc, double r, int type, double fs2, double hz)
{
    const double drive = 1.6 - 0.8 * std::min(fc / 2.0, 14000.0) / 14000.0;
    Cplx M[3][3], c[3], b[3], d;
    for (int k = 0; k < 4; ++k) {
        Section st;
        double* s[3] = {&st.s1, &st.s2, &st.u};
        if (k < 3)
            *s[k] = 1.0;
        const double y = sectionStep(st, k < 3 ? 0.0 : 1.0, 1.0, fc, drive, r, fs2, type, true);
        for (int i = 0; i < 3; ++i)
            (k < 3 ? M[i][k] : b[i]) = *s[i];
        (k < 3 ? c[k] : d) = y;
    }
    // Solve (z I - M) x = b by Gaussian elimination.
    const Cplx z = std::polar(1.0, 2.0 * kPi * hz / fs2);
    Cplx a[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            a[i][j] = (i == j ? z : 0.0) - M[i][j];
        a[i][3] = b[i];
    }
    for (int p = 0; p < 3; ++p) {
        int best = p;
        for (int i = p + 1; i < 3; ++i)
            if (std::abs(a[i][p]) > std::abs(a[best][p]))
                best = i;
        std::swap(a[p], a[best]);
        for (int i = 0; i < 3; ++i) {
            if (i == p)
                continue;
            const Cplx f = a[i][p] / a[p][p];
            for (int j = p; j < 4; ++j)
                a[i][j] -= f * a[p][j];
        }
    }
    Cplx h = d;
    for (int i = 0; i < 3; ++i)
        h += c[i] * a[i][3] / a[i][i];
    return std::abs(h);
}

TEST(FilterDaft, Conversions)
{
    EXPECT_NEAR(FilterDaft::UnityToNat(FilterDaft::kCutoff, 0.0f), 25.96f, 0.01f);
    EXPECT_NEAR(FilterDaft::UnityToNat(FilterDaft::kCutoff, 1.0f), 35480.0f, 10.0f);
    EXPECT_NEAR(FilterDaft::UnityToNat(FilterDaft::kCutoff, 0.392f), pitchHz(69.0), 0.5);
    struct Row {
        int index;
        float u, nat;
    } rows[] = {{FilterDaft::kInputGain, 0.5f, 6.0f}, {FilterDaft::kResonance, 0.5f, 0.75f},
                {FilterDaft::kType, 0.5f, 1.0f},      {FilterDaft::kCutoff, 0.3f, FilterDaft::UnityToNat(1, 0.3f)}};
    for (const Row& r : rows) {
        EXPECT_NEAR(FilterDaft::UnityToNat(r.index, r.u), r.nat, 1e-4f * r.nat) << r.index;
        EXPECT_NEAR(FilterDaft::NatToUnity(r.index, r.nat), r.u, 1e-4f) << r.index;
    }
    EXPECT_EQ(FilterDaft::UnityToNat(4, 0.5f), -1.0f);
    EXPECT_EQ(FilterDaft::NatToUnity(-1, 0.5f), -1.0f);
}

// What the core holds: the processing limit of the cutoff, the type threshold, the ramp length per
// rate.
TEST(FilterDaft, ParametersAndRampLength)
{
    Driver d(44100.0f);
    d.core.setParameter(FilterDaft::kCutoff, 1.0f);
    EXPECT_FLOAT_EQ(d.core.getParameter(FilterDaft::kCutoff), 30000.0f);
    d.core.setParameter(FilterDaft::kInputGain, 0.25f);
    EXPECT_FLOAT_EQ(d.core.getParameter(FilterDaft::kInputGain), 3.0f);
    d.core.setParameter(FilterDaft::kResonance, 0.5f);
    EXPECT_FLOAT_EQ(d.core.getParameter(FilterDaft::kResonance), 0.75f);
    EXPECT_EQ(d.core.getParameter(7), -1.0f);
    struct TypeRow {
        float u;
        int type;
    } types[] = {{0.49f, 0}, {0.5f, 1}, {0.0f, 0}, {1.0f, 1}, {-0.3f, 0}, {3.0f, 1}};
    for (const TypeRow& t : types) {
        d.core.setParameter(FilterDaft::kType, t.u);
        EXPECT_EQ(d.core.getFilterType(), t.type) << t.u;
        EXPECT_EQ(d.core.getParameter(FilterDaft::kType), static_cast<float>(t.type)) << t.u;
    }
    for (auto [rate, steps] : {std::pair{44100.0f, 3}, {48000.0f, 3}, {96000.0f, 6}, {8000.0f, 1}}) {
        FilterDaft core;
        core.onInit();
        core.onSetSampleRate(rate, 32);
        EXPECT_EQ(core.smoother().rampSteps, steps) << rate;
    }
}

// A parameter change ramps all four values over the ramp steps and lands exactly on the targets;
// a change too small to move snaps at once.
TEST(FilterDaft, SmootherRampsAndEndsOnTargets)
{
    Driver d(44100.0f);
    d.set(0.5f, 0.5f, 0.0f, 0.0f);
    d.clock.countdown = 0;
    std::vector<float> zero(32 * 4, 0.0f), out(32 * 4);
    const float* ip[1] = {zero.data()};
    float* op[1] = {out.data()};
    d.run(ip, op, 32 * 4);
    d.core.setParameter(FilterDaft::kCutoff, 0.6f);
    const float from = d.core.smoother().current[1];
    const float to = std::min(FilterDaft::UnityToNat(1, 0.6f), 30000.0f);
    std::vector<float> seen;
    for (int s = 0; s < 4; ++s) {
        d.run(ip, op, 32);
        seen.push_back(d.core.smoother().current[1]);
    }
    // Steps one and two are on the line from `from` to `to`, the third step's end is the target.
    EXPECT_NEAR(seen[0], from + (to - from) / 3.0f, 1e-3f * to);
    EXPECT_NEAR(seen[1], from + 2.0f * (to - from) / 3.0f, 1e-3f * to);
    EXPECT_NEAR(seen[2], to, 1e-3f * to);
    d.run(ip, op, 1); // the step after the ramp
    EXPECT_EQ(d.core.smoother().current[1], to);
    EXPECT_EQ(d.core.smoother().increment[1], 0.0f);
    EXPECT_FALSE(d.core.smoother().ramping);

    DaftSmoother s;
    s.rampSteps = 3;
    s.reciprocal = 1.0f / 192.0f;
    s.target[0] = 1e-6f;
    s.raise();
    s.step();
    EXPECT_EQ(s.current[0], 1e-6f);
    EXPECT_EQ(s.state, DaftSmoother::kReached);
    s.step();
    EXPECT_EQ(s.state, DaftSmoother::kIdle);
}

// Small signals (saturators linear) against the section's own transfer function at twice the
// rate, which the test reads off the section's formulas; the converters are flat well inside the
// band. Only settings whose small-signal loop is stable: see SelfOscillatesAboveHalfResonance.
TEST(FilterDaft, SmallSignalResponseMatchesTheSection)
{
    struct Row {
        float fs, cutoff, reso;
        int type;
        double hz;
    } rows[] = {
        {44100.0f, 0.5f, 0.0f, 0, 100.0},   {44100.0f, 0.5f, 0.0f, 0, 3000.0},  {44100.0f, 0.4f, 0.45f, 0, 440.0},
        {44100.0f, 0.6f, 0.3f, 0, 1500.0},  {44100.0f, 0.8f, 0.45f, 0, 3000.0},  {48000.0f, 0.5f, 0.3f, 1, 200.0},
        {48000.0f, 0.5f, 0.3f, 1, 2000.0},  {96000.0f, 0.7f, 0.4f, 1, 5000.0},  {44100.0f, 0.9f, 0.5f, 0, 6000.0},
    };
    for (const Row& r : rows) {
        Driver d(r.fs);
        d.set(0.0f, r.cutoff, r.reso, r.type * 0.5f);
        const double fc = std::min(FilterDaft::UnityToNat(1, r.cutoff), 30000.0f);
        const double rr = 1.0 - (1.0 - r.reso) * (1.0 - r.reso);
        const double expected = linearGain(fc, rr, r.type, 2.0 * r.fs, r.hz);
        const double measured = measureSineGain(d.mono(1e-4f), r.fs, r.hz);
        EXPECT_NEAR(measured, expected, 0.02 * expected + 1e-4)
            << r.fs << " " << r.cutoff << " " << r.reso << " " << r.type << " " << r.hz;
    }
    // Without resonance the low-pass passes the input at 0.6 x 1.8.
    EXPECT_NEAR(linearGain(5000.0, 0.0, 0, 88200.0, 20.0), 1.08, 1e-3);
}

// Two channels with the same input in one call follow the same ramp of gain, cutoff and
// resonance (identical outputs), and the ramp moves by one call's worth (2 x 32 samples).
TEST(FilterDaft, TwoChannelsShareOneRampAndTheRampAdvancesOncePerCall)
{
    Driver d(44100.0f, 2);
    d.set(0.0f, 0.3f, 0.2f, 0.0f);
    std::vector<float> x(32, 0.0f), a(32), b(32);
    const float* ip[2] = {x.data(), x.data()};
    float* op[2] = {a.data(), b.data()};
    d.run(ip, op, 32); // silent start
    d.core.setParameter(FilterDaft::kCutoff, 0.7f);
    d.core.setParameter(FilterDaft::kInputGain, 1.0f);
    d.core.setParameter(FilterDaft::kResonance, 0.9f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int blk = 0; blk < 8; ++blk) {
        for (float& v : x)
            v = noise(rng);
        const float before = d.core.smoother().current[0];
        d.core.processControlRate();
        const float inc = d.core.smoother().increment[0];
        d.core.processAudio(ip, op, 32, nullptr, 0);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(a[i], b[i]) << blk << " " << i;
        if (inc != 0.0f) {
            EXPECT_NEAR(d.core.smoother().current[0], before + 64.0f * inc, 1e-5f) << blk;
        }
    }
}

// After onInit the input-gain target is 0: silence until parameter 0 is set (and before any rate);
// a sample-rate change sets the smoothed values to their targets without a ramp.
TEST(FilterDaft, SilentUntilTheGainIsSetAndRateChangeJumps)
{
    FilterDaft core;
    core.onInit();
    core.m_numInputChannels = 1;
    {
        // Without a rate there are no converters: the output is written silent all the same.
        std::vector<float> x(32, 0.5f), y(32, 1.0f);
        const float* ip[1] = {x.data()};
        float* op[1] = {y.data()};
        core.processAudio(ip, op, 32, nullptr, 0);
        for (float v : y)
            ASSERT_EQ(v, 0.0f);
    }
    core.onSetSampleRate(44100.0f, 32);
    core.onReset();
    core.onResume();
    core.setParameter(FilterDaft::kCutoff, 0.6f);
    core.setParameter(FilterDaft::kResonance, 0.5f);
    std::vector<float> in(256), out(256, 1.0f);
    for (int i = 0; i < 256; ++i)
        in[i] = std::sin(0.05f * i);
    const float* ip[1] = {in.data()};
    float* op[1] = {out.data()};
    tessora::test::ControlClock clock;
    clock.run(core, ip, op, 256, 1);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);

    core.setParameter(FilterDaft::kInputGain, 0.5f);
    core.onSetSampleRate(96000.0f, 32);
    const DaftSmoother& s = core.smoother();
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(s.current[j], s.target[j]) << j;
        EXPECT_EQ(s.increment[j], 0.0f) << j;
    }
    EXPECT_NEAR(s.target[0], std::pow(10.0f, 6.0f / 20.0f), 1e-3f);
    EXPECT_NEAR(s.target[2], 1.6f - 0.8f * FilterDaft::UnityToNat(1, 0.6f) / 2.0f / 14000.0f, 1e-4f);
    clock.run(core, ip, op, 256, 1);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.1f);
}

// At low cutoffs the resonance loop (drive 1.6) has gain above 1 from a resonance of about
// u = 0.52 on: an impulse starts an oscillation that the saturators hold at a fixed level.
TEST(FilterDaft, SelfOscillatesAboveHalfResonance)
{
    for (float reso : {0.6f, 0.9f, 1.0f}) {
        Driver d(44100.0f);
        d.set(0.0f, 0.4f, reso, 0.0f);
        std::vector<float> in(4096, 0.0f), out(4096);
        in[0] = 0.01f;
        const float* ip[1] = {in.data()};
        float* op[1] = {out.data()};
        float late = 0.0f;
        for (int b = 0; b < 40; ++b) {
            d.run(ip, op, 4096);
            in[0] = 0.0f;
            ASSERT_TRUE(tessora::test::allFiniteWithin(out.data(), 4096, 10.0f)) << reso;
            if (b == 39)
                late = *std::max_element(out.begin(), out.end());
        }
        EXPECT_GT(late, 0.05f) << reso;
    }
    // Below the threshold the same impulse dies away.
    Driver d(44100.0f);
    d.set(0.0f, 0.4f, 0.45f, 0.0f);
    std::vector<float> in(44100, 0.0f), out(44100);
    in[0] = 0.01f;
    const float* ip[1] = {in.data()};
    float* op[1] = {out.data()};
    d.run(ip, op, 44100);
    EXPECT_LT(std::fabs(out.back()), 1e-9f);
}

// Without resonance the feedback path is silent, so a held input reaches the low-pass through the
// input saturator alone: 1.8 z with z = c (1 - |c| / 8), c = 0.6 x limited to -4..4.
TEST(FilterDaft, HeldInputThroughTheSaturator)
{
    for (float x : {0.5f, 2.0f, 5.0f, -7.0f, 20.0f}) {
        Driver d(44100.0f);
        d.set(0.0f, 0.7f, 0.0f, 0.0f);
        std::vector<float> in(8192, x), out(8192);
        const float* ip[1] = {in.data()};
        float* op[1] = {out.data()};
        d.run(ip, op, 8192);
        const double c = std::clamp(0.6 * x, -4.0, 4.0);
        EXPECT_NEAR(out.back(), 1.8 * c * (1.0 - std::fabs(c) / 8.0), 1e-3) << x;
    }
}

// Extreme settings over a 10 s loud run stay finite and bounded (the saturators bound the section
// input to +-2 before the output level).
TEST(FilterDaft, ExtremesStayBounded)
{
    struct Row {
        float cutoff, reso, type;
    } rows[] = {{0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 0.5f}, {0.5f, 1.0f, 0.5f}};
    const float fs = 44100.0f;
    const int block = 512;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> in(block), out(block);
    for (const Row& r : rows) {
        Driver d(fs);
        d.set(1.0f, r.cutoff, r.reso, r.type);
        const float* ip[1] = {in.data()};
        float* op[1] = {out.data()};
        float peak = 0.0f;
        for (int b = 0; b < static_cast<int>(10 * fs) / block; ++b) {
            for (int i = 0; i < block; ++i)
                in[i] = 8.0f * noise(rng) + ((b * block + i) / 50 % 2 ? 8.0f : -8.0f);
            platform::RealtimeScope realtime;
            d.run(ip, op, block);
            ASSERT_TRUE(tessora::test::allFiniteWithin(out.data(), block, 100.0f)) << r.cutoff << " " << r.reso;
            for (float v : out)
                peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.0f) << r.cutoff << " " << r.reso;
    }
}

// The display response against the Part's analogue model, restated here.
TEST(FilterDaft, MagnitudeResponse)
{
    struct Row {
        float gain, cutoff, reso, type;
    } rows[] = {{0.0f, 0.4f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.7f, 0.0f}, {0.25f, 0.45f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.9f, 0.0f}};
    const int n = 64;
    for (const Row& r : rows) {
        Driver d(48000.0f);
        d.set(r.gain, r.cutoff, r.reso, r.type);
        std::vector<double> out(n);
        d.core.getMagnitudeResponse(out.data(), n);
        const double rr = 1.0 - (1.0 - r.reso) * (1.0 - r.reso);
        const double G = std::pow(10.0, 12.0 * r.gain / 20.0) * (1.8 - 1.2 * rr * rr);
        // Not limited to 30 kHz for display.
        const double w = 2.0 * kPi * pitchHz(125.0 * r.cutoff + 20.0);
        const double p = std::min(2.0 * kPi * 20000.0, w / 2.0);
        for (int i = 0; i < n; ++i) {
            const Cplx s(0.0, 2.0 * kPi * tessora::test::displayGridHz(i, n));
            const Cplx W = w * w / (s * s + (1.0 - rr) * w * s + w * w);
            const Cplx V = 1.0 / (1.0 + s / (s + p) * W);
            const double expected = std::abs(r.type > 0.0f ? V - V * W : V * W) * G;
            EXPECT_NEAR(out[i], expected, 2e-3 * expected + 1e-9) << r.cutoff << " " << i;
        }
    }
}

// A clone takes the other's settings and ramps to its targets; its own states stay.
TEST(FilterDaft, CloneRampsToTheOthersTargets)
{
    Driver a(44100.0f), b(44100.0f);
    a.set(0.5f, 0.7f, 0.4f, 0.5f);
    b.set(0.0f, 0.2f, 0.0f, 0.0f);
    b.core.onResume();
    b.core.clone(&a.core);
    for (unsigned i = 0; i < FilterDaft::kNumParameters; ++i)
        EXPECT_EQ(b.core.getParameter(i), a.core.getParameter(i)) << i;
    EXPECT_EQ(b.core.getFilterType(), 1);
    EXPECT_TRUE(b.core.smoother().newTarget);
    EXPECT_NE(b.core.smoother().current[1], a.core.smoother().target[1]);
    b.core.processControlRate();
    EXPECT_TRUE(b.core.smoother().ramping);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(b.core.smoother().target[j], a.core.smoother().target[j]) << j;
}

} // namespace
