#include "Engine/Filter/IDSPCore/FilterFormant.h"

#include "../FilterTestSupport.h"
#include "CoreDriver.h"
#include "dsp/ApproxUtil.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using OV::TESSORAFX::FilterFormant;
using tessora::test::measureSineGain;
using Cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

// The vowel tables as the filter's documentation gives them, kept apart from the core's copy.
const double kHz[10][3] = {{233, 326, 1914}, {317, 451, 2270},  {726, 1190, 2383}, {429, 1920, 2987},
                           {370, 2578, 4731}, {247, 698, 2055}, {165, 830, 2082},  {632, 1095, 2463},
                           {695, 1760, 2470}, {165, 2160, 3235}};
const double kReso[10][3] = {{0.9039, 0.9233, 0.9785}, {0.9039, 0.9233, 0.9339}, {0.9436, 0.9613, 0.9132},
                             {0.9573, 0.9573, 0.9556}, {0.9436, 0.9706, 0.9666}, {0.9039, 0.9233, 0.9785},
                             {0.9039, 0.9233, 0.9344}, {0.9436, 0.9613, 0.9132}, {0.9573, 0.9573, 0.9556},
                             {0.9436, 0.973, 0.975}};
const double kLevel[10][3] = {{0.44669, 0.044976, 0.029107}, {0.21727, 0.27102, 0.10339}, {0.5176, 0.4384, 0.3303},
                              {0.56235, 0.71781, 0.37498},   {0.45, 0.6675, 0.5295},      {0.153, 0.2353, 0.3523},
                              {0.11831, 0.38681, 0.5389},    {0.25792, 0.69024, 0.58885}, {0.40272, 0.68783, 0.77625},
                              {0.16481, 0.63096, 0.56235}};

// One formant as the test derives it: angle (rad/sample at the running rate), resonance, level.
struct Formant {
    double w, r, level;
};

// The three formants of talk t, type y, size and sharpness parameters u, at rate fs.
std::vector<Formant> expectedVowel(double t, int y, double size, double sharp, double fs)
{
    const double x = std::min(8.999999, 4.0 * t + 5.0 * y);
    const int i = static_cast<int>(x);
    const double f = x - i;
    const double sizeFactor = size < 0.5 ? 0.5 + size : 2.0 * size;
    const double s = (2.0 - sharp) * sharp;
    std::vector<Formant> v;
    for (int k = 0; k < 3; ++k) {
        const double hz = kHz[i][k] + f * (kHz[i + 1][k] - kHz[i][k]);
        v.push_back({2.0 * kPi * hz / fs * sizeFactor, (kReso[i][k] + f * (kReso[i + 1][k] - kReso[i][k])) * (0.9 + 0.1 * s),
                     (kLevel[i][k] + f * (kLevel[i + 1][k] - kLevel[i][k])) * 5.0 * (s * s + 1.0)});
    }
    return v;
}

// The designs use the polynomial sine and cosine (tested against the library on their own), so
// the expected responses use them too: the band-passes are sharp enough that the polynomials'
// 1e-4 errors would show.
double sin5(double w) { return OV::DSP::APPROXUTIL::sin_rx5(static_cast<float>(w)); }
double cos5(double w) { return OV::DSP::APPROXUTIL::cos_rx5(static_cast<float>(w)); }

// |sum of level (b0 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)| at angle theta (rad/sample).
double vowelMagnitude(const std::vector<Formant>& vowel, double theta)
{
    const Cplx zi = std::polar(1.0, -theta);
    Cplx h = 0.0;
    for (const Formant& f : vowel) {
        const double alpha = (1.0 - f.r) * sin5(f.w);
        const double e = 1.0 / (1.0 + alpha);
        h += f.level * (alpha * e - alpha * e * zi * zi) / (1.0 - 2.0 * cos5(f.w) * e * zi + (1.0 - alpha) * e * zi * zi);
    }
    return std::abs(h);
}

// A core set up as its wrapper sets it up; settled() puts every value on its target.
struct Driver {
    explicit Driver(float fs, unsigned channels = 1) : fs(fs), channels(channels)
    {
        tessora::test::prepareCore(core, fs, channels, false);
    }
    void set(float talk, float size, float sharp, float type)
    {
        core.setParameter(FilterFormant::kTalk, talk);
        core.setParameter(FilterFormant::kSize, size);
        core.setParameter(FilterFormant::kSharpness, sharp);
        core.setParameter(FilterFormant::kType, type);
    }
    void settle() { core.onResume(); }
    void run(const float* const* in, float* const* out, int frames) { clock.run(core, in, out, frames, channels); }
    std::function<void(const float*, float*, int)> mono()
    {
        return [this](const float* in, float* out, int frames) {
            const float* ip[1] = {in};
            float* op[1] = {out};
            run(ip, op, frames);
        };
    }

    float fs;
    unsigned channels;
    FilterFormant core;
    tessora::test::ControlClock clock;
};

TEST(FilterFormant, VowelFactorsAndTypeFollowTheParameters)
{
    struct Row {
        const char* name;
        float talk, size, sharp, type;
        int expectedType;
    } rows[] = {
        {"talk 0.5, type 0: row 2 exactly", 0.5f, 0.5f, 0.0f, 0.0f, 0},
        {"talk 0.3 between rows 1 and 2", 0.3f, 0.5f, 0.0f, 0.0f, 0},
        {"size 0 halves", 0.5f, 0.0f, 0.0f, 0.0f, 0},
        {"size 1 doubles", 0.5f, 1.0f, 0.0f, 0.0f, 0},
        {"size 0.25", 0.9f, 0.25f, 0.0f, 0.0f, 0},
        {"sharpness 1: factors 1 and 10", 0.1f, 0.5f, 1.0f, 0.0f, 0},
        {"sharpness 0.4", 0.7f, 0.75f, 0.4f, 0.0f, 0},
        {"type 0.5 stays type 0", 1.0f, 0.5f, 0.0f, 0.5f, 0},
        {"type 0.51 selects type 1", 0.0f, 0.5f, 0.0f, 0.51f, 1},
        {"type 1 at talk 1 stops short of row 9", 1.0f, 0.5f, 0.2f, 1.0f, 1},
    };
    const float fs = 48000.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Driver d(fs);
        d.set(row.talk, row.size, row.sharp, row.type);
        EXPECT_EQ(d.core.getFilterType(), row.expectedType);
        EXPECT_EQ(d.core.getParameter(FilterFormant::kType), static_cast<float>(row.expectedType));
        EXPECT_EQ(d.core.getParameter(FilterFormant::kTalk), row.talk);
        const auto vowel = expectedVowel(row.talk, row.expectedType, row.size, row.sharp, fs);
        const float* targets = d.core.getSmoother().targets;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(targets[k], vowel[k].w, 1e-6 * vowel[k].w) << k;
            EXPECT_NEAR(targets[4 + k], vowel[k].r, 1e-6) << k;
            EXPECT_NEAR(targets[8 + k], vowel[k].level, 1e-5 * vowel[k].level) << k;
        }
        EXPECT_EQ(targets[3], 0.0f);
        EXPECT_EQ(targets[7], 0.0f);
        EXPECT_EQ(targets[11], 0.0f);
    }
    // Row 2 in Hz, and the sharpness ends.
    Driver d(44100.0f);
    d.set(0.5f, 0.5f, 1.0f, 0.0f);
    const double hz[3] = {726, 1190, 2383};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(d.core.getSmoother().targets[k] * 44100.0 / (2.0 * kPi), hz[k], 1e-3);
    EXPECT_EQ(d.core.getResonanceFactor(), 1.0f);
    EXPECT_EQ(d.core.getLevelFactor(), 10.0f);
    d.core.setParameter(FilterFormant::kSharpness, 0.0f);
    EXPECT_FLOAT_EQ(d.core.getResonanceFactor(), 0.9f);
    EXPECT_FLOAT_EQ(d.core.getLevelFactor(), 5.0f);
    EXPECT_EQ(d.core.getParameter(4), -1.0f);
    EXPECT_EQ(FilterFormant::NatToUnity(FilterFormant::kTalk, 1000.0f), 0.0f);
}

// Out-of-range values act as the nearer end: a negative talk would otherwise index row -1.
TEST(FilterFormant, ValuesOutsideUnityActAsTheNearerEnd)
{
    Driver low(44100.0f), zero(44100.0f), high(44100.0f), one(44100.0f);
    low.set(-3.0f, -1.0f, -2.0f, -1.0f);
    zero.set(0.0f, 0.0f, 0.0f, 0.0f);
    high.set(7.0f, 5.0f, 9.0f, 4.0f);
    one.set(1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(low.core.getSmoother().targets[i], zero.core.getSmoother().targets[i]) << i;
        EXPECT_EQ(high.core.getSmoother().targets[i], one.core.getSmoother().targets[i]) << i;
    }
    EXPECT_EQ(low.core.getParameter(FilterFormant::kTalk), -3.0f); // stored as given
}

// Sines through the settled core against the transfer function derived from the formulas, and the
// core's own display response against the same on the 44100.27 Hz mapping, at a running rate of
// 44.1 kHz and of 96 kHz (where the design is for 96 kHz but the display keeps its mapping).
TEST(FilterFormant, ResponseMatchesTheThreeResonators)
{
    struct Row {
        float fs, talk, size, sharp, type;
    } rows[] = {{44100.0f, 0.5f, 0.5f, 0.0f, 0.0f}, {44100.0f, 0.83f, 0.9f, 1.0f, 0.0f},
                {48000.0f, 0.2f, 0.1f, 0.6f, 1.0f}, {96000.0f, 0.5f, 0.5f, 0.3f, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fs);
        SCOPED_TRACE(row.talk);
        Driver d(row.fs);
        d.set(row.talk, row.size, row.sharp, row.type);
        d.settle();
        const auto vowel = expectedVowel(row.talk, row.type > 0.5f, row.size, row.sharp, row.fs);
        for (const Formant& f : vowel) {
            for (double ratio : {1.0, 0.8, 1.3}) {
                const double hz = f.w * ratio * row.fs / (2.0 * kPi);
                const double expected = vowelMagnitude(vowel, 2.0 * kPi * hz / row.fs);
                d.core.onReset();
                // The meter's window holds a non-integer number of periods: about 0.5 % of leakage.
                EXPECT_NEAR(measureSineGain(d.mono(), row.fs, hz, 0.3), expected, 1e-2 * expected + 1e-4) << hz;
            }
        }
        const int n = 200;
        std::vector<double> shown(n);
        d.core.getMagnitudeResponse(shown.data(), n);
        for (int i = 0; i < n; ++i) {
            const double theta = 2.0 * kPi * tessora::test::displayGridHz(i, n) / 44100.27;
            const double expected = vowelMagnitude(vowel, theta);
            ASSERT_NEAR(shown[i], expected, 2e-3 * expected + 1e-6) << i;
        }
    }
}

// Every change ramps over about 15 ms of control steps and lands exactly on its target; the
// set-up ramps in from silence; a resume or a rate change jumps.
TEST(FilterFormant, ParametersRampOverFifteenMilliseconds)
{
    struct Row {
        float fs;
        int steps;
    } rows[] = {{44100.0f, 21}, {48000.0f, 23}, {96000.0f, 45}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fs);
        Driver d(row.fs);
        EXPECT_EQ(d.core.getRampSteps(), row.steps);
        const FilterFormant::Smoother& s = d.core.getSmoother();
        std::vector<float> x(32, 0.0f), y(32);
        const float* ip[1] = {x.data()};
        float* op[1] = {y.data()};
        auto stepOnce = [&] { d.run(ip, op, 32); };
        // From silence to the first vowel of the type.
        EXPECT_EQ(s.current[0], 0.0f);
        const float firstTarget = s.targets[0];
        EXPECT_GT(firstTarget, 0.0f);
        for (int i = 0; i < row.steps; ++i) {
            stepOnce();
            EXPECT_LT(s.current[0], firstTarget * 1.0001f) << i;
        }
        EXPECT_NEAR(s.current[0], firstTarget, 1e-4f * firstTarget);
        stepOnce();
        EXPECT_EQ(s.current[0], firstTarget);
        // A talk change: halfway after half the steps, on the target after all of them.
        for (unsigned index : {unsigned(FilterFormant::kTalk), unsigned(FilterFormant::kType)}) {
            const float from = s.current[1];
            d.core.setParameter(index, 1.0f);
            const float to = s.targets[1];
            ASSERT_GT(std::fabs(to - from), 0.01f);
            for (int i = 0; i < row.steps / 2; ++i)
                stepOnce();
            const float expected = from + (to - from) * static_cast<float>(row.steps / 2) / static_cast<float>(row.steps);
            EXPECT_NEAR(s.current[1], expected, 1e-3f * std::fabs(to - from));
            for (int i = 0; i < row.steps; ++i)
                stepOnce();
            EXPECT_EQ(s.current[1], to);
        }
        d.core.setParameter(FilterFormant::kSize, 0.0f);
        d.core.onResume();
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(s.current[i], s.targets[i]);
        d.core.setParameter(FilterFormant::kSize, 1.0f);
        d.core.onSetSampleRate(row.fs * 2.0f, 32);
        EXPECT_EQ(s.current[0], s.targets[0] * 2.0f); // the old target at once, then a ramp to the new rate's
    }
}

// A ramping call on two channels against a model that advances the twelve values every sample
// and redesigns the resonators at samples 0, 4, 8, ... of each call; both channels alike.
TEST(FilterFormant, RampingCallsRedesignEveryFourthSampleOfTheCall)
{
    const float fs = 44100.0f;
    for (int frames : {6, 5, 17, 32}) {
        SCOPED_TRACE(frames);
        Driver d(fs, 2);
        d.set(0.2f, 0.8f, 0.6f, 0.0f);
        d.settle();
        d.core.processControlRate();
        d.core.processControlRate();
        d.core.setParameter(FilterFormant::kTalk, 0.9f); // a long ramp of every value
        d.core.processControlRate();
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> x(frames), y0(frames), y1(frames);
        for (float& v : x)
            v = noise(rng);
        const FilterFormant::Smoother& s = d.core.getSmoother();
        std::vector<double> cur(s.current, s.current + 12), inc(s.increments, s.increments + 12);
        ASSERT_NE(inc[0], 0.0);
        const float* ip[2] = {x.data(), x.data()};
        float* op[2] = {y0.data(), y1.data()};
        d.core.processAudio(ip, op, static_cast<unsigned>(frames), nullptr, 0);

        double w1[3] = {}, w2[3] = {}, b0[3], b2[3], a1[3], a2[3];
        for (int j = 0; j < frames; ++j) {
            for (int i = 0; i < 12; ++i)
                cur[i] += inc[i];
            if (j % 4 == 0) {
                for (int k = 0; k < 3; ++k) {
                    const double alpha = (1.0 - cur[4 + k]) * sin5(cur[k]);
                    const double e = 1.0 / (1.0 + alpha);
                    b0[k] = alpha * e;
                    b2[k] = -alpha * e;
                    a1[k] = -2.0 * cos5(cur[k]) * e;
                    a2[k] = (1.0 - alpha) * e;
                }
            }
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double v = x[j] - (a1[k] * w1[k] + a2[k] * w2[k]);
                sum += cur[8 + k] * (b0[k] * v + b2[k] * w2[k]);
                w2[k] = w1[k];
                w1[k] = v;
            }
            ASSERT_NEAR(y0[j], sum, 2e-5) << j;
            ASSERT_EQ(y0[j], y1[j]) << j;
        }
        // The cached design is that of the last multiple of 4, not of the last sample.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(d.core.getCoefficients(0)[k], b0[k], 1e-6) << k;
            EXPECT_NEAR(d.core.getCoefficients(2)[k], a1[k], 1e-6) << k;
        }
        // The last channel ran on the core's own smoother, which moved on by the call's frames.
        EXPECT_NEAR(s.current[0], cur[0], 1e-6);
    }
}

// The four-lane vector loop against the portable one: three channels of noise in calls of
// uneven length while every value ramps and the type switches.
TEST(FilterFormant, VectorLoopMatchesThePortableLoop)
{
    Driver simd(44100.0f, 3), portable(44100.0f, 3);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
    const int frames = 4000;
    std::vector<float> x[3], ys[3], yp[3];
    for (int c = 0; c < 3; ++c) {
        x[c].resize(frames);
        for (float& v : x[c])
            v = noise(rng);
        ys[c].assign(frames, 0.0f);
        yp[c].assign(frames, 0.0f);
    }
    int done = 0, call = 0;
    while (done < frames) {
        const int n = std::min(frames - done, 1 + (call * 7) % 32);
        if (call % 40 == 0) {
            const float t = static_cast<float>(call % 120) / 120.0f;
            simd.set(t, 1.0f - t, t, call % 80 == 0 ? 1.0f : 0.0f);
            portable.set(t, 1.0f - t, t, call % 80 == 0 ? 1.0f : 0.0f);
        }
        if (simd.clock.countdown <= 0) {
            simd.core.processControlRate();
            portable.core.processControlRate();
            simd.clock.countdown = portable.clock.countdown = 32;
        }
        const int m = std::min(n, simd.clock.countdown);
        const float* ip[3] = {x[0].data() + done, x[1].data() + done, x[2].data() + done};
        float* os[3] = {ys[0].data() + done, ys[1].data() + done, ys[2].data() + done};
        float* op[3] = {yp[0].data() + done, yp[1].data() + done, yp[2].data() + done};
        simd.core.processAudio(ip, os, static_cast<unsigned>(m), nullptr, 0);
        portable.core.processAudioPortable(ip, op, static_cast<unsigned>(m));
        simd.clock.countdown -= m;
        portable.clock.countdown -= m;
        done += m;
        ++call;
    }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR(ys[c][i], yp[c][i], 1e-5f * (1.0f + std::fabs(yp[c][i]))) << c << " " << i;
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(simd.core.getSmoother().current[i], portable.core.getSmoother().current[i], 1e-6f) << i;
}

// Talk and size swept every control step at full sharpness over 10 s of loud noise and a square,
// at 44.1 kHz and at 16 kHz (where a doubled size asks for formants past Nyquist): finite,
// bounded, and quiet again after the input stops.
TEST(FilterFormant, SweptExtremesOverALoudRunStayFinite)
{
    for (float fs : {44100.0f, 16000.0f}) {
        SCOPED_TRACE(fs);
        Driver d(fs, 2);
        d.set(0.0f, 1.0f, 1.0f, 0.0f);
        const int block = 512;
        std::vector<float> x(block), y0(block), y1(block);
        const float* ip[2] = {x.data(), x.data()};
        float* op[2] = {y0.data(), y1.data()};
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> noise(-8.0f, 8.0f);
        float peak = 0.0f;
        bool finite = true;
        double phase = 0.0;
        const int blocks = static_cast<int>(10.0f * fs / block);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < block; ++i)
                x[i] = b % 2 ? noise(rng) : (((b * block + i) / 40) % 2 ? 8.0f : -8.0f);
            d.core.setParameter(FilterFormant::kTalk, static_cast<float>(0.5 + 0.5 * std::sin(phase)));
            d.core.setParameter(FilterFormant::kSize, static_cast<float>(0.75 + 0.25 * std::sin(phase * 0.7)));
            d.core.setParameter(FilterFormant::kType, b % 200 < 100 ? 0.0f : 1.0f);
            phase += 0.05;
            {
                platform::RealtimeScope realtime;
                d.run(ip, op, block);
            }
            finite = finite && tessora::test::allFiniteWithin(y0.data(), block, 1e6f) &&
                     tessora::test::allFiniteWithin(y1.data(), block, 1e6f);
            for (float v : y0)
                peak = std::max(peak, std::fabs(v));
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 1.0f);
        std::fill(x.begin(), x.end(), 0.0f);
        for (int b = 0; b < static_cast<int>(fs / block); ++b)
            d.run(ip, op, block);
        EXPECT_TRUE(tessora::test::allFiniteWithin(y0.data(), block, 1e-3f));
    }
}

TEST(FilterFormant, CloneTakesTheOtherVowelAndRampsToIt)
{
    Driver a(44100.0f), b(44100.0f);
    a.set(0.7f, 0.2f, 0.9f, 1.0f);
    b.set(0.1f, 0.6f, 0.0f, 0.0f);
    b.settle();
    b.core.clone(&a.core);
    EXPECT_EQ(b.core.getFilterType(), 1);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(b.core.getParameter(i), a.core.getParameter(i)) << i;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(b.core.getSmoother().targets[i], a.core.getSmoother().targets[i]) << i;
    EXPECT_NE(b.core.getSmoother().current[0], b.core.getSmoother().targets[0]); // ramps, no jump
    std::vector<double> ra(64), rb(64);
    a.core.getMagnitudeResponse(ra.data(), 64);
    b.core.getMagnitudeResponse(rb.data(), 64);
    EXPECT_EQ(ra, rb);
}

} // namespace
