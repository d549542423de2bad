// The delay's saturators and its wow-and-flutter source: the sine clipper's shape and its
// anti-aliased evaluation, the bucket-brigade compander's 2:1 and 1:2 laws and voicings, the tape
// stage's hiss floor, level-dependent treble loss and stability, and the flutter pulse's period.
#include "dsp/BBDSaturator.h"
#include "dsp/ExpTable.h"
#include "dsp/MinStdNoise.h"
#include "dsp/RandomSeed.h"
#include "dsp/SineSaturator.h"
#include "dsp/TapeDelaySaturator.h"
#include "dsp/WowFlutterLFO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using OV::DSP::BBDSaturator;
using OV::DSP::MinStdNoise;
using OV::DSP::SineSaturator;
using OV::DSP::StateVariableFilter;
using OV::DSP::TapeDelaySaturator;
using OV::DSP::WowFlutterLFO;

constexpr double kPi = 3.14159265358979323846;

double rmsDb(const std::vector<float>& v, std::size_t from)
{
    double s = 0.0;
    for (std::size_t i = from; i < v.size(); ++i)
        s += double(v[i]) * v[i];
    return 10.0 * std::log10(s / double(v.size() - from) + 1e-30);
}

TEST(SineSaturator, CoefficientsSolveTheFlatnessSystem)
{
    const SineSaturator<4> s;
    const double expected[4] = {8.0 / 5.0, 2.0 / 5.0, 8.0 / 105.0, 1.0 / 140.0};
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(s.a[j] * kPi, expected[j], 2e-6) << j;
        EXPECT_NEAR(s.w[j], (j + 1) * kPi, 1e-6);
        EXPECT_NEAR(s.b[j], s.a[j] / s.w[j], 1e-9);
    }
    EXPECT_NEAR(s.inputGain, 35.0f / 128.0f, 1e-6f);
}

// Rows: arguments inside, at and beyond the clip points.
TEST(SineSaturator, ClipsSmoothlyAtPlusMinusOneWithAContinuousAntiderivative)
{
    const SineSaturator<4> s;
    const float h = 1e-2f;
    for (const float u : {1.0f, -1.0f}) {
        SCOPED_TRACE(u);
        EXPECT_NEAR(s.evaluate(u), u, 1e-5f);
        EXPECT_NEAR((s.evaluate(u) - s.evaluate(u - h)) / h, 0.0f, 1e-4f) << "flat at the clip point";
        EXPECT_NEAR(s.antiderivative(u * 1.0001f), s.antiderivative(u * 0.9999f), 1e-3f) << "F continuous";
    }
    for (const float u : {1.5f, 7.0f, -2.0f, -100.0f})
        EXPECT_EQ(s.evaluate(u), u > 0 ? 1.0f : -1.0f) << u;
    // Odd, monotonic, and f' = 128/35 cos^8(pi u / 2): slope 128/35 at 0.
    EXPECT_NEAR(s.evaluate(1e-3f) / 1e-3f, 128.0f / 35.0f, 2e-3f);
    float previous = -2.0f;
    for (float u = -1.0f; u <= 1.0f; u += 1.0f / 64.0f) {
        const float f = s.evaluate(u);
        EXPECT_NEAR(f, -s.evaluate(-u), 1e-5f);
        EXPECT_GE(f, previous - 1e-6f);
        previous = f;
        // F' = f inside the clip range.
        EXPECT_NEAR((s.antiderivative(u + 1e-3f) - s.antiderivative(u - 1e-3f)) / 2e-3f, s.evaluate(u), 2e-2f) << u;
    }
    EXPECT_NEAR(s.antiderivative(0.0f), 0.0f, 1e-6f);
}

TEST(SineSaturator, AntiderivativeEvaluationAveragesAndNeverDividesByZero)
{
    SineSaturator<4> s;
    // Equal consecutive inputs: f itself.
    s.adaa(0.3f);
    EXPECT_NEAR(s.adaa(0.3f), s.evaluate(0.3f), 1e-6f);
    // A step: the mean of f over the step, that is (F(b) - F(a)) / (b - a).
    struct Step {
        float from, to;
    };
    for (const Step st : {Step{0.0f, 0.5f}, Step{-0.8f, 2.0f}, Step{3.0f, -3.0f}, Step{0.2f, 0.20005f}}) {
        SCOPED_TRACE(st.to);
        s.reset();
        s.adaa(st.from);
        const float y = s.adaa(st.to);
        double mean = 0.0;
        const int n = 20000;
        for (int i = 0; i < n; ++i)
            mean += s.evaluate(st.from + (st.to - st.from) * (float(i) + 0.5f) / float(n));
        EXPECT_NEAR(y, mean / n, 2e-3);
        EXPECT_LE(std::abs(y), 1.0f + 1e-4f);
    }
}

TEST(MinStdNoise, IsTheMinimalStandardSequenceScaledToMinusOneOne)
{
    MinStdNoise n;
    n.seed(2147483647u + 5u); // reduced modulo 2^31 - 1
    std::minstd_rand reference(5u);
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 10000; ++i) {
        const float v = n.next();
        ASSERT_EQ(n.state, reference());
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LT(hi, 1.0f);
    EXPECT_LT(lo, -0.99f);
    EXPECT_GT(hi, 0.99f);
    n.seed(0u);
    EXPECT_EQ(n.state, 1u) << "0 is replaced by 1";
    // Saturators take their seeds from the library's counter, never from the device.
    ov::random::detail::seed_factory<unsigned int>::setSeed(41u);
    n.seedFromLibrary();
    EXPECT_EQ(n.state, 42u);
}

// Steady (DC) input at each level: the compressed signal ahead of the saturator sits at half the
// input level in dB, so it rises 6 dB per 12 dB.
TEST(BBDSaturator, InputStageCompressesTwoToOne)
{
    for (const float fs : {44100.0f, 48000.0f}) {
        double previous = 0.0;
        for (const double level : {-48.0, -36.0, -24.0, -12.0, 0.0}) {
            BBDSaturator::BBDSaturatorIn in;
            in.setSampleRate(fs);
            in.setMode(BBDSaturator::Mode0);
            const float x = float(std::pow(10.0, level / 20.0));
            for (int i = 0; i < int(fs); ++i)
                in.process(x);
            const double compressed = 20.0 * std::log10(OV::AB::ExpTable::dBToGain(-in.gainEnvelope) * x);
            EXPECT_NEAR(compressed, level / 2.0, 0.1) << level;
            if (level > -48.0) {
                EXPECT_NEAR(compressed - previous, 6.0, 0.15) << level;
            }
            previous = compressed;
        }
    }
}

// A 150 Hz tone (the band-pass centre) at rising levels: the stage's gain rises 12 dB for every
// 12 dB of input (1:2), undoing the input stage.
TEST(BBDSaturator, OutputStageExpandsOneToTwo)
{
    const float fs = 44100.0f;
    for (const auto mode : {BBDSaturator::Mode0, BBDSaturator::Mode1, BBDSaturator::Mode3}) {
        SCOPED_TRACE(int(mode));
        double previousGain = 0.0;
        for (const double level : {-36.0, -24.0, -12.0}) {
            BBDSaturator::BBDSaturatorOut out;
            out.setSampleRate(fs);
            out.setMode(mode);
            const float a = float(std::pow(10.0, level / 20.0));
            std::vector<float> x, y;
            for (int i = 0; i < int(fs); ++i) {
                x.push_back(a * float(std::sin(2.0 * kPi * 150.0 * i / fs)));
                y.push_back(out.process(x.back()));
            }
            const double gain = rmsDb(y, std::size_t(fs / 2)) - rmsDb(x, std::size_t(fs / 2));
            if (level > -36.0) {
                EXPECT_NEAR(gain - previousGain, 12.0, 0.5) << level;
            }
            previousGain = gain;
        }
    }
}

// The voicings band-limit in order: Dark (mode 2) passes least treble, Warm (1) less than Clean
// (0) and Grunge (3).
TEST(BBDSaturator, VoicingsSetTheInputBandwidth)
{
    const float fs = 44100.0f;
    const auto trebleLoss = [&](BBDSaturator::eBBDSaturatorModes mode) {
        const auto level = [&](double hz) {
            BBDSaturator::BBDSaturatorIn in;
            in.setSampleRate(fs);
            in.setMode(mode);
            in.noiseLevel = 0.0f;
            std::vector<float> y;
            for (int i = 0; i < 8192; ++i)
                y.push_back(in.process(0.05f * float(std::sin(2.0 * kPi * hz * i / fs))));
            return rmsDb(y, 4096);
        };
        return level(500.0) - level(6000.0);
    };
    const double clean = trebleLoss(BBDSaturator::Mode0);
    const double warm = trebleLoss(BBDSaturator::Mode1);
    const double dark = trebleLoss(BBDSaturator::Mode2);
    const double grunge = trebleLoss(BBDSaturator::Mode3);
    EXPECT_LT(clean, 3.0);
    EXPECT_GT(warm, clean + 6.0);
    EXPECT_GT(dark, warm + 6.0);
    EXPECT_LT(grunge, warm);

    // A mode outside 0 ... 3 only stores the mode.
    BBDSaturator::BBDSaturatorIn in;
    in.setSampleRate(fs);
    in.setMode(BBDSaturator::Mode2);
    const float a1 = in.filter1.a1;
    in.setMode(static_cast<BBDSaturator::eBBDSaturatorModes>(7));
    EXPECT_EQ(in.mode, 7);
    EXPECT_EQ(in.filter1.a1, a1);
    EXPECT_EQ(in.squareCoefficient, 0.15f);
}

TEST(TapeDelaySaturator, NoiseFloorFollowsAgeDriveAndSwitch)
{
    struct Row {
        float age, drive;
        bool on;
        float level;
    };
    for (const Row r : {Row{0.0f, 1.0f, true, 2e-5f}, Row{1.0f, 1.0f, true, 0.004f + 2e-5f},
                        Row{0.5f, 6.0f, true, 0.25f * 6.0f * 0.004f + 2e-5f}, Row{1.0f, 6.0f, false, 0.0f}}) {
        TapeDelaySaturator t;
        t.age = r.age;
        t.drive = r.drive;
        t.noiseOn = r.on;
        t.updateTerms();
        EXPECT_NEAR(t.noiseLevel, r.level, 1e-9f) << r.age;
        // Silence in: only hiss comes out, at the floor's order of magnitude.
        t.setSampleRate(44100.0f);
        std::vector<float> y;
        for (int i = 0; i < 44100; ++i)
            y.push_back(t.process(0.0f));
        if (r.on) {
            EXPECT_LT(rmsDb(y, 4410), 20.0 * std::log10(r.level) + 6.0);
        } else {
            EXPECT_LT(rmsDb(y, 4410), -200.0);
        }
    }
}

// Quiet signals pass at about unity in the pass band; loud ones lose treble, and no level makes
// the level-dependent filter unstable.
TEST(TapeDelaySaturator, LoudSignalsLoseTrebleAndStayBounded)
{
    const float fs = 44100.0f;
    const auto gainDb = [&](double hz, float amplitude, float drive) {
        TapeDelaySaturator t;
        t.setSampleRate(fs);
        t.noiseOn = false;
        t.drive = drive;
        t.makeup = 1.0f / drive;
        t.updateTerms();
        std::vector<float> x, y;
        for (int i = 0; i < 16384; ++i) {
            x.push_back(amplitude * float(std::sin(2.0 * kPi * hz * i / fs)));
            const float v = t.process(x.back());
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_LT(std::abs(v), 50.0f);
            y.push_back(v);
        }
        return rmsDb(y, 8192) - rmsDb(x, 8192);
    };
    EXPECT_NEAR(gainDb(450.0, 0.001f, 1.0f), 0.0, 0.5);
    const double quietTreble = gainDb(5000.0, 0.001f, 1.0f) - gainDb(450.0, 0.001f, 1.0f);
    const double loudTreble = gainDb(5000.0, 1.0f, 6.0f) - gainDb(450.0, 1.0f, 6.0f);
    EXPECT_LT(loudTreble, quietTreble - 3.0);
    for (const float a : {0.1f, 3.0f, 100.0f})
        gainDb(2000.0, a, 6.0f);
}

// A unit runs its two channels as one pair (with AVX and FMA, both channels' shapers in shared
// lanes): each channel must come out exactly as from a call of its own, whatever
// the other channel carries (different drive, age, noise and level).
TEST(TapeDelaySaturator, PairProcessingMatchesTwoSingleCalls)
{
    const auto make = [](float age, float amount, bool noise, unsigned seed) {
        auto t = std::make_unique<TapeDelaySaturator>();
        t->setSampleRate(48000.0f);
        t->age = age;
        t->drive = 5.0f * amount * amount + 1.0f;
        t->makeup = 1.0f / t->drive;
        t->noiseOn = noise;
        t->noise.seed(seed);
        t->updateTerms();
        return t;
    };
    auto pairL = make(0.7f, 0.9f, true, 11u), pairR = make(0.1f, 0.2f, false, 23u);
    auto soloL = make(0.7f, 0.9f, true, 11u), soloR = make(0.1f, 0.2f, false, 23u);
    std::mt19937 rng(7u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) {
        // Loud bursts, silence and steady stretches, so that the adaa's near-equal branch runs too,
        // and an overload that drives the output saturator past +-1.
        const int stretch = (i / 2000) % 4;
        const float level = stretch == 0 ? 2.0f : (stretch == 1 ? 0.0f : (stretch == 2 ? 0.05f : 40.0f));
        float l = level * u(rng);
        float r = i % 7 == 0 ? 0.3f : 0.6f * u(rng);
        const float expectL = soloL->process(l), expectR = soloR->process(r);
        TapeDelaySaturator::processPair(*pairL, *pairR, l, r);
        ASSERT_EQ(l, expectL) << "frame " << i;
        ASSERT_EQ(r, expectR) << "frame " << i;
    }
}

// The tape stage's formula in double precision with the library sine, a plain division for
// every quotient and the float coefficients and noise of the saturator it follows.
struct TapeReference {
    const TapeDelaySaturator& k;
    MinStdNoise noise;
    double s = 0.0, envelope = 0.0, noiseLowpass = 0.0, previousInput = 0.0, previousF = 0.0;
    double ic1 = 0.0, ic2 = 0.0;

    explicit TapeReference(const TapeDelaySaturator& t) : k(t), noise(t.noise) {}

    static double f(const SineSaturator<4>& sh, double u)
    {
        const double c = std::clamp(u, -1.0, 1.0);
        double sum = 0.0;
        for (int j = 0; j < 4; ++j)
            sum += double(sh.a[j]) * std::sin(double(sh.w[j]) * c);
        return c + sum;
    }
    static double F(const SineSaturator<4>& sh, double u)
    {
        if (u > 1.0)
            return double(sh.extension) + u;
        if (u < -1.0)
            return double(sh.extension) - u;
        double sum = 0.0;
        for (int j = 0; j < 4; ++j)
            sum += double(sh.b[j]) * std::cos(double(sh.w[j]) * u);
        return 0.5 * u * u - sum - double(sh.antiderivativeOffset);
    }
    double process(double x)
    {
        const double xd = x * k.drive;
        const double n = noise.next();
        noiseLowpass = (noiseLowpass - n) * k.noiseCoefficient + n;
        const double r = std::abs(xd);
        envelope = (envelope - r) * (r > envelope ? k.attackCoefficient : k.releaseCoefficient) + r;
        const double E = 4.0 * envelope + 1e-6;
        const double G = f(k.levelShaper, k.levelShaper.inputGain * E) / E + 0.1;
        const double v = noiseLowpass * k.noiseLevel + (1.0 + k.noiseModulationDepth * noiseLowpass) * xd;
        const double y = (s + G * v) / (1.0 + G);
        s += 2.0 * G * f(k.levelShaper, k.levelShaper.inputGain * (v - y));
        const double z = 0.5 * y * k.outputShaper.inputGain;
        const double Fz = F(k.outputShaper, z);
        const double d = z - previousInput;
        const double w = std::abs(d) < 1e-4 ? f(k.outputShaper, z) : (Fz - previousF) / d;
        previousF = Fz;
        previousInput = z;
        const StateVariableFilter& b = k.bandPass;
        const double in = 2.0 * k.makeup * w;
        const double error = in - ic2;
        const double band = b.a2 * error + b.a1 * ic1;
        const double low = b.a3 * error + b.a2 * ic1 + ic2;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        return double(b.damp) * band;
    }
};

// The stage's single-precision steps (a short fused sine, products with inverses) stay within a
// fixed distance of the double-precision formula: over 20 s of loud and quiet stretches, hiss on
// and off, the error stays below 1e-3 (outputs about 0.02 to 0.3 rms) and no larger at the end than at the
// start (the state recurrence does not gather it). The adaa quotient divides the antiderivative's
// rounding by steps as small as 1e-4, which sets the error: about 5e-4 at most here, as it was
// with the longer sine and plain divisions.
TEST(TapeDelaySaturator, StaysNearTheDoublePrecisionFormulaOverALongRun)
{
    struct Row {
        float age, amount, level;
        bool noise;
    };
    for (const Row row : {Row{0.0f, 0.0f, 0.05f, false}, Row{0.7f, 0.9f, 0.5f, true}, Row{1.0f, 1.0f, 3.0f, true},
                          Row{0.3f, 0.4f, 1.0f, false}}) {
        TapeDelaySaturator t;
        t.setSampleRate(48000.0f);
        t.age = row.age;
        t.drive = 5.0f * row.amount * row.amount + 1.0f;
        t.makeup = 1.0f / t.drive;
        t.noiseOn = row.noise;
        t.noise.seed(5u);
        t.updateTerms();
        TapeReference ref(t);
        std::mt19937 rng(3u);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        constexpr int kQuarter = 240000;
        double maxError[4] = {}, power[4] = {};
        for (int i = 0; i < 4 * kQuarter; ++i) {
            // Noise bursts, a held level, silence and a swept sine in turn, 0.5 s each.
            const int stretch = (i / 24000) % 4;
            const float x = stretch == 0   ? row.level * u(rng)
                            : stretch == 1 ? 0.3f * row.level
                            : stretch == 2 ? 0.0f
                                           : row.level * float(std::sin(1e-7 * double(i) * double(i % 24000)));
            const double want = ref.process(x);
            const float got = t.process(x);
            ASSERT_TRUE(std::isfinite(got)) << i;
            maxError[i / kQuarter] = std::max(maxError[i / kQuarter], std::abs(double(got) - want));
            power[i / kQuarter] += want * want;
        }
        const double rms = std::sqrt(power[0] / kQuarter);
        for (int q = 0; q < 4; ++q) {
            EXPECT_LT(maxError[q], 1e-3) << row.age << " quarter " << q;
            EXPECT_LT(maxError[q], 2.0 * maxError[0] + 1e-6) << row.age << " quarter " << q;
        }
        EXPECT_GT(rms, 0.01) << row.age;
    }
}

TEST(WowFlutterLFO, FlutterPulseRepeatsEveryDecayPlusChargePlusTwoSamples)
{
    struct Row {
        int decay, charge;
    };
    for (const Row r : {Row{3, 2}, Row{10, 0}, Row{100, 25}}) {
        WowFlutterLFO lfo;
        lfo.decayLength = r.decay;
        lfo.chargeLength = r.charge;
        lfo.flutterCoefficient = 0.5f;
        std::vector<float> f;
        for (int i = 0; i < 20 * (r.decay + r.charge + 2); ++i) {
            lfo.process();
            f.push_back(lfo.flutter);
            EXPECT_GE(lfo.flutter, 0.0f);
            EXPECT_LE(lfo.flutter, 1.0f);
        }
        const std::size_t period = std::size_t(r.decay + r.charge + 2);
        // After the first period the sequence repeats exactly.
        for (std::size_t i = 4 * period; i < f.size(); ++i)
            EXPECT_NEAR(f[i], f[i - period], 1e-6f) << i;
        bool differsEarlier = false;
        for (std::size_t p = 1; p < period; ++p)
            for (std::size_t i = 4 * period; i + p < f.size(); ++i)
                if (std::abs(f[i] - f[i + p]) > 1e-6f) {
                    differsEarlier = true;
                    break;
                }
        EXPECT_TRUE(differsEarlier);
    }
}

TEST(WowFlutterLFO, WowIsTheTwoRotatorsPlusLowPassedNoise)
{
    WowFlutterLFO lfo;
    lfo.noiseState = 12345u;
    lfo.noiseCoefficient = 0.99715453f;
    lfo.rotator1.amplitude = 1.0;
    lfo.rotator1.setFrequency(3.5, 44100.0);
    lfo.rotator1.re = 0.25;
    lfo.rotator2.amplitude = 1.0;
    lfo.rotator2.setFrequency(22.0, 44100.0);
    lfo.rotator2.re = 0.17;
    float lo = 1.0f, hi = -1.0f;
    WowFlutterLFO noiseOnly = lfo;
    float nlo = 1.0f, nhi = -1.0f;
    for (int i = 0; i < 200000; ++i) {
        const float u = noiseOnly.nextNoise();
        nlo = std::min(nlo, u);
        nhi = std::max(nhi, u);
        lfo.process();
        ASSERT_NEAR(lfo.wow, float(lfo.rotator1.im + lfo.rotator2.im) + lfo.noiseLowpass, 1e-6f);
        lo = std::min(lo, lfo.wow);
        hi = std::max(hi, lfo.wow);
    }
    EXPECT_GE(nlo, -0.8f);
    EXPECT_LT(nhi, 0.8f);
    EXPECT_LT(nlo, -0.79f);
    EXPECT_GT(nhi, 0.79f);
    EXPECT_GT(hi, 0.3f);
    EXPECT_LT(hi, 0.55f);
    EXPECT_LT(lo, -0.3f);
}

} // namespace
