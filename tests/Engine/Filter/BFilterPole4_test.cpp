#include "Engine/Filter/BFilter4Pole.h"
#include "Engine/Filter/BFilter4PoleBR.h"

#include "PoleTestSupport.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tessora::test;

constexpr double kPi = 3.14159265358979323846;
// The display grid reads the unit circle as if the sample rate were 44100.27 Hz.
constexpr double kGridRate = 2.0 * 22050.13701546934;

enum class Kind { LP, HP, BP, BR };

const char* name(Kind k) {
    switch (k) {
    case Kind::LP: return "LP";
    case Kind::HP: return "HP";
    case Kind::BP: return "BP";
    case Kind::BR: return "BR";
    }
    return "?";
}

// ---- The design, derived here from the formulas in double precision -----------------------

// y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
struct Section {
    double b0, b1, b2, c1, c2;
    std::vector<double> num() const { return {b0, b1, b2}; }
    std::vector<double> den() const { return {1.0, -c1, -c2}; }
};

struct Design {
    Section s[2];
    double outGain;
    bool parallel;
};

double sinSeries(double x) {
    return std::fabs(x) < 1e-4 ? 0.0 : x - std::pow(x, 3) / 6 + std::pow(x, 5) / 120 - std::pow(x, 7) / 5040;
}
double cosSeries(double x) {
    return std::fabs(x) < 1e-4 ? 1.0 : 1 - x * x / 2 + std::pow(x, 4) / 24 - std::pow(x, 6) / 720;
}

// The cutoff law: unity -> angle pi f / fs, times the class factor g.
double cutoffAngle(double u, double fs, double g) {
    const double m = std::clamp(u, 0.0, 1.0) * 6.15;
    double term = 1.0, series = 1.0;
    for (int k = 1; k <= 8; ++k)
        series += term *= m / k;
    const double t = (series - 1.0) / 388.67681884765625;
    const double tp = (std::min(t, 1.0) + 0.002) * (44100.0 / fs * 0.998003991921352);
    return std::min(tp, 1.0) * kPi / 2.0 * g;
}

double classFactor(Kind k) { return k == Kind::LP ? 0.99 : 0.82; }

// Four-pole Butterworth prototype at 1 radian per sample; feedback raise at full resonance.
const Section kPrototype[2] = {{0.12931616, 0.25863232, 0.12931616, 0.60796319, -0.12522783},
                               {0.17386225, 0.34772449, 0.17386225, 0.81739086, -0.51283985}};
const double kRaise[2][2] = {{0.647, 6.294}, {0.3, 0.796}};

// Transformed section: feedback P, Q and numerator S (unscaled).
struct Raw {
    double P, Q, S0, S1, S2;
};

Raw transform(int s, double m, double a) {
    const Section& p = kPrototype[s];
    const double c1 = p.c1 * (1 + kRaise[s][0] * m), c2 = p.c2 * (1 + kRaise[s][1] * m);
    const double D = 1 / (1 + c1 * a - c2 * a * a);
    return {(c1 * a * a + 2 * a + c1 - 2 * a * c2) * D, (-a * a - c1 * a + c2) * D,
            (p.b0 - a * p.b1 + a * a * p.b2) * D, (p.b1 - 2 * a * p.b0 + a * a * p.b1 - 2 * a * p.b2) * D,
            (a * a * p.b0 - a * p.b1 + p.b2) * D};
}

Section scaled(const Raw& r, double f, bool highPass) {
    if (highPass)
        return {r.S0 * f, -r.S1 * f, r.S2 * f, -r.P, r.Q};
    return {r.S0 * f, r.S1 * f, r.S2 * f, r.P, r.Q};
}

Design design(Kind kind, double u, double q, double fs) {
    const double w = cutoffAngle(u, fs, classFactor(kind));
    const double aLP = sinSeries(0.5 - w * 0.9987809049669) / sinSeries(0.5 + w * 0.9987809049669);
    const double aHP = -cosSeries(0.5 + w * 0.99713317384107) / cosSeries(w * 0.99713317384107 - 0.5);
    const double m = std::clamp(1 - (1 - q) * (1 - q), 0.0, 1.0);
    Design d{};
    d.parallel = kind == Kind::BR;
    d.outGain = kind == Kind::BR ? 1.0 : 0.75 + 0.25 * (1 - m * m);
    const double G = kind == Kind::BR ? 0.8 + 0.2 * (1 - m) : 0.65 + 0.35 * (1 - m * m);
    if (kind == Kind::LP || kind == Kind::HP) {
        const bool hp = kind == Kind::HP;
        const Raw r[2] = {transform(0, m, hp ? aHP : aLP), transform(1, m, hp ? aHP : aLP)};
        const double F = G * (2 - (r[0].P + r[0].Q + r[1].P + r[1].Q)) /
                         (r[0].S0 + r[0].S1 + r[0].S2 + r[1].S0 + r[1].S1 + r[1].S2);
        d.s[0] = scaled(r[0], F, hp);
        d.s[1] = scaled(r[1], F, hp);
    } else {
        const Raw lp = transform(0, m, aLP), hp = transform(1, m, aHP);
        d.s[0] = scaled(lp, G * (1 - (lp.P + lp.Q)) / (lp.S0 + lp.S1 + lp.S2), false);
        d.s[1] = scaled(hp, G * (1 - (hp.P + hp.Q)) / (hp.S0 + hp.S1 + hp.S2), true);
    }
    return d;
}

// |H| at hz for a filter running at fs.
double magnitude(const Design& d, double hz, double fs) {
    if (d.parallel) {
        const std::vector<double> num =
            polyMul(d.s[0].num(), d.s[1].den());
        std::vector<double> other = polyMul(d.s[1].num(), d.s[0].den());
        std::vector<double> sum(num.size());
        for (size_t i = 0; i < num.size(); ++i)
            sum[i] = num[i] + other[i];
        return zMagnitude(sum, polyMul(d.s[0].den(), d.s[1].den()), hz, fs);
    }
    return zMagnitude(polyMul(d.s[0].num(), d.s[1].num()), polyMul(d.s[0].den(), d.s[1].den()), hz, fs) * d.outGain;
}

// ---- Running the classes ---------------------------------------------------------------------

// measureSineGain with a Hann window over the measured stretch: the sine's negative-frequency
// image then leaks nothing into the correlation, which the plain sum lets through at up to a few
// tenths of a percent over 40 periods.
double windowedSineGain(const std::function<void(const float*, float*, int)>& process, double fs, double hz,
                        double settleSeconds) {
    const int settle = static_cast<int>(settleSeconds * fs);
    const int measure = std::max(static_cast<int>(40 * fs / hz), static_cast<int>(0.05 * fs));
    std::vector<float> in(settle + measure), out(settle + measure);
    const double w = 2.0 * kPi * hz / fs;
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(w * static_cast<double>(i)));
    process(in.data(), out.data(), static_cast<int>(in.size()));
    std::complex<double> acc = 0.0;
    double weights = 0.0;
    for (int i = 0; i < measure; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * i / measure);
        acc += hann * static_cast<double>(out[settle + i]) * std::polar(1.0, -w * (settle + i));
        weights += hann;
    }
    return 2.0 * std::abs(acc) / weights;
}

template <typename F>
void designed(FilterRig<F>& rig, float u, float q) {
    rig.filter.SetCutoffUnity(u);
    rig.filter.SetQUnity(q);
    rig.filter.SetFilterInt(u, q);
}

// Sine gain at `amplitude`, through blocks of 256 frames on two channels.
template <typename F>
double sineGain(float u, float q, float fs, double hz, double amplitude) {
    FilterRig<F> rig(2, fs);
    designed(rig, u, q);
    auto run = rig.processor(256);
    auto scaledRun = [&](const float* in, float* out, int frames) {
        std::vector<float> x(in, in + frames);
        for (float& v : x)
            v = static_cast<float>(v * amplitude);
        run(x.data(), out, frames);
        for (int i = 0; i < frames; ++i)
            out[i] = static_cast<float>(out[i] / amplitude);
    };
    return windowedSineGain(scaledRun, fs, hz, 0.3);
}

double sineGain(Kind k, float u, float q, float fs, double hz, double amplitude) {
    switch (k) {
    case Kind::LP: return sineGain<BFilter4PoleLP>(u, q, fs, hz, amplitude);
    case Kind::HP: return sineGain<BFilter4PoleHP>(u, q, fs, hz, amplitude);
    case Kind::BP: return sineGain<BFilter4PoleBP>(u, q, fs, hz, amplitude);
    case Kind::BR: return sineGain<BFilter4PoleBR>(u, q, fs, hz, amplitude);
    }
    return 0.0;
}

template <typename F>
std::vector<double> displayResponse(float u, float q, int count) {
    FilterRig<F> rig(1, 44100.0f);
    designed(rig, u, q);
    std::vector<double> out(count, -1.0);
    rig.filter.GetMagnitudeResponse(out.data(), count);
    return out;
}

std::vector<double> displayResponse(Kind k, float u, float q, int count) {
    switch (k) {
    case Kind::LP: return displayResponse<BFilter4PoleLP>(u, q, count);
    case Kind::HP: return displayResponse<BFilter4PoleHP>(u, q, count);
    case Kind::BP: return displayResponse<BFilter4PoleBP>(u, q, count);
    case Kind::BR: return displayResponse<BFilter4PoleBR>(u, q, count);
    }
    return {};
}

struct ResponseCase {
    Kind kind;
    float u, q, fs;
};

// Unity 0.3 is about 300 Hz, 0.6 about 2 kHz and 0.85 about 9 kHz at the low-pass factor.
const ResponseCase kResponseCases[] = {
    {Kind::LP, 0.3f, 0.0f, 44100.0f}, {Kind::LP, 0.6f, 0.7f, 44100.0f}, {Kind::LP, 0.6f, 1.0f, 44100.0f},
    {Kind::LP, 0.85f, 0.4f, 96000.0f}, {Kind::HP, 0.3f, 0.0f, 44100.0f}, {Kind::HP, 0.6f, 0.8f, 44100.0f},
    {Kind::HP, 0.5f, 1.0f, 48000.0f},  {Kind::BP, 0.45f, 0.0f, 44100.0f}, {Kind::BP, 0.6f, 0.9f, 44100.0f},
    {Kind::BR, 0.45f, 0.0f, 44100.0f}, {Kind::BR, 0.6f, 0.9f, 48000.0f},  {Kind::BR, 0.75f, 1.0f, 44100.0f},
};

TEST(BFilterPole4Response, SineGainsFollowTheTransferFunctionOfTheDesign) {
    SimdScope simd(true);
    for (const ResponseCase& c : kResponseCases) {
        const Design d = design(c.kind, c.u, c.q, c.fs);
        const double fc = cutoffAngle(c.u, c.fs, classFactor(c.kind)) * c.fs / kPi;
        for (double ratio : {0.25, 0.7, 1.0, 1.4, 4.0}) {
            const double hz = fc * ratio;
            if (hz > 0.45 * c.fs || hz < 20.0)
                continue;
            const double expected = magnitude(d, hz, c.fs);
            // A low level keeps every section below the limiting.
            const double got = sineGain(c.kind, c.u, c.q, c.fs, hz, 0.02);
            EXPECT_NEAR(got, expected, 2e-3 * expected + 2e-5)
                << name(c.kind) << " u " << c.u << " q " << c.q << " fs " << c.fs << " at " << hz << " Hz";
        }
    }
}

TEST(BFilterPole4Response, MagnitudeResponseMatchesTheDesignOnTheDisplayGrid) {
    constexpr int kCount = 96;
    for (const ResponseCase& c : kResponseCases) {
        if (c.fs != 44100.0f)
            continue;
        const Design d = design(c.kind, c.u, c.q, 44100.0);
        const std::vector<double> got = displayResponse(c.kind, c.u, c.q, kCount);
        for (int i = 0; i < kCount; ++i) {
            const double expected = magnitude(d, displayGridHz(i, kCount), kGridRate);
            ASSERT_NEAR(got[i], expected, 1e-3 * expected + 1e-6)
                << name(c.kind) << " u " << c.u << " q " << c.q << " point " << i;
        }
    }
}

TEST(BFilterPole4Response, FullResonanceKeepsTheLevelWithTheCompensationGains) {
    // At q = 1 the output gain is 0.75 and every section 0.65 of its pass-end gain: the
    // low-pass passes a low tone at a fixed fraction instead of the resonance-raised prototype's.
    const Design d = design(Kind::LP, 0.6f, 1.0f, 44100.0);
    EXPECT_DOUBLE_EQ(d.outGain, 0.75);
    const double low = sineGain(Kind::LP, 0.6f, 1.0f, 44100.0f, 60.0, 0.02);
    EXPECT_NEAR(low, magnitude(d, 60.0, 44100.0), 1e-3);
    EXPECT_LT(low, 0.5) << "the resonance gain compensation reduces the pass band";
    EXPECT_NEAR(sineGain(Kind::LP, 0.6f, 0.0f, 44100.0f, 60.0, 0.02), 1.0, 1e-3) << "no compensation at q = 0";
    // The band reject's sections each keep 0.8 of their pass-end gain at full resonance.
    EXPECT_NEAR(sineGain(Kind::BR, 0.5f, 1.0f, 44100.0f, 30.0, 0.02), 0.8, 0.01);
}

// ---- Limiting and the direct path ------------------------------------------------------------

// Largest |output| over the second half of one second of `signal` (a function of the frame).
template <typename F, typename Setup>
float settledPeak(Setup setup, const std::function<float(int)>& signal) {
    FilterRig<F> rig(1, 44100.0f);
    setup(rig.filter);
    float peak = 0.0f;
    const int blocks = 44100 / 256;
    for (int b = 0; b < blocks; ++b) {
        for (int n = 0; n < 256; ++n)
            rig.src[0][n] = signal(b * 256 + n);
        rig.run(256);
        if (b >= blocks / 2)
            for (int n = 0; n < 256; ++n)
                peak = std::max(peak, std::fabs(rig.dst[0][n]));
    }
    return peak;
}

std::function<float(int)> sine(double hz, float amplitude) {
    return [=](int t) { return amplitude * static_cast<float>(std::sin(2 * kPi * hz * t / 44100.0)); };
}

std::function<float(int)> dc(float level) {
    return [=](int) { return level; };
}

TEST(BFilterPole4Limiting, SignalBeyondOneBendsWithSlopePointSix) {
    // The high-pass limits its input: an open filter at q = 0 passes a 5 kHz tone at gain 1, so
    // the peak is 1 + (a - 1) x 0.6 beyond 1 and a below.
    const auto openHP = [](BFilter4PoleHP& f) { f.SetCutoffUnity(0.0f); };
    const auto directHP = [](BFilter4PoleHP& f) {
        // The block driver's first design repeats this unity pair and is skipped, so the
        // direct design stays in force.
        f.SetFilterInt(0.0f, 0.0f);
        f.SetFilter_direct(40.0f);
    };
    // The low-pass limits section 1's output, and the limited value is also section 1's output
    // history. Under a constant input a beyond the limit section 1 settles where
    // y = 1 + (a B + s y - 1) x 0.6, with B its numerator sum and s = c1 + c2 its feedback sum;
    // section 2 passes the constant at its own gain at z = 1.
    const float u = 0.5f;
    const Design d = design(Kind::LP, u, 0.0, 44100.0);
    const double B = d.s[0].b0 + d.s[0].b1 + d.s[0].b2, s = d.s[0].c1 + d.s[0].c2;
    const double gain2 = (d.s[1].b0 + d.s[1].b1 + d.s[1].b2) / (1 - d.s[1].c1 - d.s[1].c2);
    const auto bent = [&](double a) { return gain2 * (1 + 0.6 * (a * B - 1)) / (1 - 0.6 * s); };
    const auto lp = [&](BFilter4PoleLP& f) { f.SetCutoffUnity(u); };
    struct Case {
        const char* name;
        float peak, expected;
    };
    const Case cases[] = {
        {"high-pass, limit at the input", settledPeak<BFilter4PoleHP>(openHP, sine(5000.0, 2.5f)), 1.9f},
        {"high-pass below the limit", settledPeak<BFilter4PoleHP>(openHP, sine(5000.0, 0.9f)), 0.9f},
        {"direct high-pass runs unlimited", settledPeak<BFilter4PoleHP>(directHP, sine(5000.0, 2.5f)), 2.5f},
        {"low-pass, limit after section 1", settledPeak<BFilter4PoleLP>(lp, dc(2.0f)), static_cast<float>(bent(2.0))},
        {"low-pass, limit after section 1, negative", settledPeak<BFilter4PoleLP>(lp, dc(-3.0f)),
         static_cast<float>(bent(3.0))},
        {"low-pass below the limit", settledPeak<BFilter4PoleLP>(lp, dc(0.8f)),
         static_cast<float>(0.8 * gain2 * B / (1 - s))},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.peak, c.expected, 0.01f * c.expected) << c.name;
    EXPECT_LT(cases[3].expected, 1.5f) << "the history feedback pulls the bent level below limit(2) = 1.6";
}

TEST(BFilterPole4Direct, DirectHighPassHasGainOneAndItsCornerAtTheCorrectedFrequency) {
    FilterRig<BFilter4PoleHP> rig(2, 44100.0f);
    rig.filter.SetFilter_direct(200.0f);
    ASSERT_TRUE(rig.filter.IsDirect());
    EXPECT_EQ(rig.filter.GetOutGain(), 1.0f);
    auto run = [&](const float* in, float* out, int frames) {
        for (int done = 0; done < frames; done += 512) {
            const int n = std::min(512, frames - done);
            for (int c = 0; c < 2; ++c)
                std::copy(in + done, in + done + n, rig.src[c].begin());
            rig.filter.ProcessInt(*rig.data, 0, n, true);
            std::copy(rig.dst[0].begin(), rig.dst[0].begin() + n, out + done);
        }
    };
    EXPECT_NEAR(windowedSineGain(run, 44100.0, 8000.0, 0.3), 1.0, 1e-3);
    EXPECT_NEAR(windowedSineGain(run, 44100.0, 0.99713 * 200.0, 0.3), std::sqrt(0.5), 5e-3);
    EXPECT_LT(windowedSineGain(run, 44100.0, 50.0, 0.3), 0.01);

    // A design that changes something ends the direct path; one within 1e-6 of the last design
    // is skipped and keeps it.
    rig.filter.SetFilterInt(0.4f, 0.5f);
    EXPECT_FALSE(rig.filter.IsDirect());
    rig.filter.SetFilter_direct(200.0f);
    rig.filter.SetFilterInt(0.4f, 0.5f + 5e-7f);
    EXPECT_TRUE(rig.filter.IsDirect());
    rig.filter.SetFilterInt(0.4f, 0.6f);
    EXPECT_FALSE(rig.filter.IsDirect());
}

// ---- Paths agree -----------------------------------------------------------------------------

// Loud noise, the same per channel and frame whatever the block size.
template <typename F>
std::vector<std::vector<float>> runBlocks(int channels, int frames, int blocks, bool simd, bool write,
                                          float u, float q) {
    return runNoiseBlocks<F>(channels, frames, blocks, simd, write, 7, [&](FilterRig<F>& rig) { designed(rig, u, q); });
}

// Loud noise at high resonance exercises the limiting.
template <typename F>
void expectFourLaneEqualsScalar(const char* label) {
    tessora::test::expectFourLaneEqualsScalar(label, [](int channels, int frames, bool simd, bool write) {
        return runBlocks<F>(channels, frames, 12, simd, write, 0.55f, 0.9f);
    });
}

TEST(BFilterPole4Paths, FourLaneLoopsEqualTheScalarLoops) {
    expectFourLaneEqualsScalar<BFilter4PoleLP>("LP");
    expectFourLaneEqualsScalar<BFilter4PoleHP>("HP");
    expectFourLaneEqualsScalar<BFilter4PoleBP>("BP");
}

TEST(BFilterPole4Paths, BandRejectDoubleSumsAndSinglePrecisionLanesAgreeToFloatTolerance) {
    // 16-frame blocks run the double sums, 64-frame blocks the four lanes in single precision,
    // over the same 1024 frames of the same input.
    const auto scalar = runBlocks<BFilter4PoleBR>(3, 16, 64, true, true, 0.5f, 0.8f);
    const auto simd = runBlocks<BFilter4PoleBR>(3, 64, 16, true, true, 0.5f, 0.8f);
    double worst = 0.0;
    for (int ch = 0; ch < 3; ++ch)
        for (size_t n = 0; n < simd[ch].size(); ++n) {
            ASSERT_TRUE(std::isfinite(simd[ch][n]));
            worst = std::max(worst, std::fabs(double(simd[ch][n]) - scalar[ch][n]));
        }
    EXPECT_LT(worst, 1e-4);
}

template <typename F>
void expectFourLanesFromThirtyTwoFrames(const char* label) {
    // Staged lanes are the evidence of the vector pass: 31 frames leave the staging buffer alone,
    // 32 frames on three channels fill lanes 0..2 with the output and leave lane 3 at 0.
    SimdScope simd(true);
    for (int frames : {31, 32}) {
        FilterRig<F> rig(3, 44100.0f);
        designed(rig, 0.5f, 0.5f);
        std::fill(rig.data->auxInterleave, rig.data->auxInterleave + 4 * 64, 7.0f);
        for (int c = 0; c < 3; ++c)
            for (int n = 0; n < frames; ++n)
                rig.src[c][n] = std::sin(0.2f * n + c);
        platform::RealtimeScope realtime;
        rig.filter.ProcessInt(*rig.data, 0, frames, true);
        for (int n = 0; n < frames; ++n) {
            if (frames == 31) {
                ASSERT_EQ(rig.data->auxInterleave[4 * n], 7.0f) << label;
                continue;
            }
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rig.data->auxInterleave[4 * n + c], rig.dst[c][n])
                    << label << " lane " << c << " frame " << n;
            ASSERT_EQ(rig.data->auxInterleave[4 * n + 3], 0.0f) << label << " frame " << n;
        }
    }
}

TEST(BFilterPole4Paths, ThirtyTwoFramesTakeTheFourLanePassWithAnEmptyFourthLane) {
    expectFourLanesFromThirtyTwoFrames<BFilter4PoleLP>("LP");
    expectFourLanesFromThirtyTwoFrames<BFilter4PoleHP>("HP");
    expectFourLanesFromThirtyTwoFrames<BFilter4PoleBP>("BP");
    expectFourLanesFromThirtyTwoFrames<BFilter4PoleBR>("BR");
}

// ---- Extremes --------------------------------------------------------------------------------

template <typename F>
float loudRunPeak(float u, bool noise, bool sweep) {
    FilterRig<F> rig(2, 44100.0f);
    designed(rig, u, 1.0f);
    std::vector<float> mod(EngineConfig::kMaxBlockFrames / 32, u);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> white(-4.0f, 4.0f);
    float peak = 0.0f;
    constexpr int kBlock = 512;
    const int blocks = 10 * 44100 / kBlock;
    for (int b = 0; b < blocks; ++b) {
        if (sweep) {
            for (size_t i = 0; i < mod.size(); ++i)
                mod[i] = 0.5f + 0.5f * static_cast<float>(std::sin(0.05 * (b * 16 + static_cast<int>(i))));
            rig.filter.SetModDataCutoff(mod.data());
        }
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kBlock; ++n) {
                const int t = b * kBlock + n;
                rig.src[c][n] = noise ? white(rng) : ((t / 200) % 2 ? 4.0f : -4.0f);
            }
        {
            platform::RealtimeScope realtime;
            rig.run(kBlock);
        }
        for (int c = 0; c < 2; ++c) {
            if (!allFiniteWithin(rig.dst[c].data(), kBlock, 1e4f))
                return INFINITY;
            for (int n = 0; n < kBlock; ++n)
                peak = std::max(peak, std::fabs(rig.dst[c][n]));
        }
    }
    return peak;
}

TEST(BFilterPole4Extremes, FullResonanceAtTheCutoffEndsStaysBoundedOverTenLoudSeconds) {
    struct Case {
        const char* signal;
        bool noise, sweep;
    };
    for (const Case c : {Case{"square", false, false}, Case{"noise", true, false}, Case{"swept noise", true, true}})
        for (float u : {0.0f, 1.0f}) {
            const std::string label = std::string(c.signal) + " at unity " + std::to_string(u);
            EXPECT_LT(loudRunPeak<BFilter4PoleLP>(u, c.noise, c.sweep), 100.0f) << "LP " << label;
            EXPECT_LT(loudRunPeak<BFilter4PoleHP>(u, c.noise, c.sweep), 100.0f) << "HP " << label;
            EXPECT_LT(loudRunPeak<BFilter4PoleBP>(u, c.noise, c.sweep), 100.0f) << "BP " << label;
            EXPECT_LT(loudRunPeak<BFilter4PoleBR>(u, c.noise, c.sweep), 100.0f) << "BR " << label;
        }
}

// ---- Driver, signal and display conversion ---------------------------------------------------

template <typename F>
void expectSettledBlocksDoNoDesign(const char* label) {
    FilterRig<Counting<F>> rig(2, 44100.0f);
    rig.filter.SetCutoffUnity(0.5f);
    rig.filter.SetQUnity(0.5f);
    for (int n = 0; n < 256; ++n)
        rig.src[0][n] = rig.src[1][n] = std::sin(0.1f * n) * 0.1f;
    rig.run(256);
    EXPECT_EQ(rig.filter.designs, 1) << label << ": the first block after a reset designs once";
    rig.filter.designs = 0;
    for (int b = 0; b < 4; ++b)
        rig.run(256);
    EXPECT_EQ(rig.filter.designs, 0) << label;
    EXPECT_TRUE(rig.filter.GetHasSignal()) << label;
    rig.filter.SetCutoffUnity(0.6f);
    rig.run(256);
    EXPECT_GT(rig.filter.designs, 0) << label << ": a moving cutoff designs at control steps";
    rig.filter.Reset();
    EXPECT_FALSE(rig.filter.GetHasSignal()) << label << ": a reset empties the histories";
}

TEST(BFilterPole4Driver, SettledBlocksDoNoDesignAndResetClearsTheSignal) {
    expectSettledBlocksDoNoDesign<BFilter4PoleLP>("LP");
    expectSettledBlocksDoNoDesign<BFilter4PoleHP>("HP");
    expectSettledBlocksDoNoDesign<BFilter4PoleBP>("BP");
    expectSettledBlocksDoNoDesign<BFilter4PoleBR>("BR");
}

template <typename F>
void expectDisplayInverseAgreesWithCutoff(const char* label) {
    FilterRig<F> rig(1, 44100.0f);
    for (float hz : {50.0f, 440.0f, 1000.0f, 5000.0f, 15000.0f}) {
        const float u = rig.filter.GetCuttofDisplay2UnityInt(hz);
        rig.filter.SetFilterInt(u, 0.0f);
        EXPECT_NEAR(rig.filter.GetCutoffFreq(), hz, 1e-3f * hz) << label << " " << hz << " Hz";
    }
}

TEST(BFilterPole4Display, TypedCutoffMapsBackToTheDesignedFrequency) {
    expectDisplayInverseAgreesWithCutoff<BFilter4PoleLP>("LP");
    expectDisplayInverseAgreesWithCutoff<BFilter4PoleHP>("HP");
    expectDisplayInverseAgreesWithCutoff<BFilter4PoleBP>("BP");
    expectDisplayInverseAgreesWithCutoff<BFilter4PoleBR>("BR");
}


template <typename F>
void expectDesignWithoutRateStaysFinite(const char* label) {
    // A parameter write can reach a filter before its sample rate: the angle is then 0, where the
    // low-pass substitution puts every zero and pole at z = 1.
    auto data = std::make_unique<BProcessData>();
    F filter;
    std::vector<float> buffer(64, 1.0f);
    filter.SetNumChannels(1);
    filter.SetSourceBuffer(buffer.data(), 0);
    filter.SetDestBuffer(buffer.data(), 0);
    filter.SetFilterInt(0.5f, 0.5f);
    filter.ProcessInt(*data, 0, 64, true);
    EXPECT_TRUE(allFiniteWithin(buffer.data(), 64, 10.0f)) << label << " " << buffer[63];
    std::vector<double> response(16);
    filter.GetMagnitudeResponse(response.data(), 16);
    for (double v : response)
        EXPECT_TRUE(std::isfinite(v) && v < 10.0) << label << " " << v;
}

TEST(BFilterPole4Extremes, DesignBeforeTheSampleRateStaysFinite) {
    expectDesignWithoutRateStaysFinite<BFilter4PoleLP>("LP");
    expectDesignWithoutRateStaysFinite<BFilter4PoleHP>("HP");
    expectDesignWithoutRateStaysFinite<BFilter4PoleBP>("BP");
    expectDesignWithoutRateStaysFinite<BFilter4PoleBR>("BR");
}

} // namespace
