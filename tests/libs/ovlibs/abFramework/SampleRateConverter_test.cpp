#include "abFramework/SampleRateConverter.h"

#include "abFramework/KaiserSinc.h"

#include "ConverterSignals.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

using OV::AB::SampleRateConverter;

namespace {

using converter_test::noise;
using converter_test::Signal;
using Kind = SampleRateConverter::eKind;
constexpr double kPi = 3.14159265358979323846;
constexpr auto kHigh = SampleRateConverter::eQualityHigh;

struct Rates {
    float source;
    float target;
};

std::ostream& operator<<(std::ostream& os, const Rates& r)
{
    return os << r.source << "->" << r.target;
}

Signal sine(std::size_t frames, double frequency, double rate, double amplitude = 0.5)
{
    Signal s(frames);
    for (std::size_t n = 0; n < frames; ++n)
        s[n] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * n / rate));
    return s;
}


// One call on exact-size copies of its input and output, so that the address sanitizer sees any
// access past the frames the call names.
void convertExact(SampleRateConverter& src, const std::vector<Signal>& in, std::size_t offset, unsigned inFrames,
                  std::vector<Signal>& out, unsigned outFrames)
{
    std::vector<std::unique_ptr<float[]>> inBuf, outBuf;
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;
    for (const Signal& s : in) {
        inBuf.emplace_back(new float[inFrames == 0 ? 1 : inFrames]);
        for (unsigned i = 0; i < inFrames; ++i)
            inBuf.back()[i] = offset + i < s.size() ? s[offset + i] : 0.0f;
        inPtr.push_back(inBuf.back().get());
        outBuf.emplace_back(new float[outFrames == 0 ? 1 : outFrames]);
        outPtr.push_back(outBuf.back().get());
    }
    src.convert(inPtr.data(), inFrames, outPtr.data(), outFrames, static_cast<unsigned>(in.size()));
    out.resize(in.size());
    for (std::size_t c = 0; c < in.size(); ++c)
        out[c].insert(out[c].end(), outBuf[c].get(), outBuf[c].get() + outFrames);
}

// Converts whole signals in calls of the given input sizes, each asking for the output frames
// that its input yields (as the host interface does).
std::vector<Signal> convertInCalls(SampleRateConverter& src, const std::vector<Signal>& in,
                                   const std::vector<unsigned>& sizes)
{
    std::vector<Signal> out(in.size());
    std::size_t offset = 0;
    for (unsigned n : sizes) {
        convertExact(src, in, offset, n, out, src.getOutputFramesFor(n));
        offset += n;
    }
    return out;
}

std::vector<Signal> convertAll(SampleRateConverter& src, const std::vector<Signal>& in)
{
    return convertInCalls(src, in, {static_cast<unsigned>(in[0].size())});
}

struct Fit {
    double amplitude;
    double phase; // of sin(omega k + phase)
};

// Least-squares fit of a * sin(omega k) + b * cos(omega k) over frames [from, to).
Fit fitSine(const Signal& y, double omega, std::size_t from, std::size_t to)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t k = from; k < to; ++k) {
        const double s = std::sin(omega * k), c = std::cos(omega * k);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[k] * s;
        yc += y[k] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return {std::hypot(a, b), std::atan2(b, a)};
}

double wrapPhase(double p)
{
    while (p > kPi)
        p -= 2 * kPi;
    while (p < -kPi)
        p += 2 * kPi;
    return p;
}

} // namespace

// ---- set-up ----

struct SetUpCase {
    Rates rates;
    Kind kind;
    unsigned taps;       // generic kind
    unsigned n;          // integer kinds
    unsigned latency;
    unsigned outFor512;  // output frames of 512 input frames on a fresh converter
};

std::ostream& operator<<(std::ostream& os, const SetUpCase& c)
{
    return os << c.rates;
}

class SampleRateConverterSetUp : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(SampleRateConverterSetUp, ChoosesKindLatencyAndStep)
{
    const SetUpCase& c = GetParam();
    SampleRateConverter src;
    src.init(c.rates.source, c.rates.target, 2, kHigh);
    EXPECT_EQ(src.getKind(), c.kind);
    EXPECT_EQ(src.getLatency(), c.latency);
    EXPECT_EQ(src.getPending(), 1);
    EXPECT_EQ(src.getPhase(), 0.0f);
    if (c.kind == SampleRateConverter::eKindGeneric) {
        EXPECT_EQ(src.getNumTaps(), c.taps);
    }
    if (c.kind >= SampleRateConverter::eKindIntegerUp) {
        EXPECT_EQ(src.getIntegerRatio(), c.n);
    }
    EXPECT_EQ(src.getOutputFramesFor(512), c.outFor512);
    // The steps describe source / target input frames per output frame.
    if (c.kind != SampleRateConverter::eKindPassThrough) {
        EXPECT_NEAR(src.getWholeStep() + src.getFractionalStep() / src.getPhaseModulus(),
                    c.rates.source / c.rates.target, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SampleRateConverterSetUp,
    ::testing::Values(SetUpCase{{48000, 48000}, SampleRateConverter::eKindPassThrough, 0, 0, 0, 512},
                      SetUpCase{{44100, 88200}, SampleRateConverter::eKindDouble, 0, 2, 8, 1024},
                      SetUpCase{{48000, 96000}, SampleRateConverter::eKindDouble, 0, 2, 8, 1024},
                      SetUpCase{{96000, 48000}, SampleRateConverter::eKindHalve, 0, 2, 16, 256},
                      SetUpCase{{44100, 132300}, SampleRateConverter::eKindIntegerUp, 0, 3, 8, 1536},
                      SetUpCase{{16000, 48000}, SampleRateConverter::eKindIntegerUp, 0, 3, 8, 1536},
                      SetUpCase{{48000, 16000}, SampleRateConverter::eKindIntegerDown, 0, 3, 24, 171},
                      SetUpCase{{192000, 48000}, SampleRateConverter::eKindIntegerDown, 0, 4, 32, 128},
                      SetUpCase{{44100, 48000}, SampleRateConverter::eKindGeneric, 8, 0, 4, 558},
                      SetUpCase{{48000, 44100}, SampleRateConverter::eKindGeneric, 9, 0, 4, 471},
                      SetUpCase{{96000, 44100}, SampleRateConverter::eKindGeneric, 18, 0, 9, 236}));

TEST(SampleRateConverter, InitKeepsSetUpAndStateForSameRatesAndRebuildsOtherwise)
{
    SampleRateConverter src;
    src.init(44100, 48000, 2, SampleRateConverter::eQualityLow);
    const std::vector<Signal> in{noise(300, 1), noise(300, 2)};
    convertAll(src, in);
    const int pending = src.getPending();
    const float phase = src.getPhase();
    ASSERT_EQ(src.getNumTaps(), 4u);

    src.init(44100, 48000, 2, kHigh); // quality is not compared
    EXPECT_EQ(src.getNumTaps(), 4u);
    EXPECT_EQ(src.getPending(), pending);
    EXPECT_EQ(src.getPhase(), phase);

    src.init(44100, 48000, 3, kHigh);
    EXPECT_EQ(src.getNumChannels(), 3u);
    EXPECT_EQ(src.getNumTaps(), 8u);
    EXPECT_EQ(src.getPending(), 1);
    EXPECT_EQ(src.getPhase(), 0.0f);

    src.deInit();
    EXPECT_EQ(src.getKind(), SampleRateConverter::eKindNone);
    EXPECT_EQ(src.getNumChannels(), 0u);
    EXPECT_EQ(src.getSourceRate(), 0.0f);
    EXPECT_EQ(src.getTargetRate(), 0.0f);
}

TEST(SampleRateConverter, SharedSilenceLivesAsLongAsTheConverters)
{
    const uint32_t before = SampleRateConverter::s_uInstances;
    {
        SampleRateConverter a;
        auto b = std::make_unique<SampleRateConverter>();
        EXPECT_EQ(SampleRateConverter::s_uInstances, before + 2);
        ASSERT_NE(SampleRateConverter::s_pfZeroBuffer, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(SampleRateConverter::s_pfZeroBuffer) % 16, 0u);
        for (uint32_t i = 0; i < SampleRateConverter::kZeroBufferFrames; ++i)
            ASSERT_EQ(SampleRateConverter::s_pfZeroBuffer[i], 0.0f);
        b.reset();
        EXPECT_NE(SampleRateConverter::s_pfZeroBuffer, nullptr);
    }
    EXPECT_EQ(SampleRateConverter::s_uInstances, before);
    if (before == 0) {
        EXPECT_EQ(SampleRateConverter::s_pfZeroBuffer, nullptr);
    }
}

// ---- pass-through and integer paths ----

TEST(SampleRateConverter, PassThroughCopiesExactlyAndNeverPastTheOutput)
{
    SampleRateConverter src;
    src.init(48000, 48000, 2, kHigh);
    const std::vector<Signal> in{noise(777, 3), noise(777, 4)};
    const std::vector<Signal> out = convertInCalls(src, in, {1, 300, 476});
    EXPECT_EQ(out, in);
    EXPECT_EQ(src.getLatency(), 0u);

    // More input than output room: only the output's frames are written; less: silence after it.
    std::vector<Signal> shortOut;
    convertExact(src, in, 0, 777, shortOut, 100);
    EXPECT_EQ(shortOut[0], Signal(in[0].begin(), in[0].begin() + 100));
    std::vector<Signal> longOut;
    convertExact(src, in, 0, 10, longOut, 20);
    EXPECT_EQ(Signal(longOut[1].begin(), longOut[1].begin() + 10), Signal(in[1].begin(), in[1].begin() + 10));
    EXPECT_EQ(Signal(longOut[1].begin() + 10, longOut[1].end()), Signal(10, 0.0f));
}

TEST(SampleRateConverter, UpByNFirstOutputOfEachGroupIsTheInputEightFramesEarlier)
{
    for (Rates r : {Rates{44100, 88200}, Rates{16000, 48000}, Rates{12000, 48000}}) {
        SCOPED_TRACE(::testing::Message() << r);
        SampleRateConverter src;
        src.init(r.source, r.target, 1, kHigh);
        const unsigned n = src.getIntegerRatio();
        const std::vector<Signal> in{noise(400, 5)};
        const std::vector<Signal> out = convertInCalls(src, in, {3, 1, 250, 146});
        ASSERT_EQ(out[0].size(), 400u * n);
        for (unsigned k = 0; k < 400; ++k)
            ASSERT_EQ(out[0][k * n], k < 8 ? 0.0f : in[0][k - 8]) << "frame " << k;
    }
}

// By 2 each output of an impulse is one tap times its amplitude, rounded once: the filter's row at
// the half-way points and the centre tap, at the same positions whatever the call sizes (the
// accumulators and the delay line carry over calls that end while an impulse is inside them).
TEST(SampleRateConverter, ByTwoImpulsesGiveEachTapToTheBit)
{
    struct Impulse {
        std::size_t frame;
        float amplitude;
    };
    const Impulse impulses[] = {{10, 0.75f}, {71, -1.5f}, {140, 0.3f}, {203, -0.0625f}};
    float row[16];
    for (int t = 0; t < 16; ++t)
        row[t] = static_cast<float>(OV::AB::KaiserSinc::prototype(t - 8 + 0.5));
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "up" : "down");
        SampleRateConverter src;
        up ? src.init(44100, 88200, 2, kHigh) : src.init(96000, 48000, 2, kHigh);
        std::vector<Signal> in(2, Signal(260, 0.0f));
        for (const Impulse& i : impulses) {
            in[0][i.frame] = i.amplitude;
            in[1][i.frame + 1] = -i.amplitude;
        }
        const std::vector<Signal> out = convertInCalls(src, in, {3, 8, 1, 61, 72, 61, 1, 53});
        for (unsigned c = 0; c < 2; ++c) {
            Signal expected(out[c].size(), 0.0f);
            for (const Impulse& i : impulses) {
                const std::size_t f = i.frame + c;
                const float a = c == 0 ? i.amplitude : -i.amplitude;
                if (up) {
                    for (std::size_t t = 0; t < 16; ++t)
                        expected[2 * (f + t) + 1] = a * row[t];
                    expected[2 * (f + 8)] = a;
                } else if (f % 2 == 0) {
                    expected[(f + 16) / 2] = a * 0.5f;
                } else {
                    for (std::size_t t = 0; t < 16; ++t)
                        expected[(f + 1) / 2 + t] = (a * row[t]) * 0.5f;
                }
            }
            ASSERT_EQ(out[c].size(), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k)
                ASSERT_EQ(out[c][k], expected[k]) << "channel " << c << ", output " << k;
        }
    }
}

// ---- signal quality ----

struct ToneCase {
    Rates rates;
    double frequency;
    double amplitudeTolerance;
};

std::ostream& operator<<(std::ostream& os, const ToneCase& c)
{
    return os << c.rates << " at " << c.frequency << " Hz";
}

class SampleRateConverterTone : public ::testing::TestWithParam<ToneCase> {};

// A sine keeps its frequency and amplitude, and sits exactly the reported latency later.
TEST_P(SampleRateConverterTone, KeepsFrequencyAmplitudeAndReportedDelay)
{
    const ToneCase& c = GetParam();
    SampleRateConverter src;
    src.init(c.rates.source, c.rates.target, 1, kHigh);
    const double amplitude = 0.5;
    const std::vector<Signal> in{sine(16384, c.frequency, c.rates.source, amplitude)};
    const Signal out = convertAll(src, in)[0];
    const double omega = 2 * kPi * c.frequency / c.rates.target;
    const std::size_t from = out.size() / 4, to = out.size() - 16;

    const Fit fit = fitSine(out, omega, from, to);
    EXPECT_NEAR(fit.amplitude, amplitude, amplitude * c.amplitudeTolerance);
    // Output k is the input at k * source / target - latency (measured modulo the period; the
    // low tones' periods exceed every latency).
    const double radiansPerFrame = 2 * kPi * c.frequency / c.rates.source;
    const double error = -wrapPhase(fit.phase + radiansPerFrame * src.getExactLatency()) / radiansPerFrame;
    EXPECT_NEAR(error, 0.0, 0.01);
    EXPECT_LE(std::fabs(src.getExactLatency() + error - src.getLatency()), 0.5);

    // Nothing but the tone: the residual after the fit stays far below it.
    double residual = 0;
    for (std::size_t k = from; k < to; ++k) {
        const double e = out[k] - fit.amplitude * std::sin(omega * k + fit.phase);
        residual += e * e;
    }
    EXPECT_LT(std::sqrt(residual / (to - from)), amplitude * 5e-4);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRateConverterTone,
                         ::testing::Values(ToneCase{{44100, 88200}, 1000, 1e-3}, ToneCase{{44100, 88200}, 9000, 1e-3},
                                           ToneCase{{96000, 48000}, 1000, 1e-3}, ToneCase{{96000, 48000}, 9000, 1e-3},
                                           ToneCase{{44100, 132300}, 3000, 1e-3},
                                           ToneCase{{192000, 48000}, 1000, 1e-3},
                                           ToneCase{{48000, 16000}, 500, 1e-3}, ToneCase{{44100, 48000}, 1000, 1e-3},
                                           ToneCase{{44100, 48000}, 6000, 1e-3}, ToneCase{{48000, 44100}, 1000, 1e-3},
                                           ToneCase{{96000, 44100}, 2000, 1e-3}));

struct AliasCase {
    Rates rates;
    double frequency; // above the target's Nyquist frequency
    double rejectionDb;
};

std::ostream& operator<<(std::ostream& os, const AliasCase& c)
{
    return os << c.rates << " at " << c.frequency << " Hz";
}

class SampleRateConverterAlias : public ::testing::TestWithParam<AliasCase> {};

TEST_P(SampleRateConverterAlias, DownSamplingRejectsWhatWouldFoldBack)
{
    const AliasCase& c = GetParam();
    SampleRateConverter src;
    src.init(c.rates.source, c.rates.target, 1, kHigh);
    const std::vector<Signal> in{sine(32768, c.frequency, c.rates.source, 1.0)};
    const Signal out = convertAll(src, in)[0];
    const double alias = c.rates.target - c.frequency;
    ASSERT_GT(alias, 0.0);
    const Fit fit = fitSine(out, 2 * kPi * alias / c.rates.target, out.size() / 4, out.size() - 64);
    EXPECT_LT(20 * std::log10(fit.amplitude), -c.rejectionDb);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRateConverterAlias,
                         ::testing::Values(AliasCase{{96000, 48000}, 40000, 85}, AliasCase{{192000, 48000}, 40000, 85},
                                           AliasCase{{48000, 16000}, 14000, 85},
                                           AliasCase{{96000, 44100}, 36100, 70}));

// ---- generic kernels ----

namespace {

// The kernels as designed: P points, degree d, rows of |x|^0 .. |x|^d.
struct KernelTable {
    unsigned points;
    unsigned degree;
    std::vector<double> rows;
};

const KernelTable kDesignKernels[] = {
    {4, 3, {1, 0, -2.5, 1.5, 2, -4, 2.5, -0.5}},
    {6, 3, {1, 0, -7.0 / 3, 4.0 / 3, 2.5, -59.0 / 12, 3, -7.0 / 12, -1.5, 1.75, -2.0 / 3, 1.0 / 12}},
    {8,
     5,
     {1, 0, -1.87302399, -0.0835108012, 1.57484603, -0.618311226, 0.451441675, 3.10433793, -8.84603691, 7.73408079,
      -2.81585836, 0.372034907, 9.00938606, -21.7275257, 19.6527004, -8.48140812, 1.76715064, -0.14338401,
      -5.90981865, 10.3496838, -6.88088322, 2.20463395, -0.343589604, 0.0209644325}},
};

double designKernel(const KernelTable& k, double x)
{
    const double ax = std::fabs(x);
    const auto row = static_cast<unsigned>(ax);
    if (row >= k.points / 2)
        return 0.0;
    double v = 0, p = 1;
    for (unsigned j = 0; j <= k.degree; ++j, p *= ax)
        v += k.rows[row * (k.degree + 1) + j] * p;
    return v;
}

} // namespace

TEST(SampleRateConverter, KernelsMatchTheirTablesAndInterpolate)
{
    for (unsigned q = 0; q < 3; ++q) {
        SCOPED_TRACE(q);
        const auto* kernel = SampleRateConverter::InterpolCoefficients::forQuality(
            static_cast<SampleRateConverter::eQuality>(q));
        ASSERT_NE(kernel, nullptr);
        const KernelTable& design = kDesignKernels[q];
        ASSERT_EQ(kernel->numPoints, design.points);
        ASSERT_EQ(kernel->degree, design.degree);
        for (std::size_t i = 0; i < design.rows.size(); ++i)
            EXPECT_EQ(kernel->rows[i], static_cast<float>(design.rows[i])) << "coefficient " << i;

        // An interpolator: 1 at 0, 0 at the other whole numbers, continuous where rows join.
        const float half = design.points / 2.0f;
        EXPECT_NEAR(kernel->evaluate(0.0f), 1.0f, 1e-6);
        for (float x = 1; x <= half; ++x) {
            EXPECT_NEAR(kernel->evaluate(x), 0.0f, 1e-5) << x;
            EXPECT_NEAR(kernel->evaluate(x - 1e-4f), kernel->evaluate(x + 1e-4f), 1e-3) << x;
            EXPECT_EQ(kernel->evaluate(-x + 0.25f), kernel->evaluate(x - 0.25f));
        }
    }
    const auto none = static_cast<SampleRateConverter::eQuality>(3);
    EXPECT_EQ(SampleRateConverter::InterpolCoefficients::forQuality(none), nullptr);

    // Without a kernel the generic path stays silent but keeps its accounting.
    SampleRateConverter src;
    src.init(44100, 48000, 1, none);
    const std::vector<Signal> in{noise(1000, 18)};
    const Signal out = convertInCalls(src, in, {500, 500})[0];
    EXPECT_EQ(out, Signal(1089, 0.0f));
}

// The impulse response of the generic path is its kernel, sampled at the output positions:
// output k sits at input time k * source / target - latency, and down-sampling stretches the
// kernel by the ratio (scaling it by the ratio to keep unit gain).
TEST(SampleRateConverter, GenericImpulseResponseIsTheKernelAtEachOutputPosition)
{
    for (Rates r : {Rates{44100, 48000}, Rates{96000, 44100}, Rates{48000, 44100}}) {
        for (unsigned q = 0; q < 3; ++q) {
            SCOPED_TRACE(::testing::Message() << r << " quality " << q);
            SampleRateConverter src;
            src.init(r.source, r.target, 1, static_cast<SampleRateConverter::eQuality>(q));
            ASSERT_EQ(src.getKind(), SampleRateConverter::eKindGeneric);
            const unsigned impulseAt = 40;
            std::vector<Signal> in{Signal(200, 0.0f)};
            in[0][impulseAt] = 1.0f;
            const Signal out = convertInCalls(src, in, {7, 60, 1, 132})[0];
            const double step = static_cast<double>(r.source) / r.target;
            const double s = r.target > r.source ? 1.0 : static_cast<double>(r.target) / r.source;
            for (std::size_t k = 0; k < out.size(); ++k) {
                const double t = k * step - src.getExactLatency() - impulseAt;
                ASSERT_NEAR(out[k], s * designKernel(kDesignKernels[q], s * t), 2e-5) << "output " << k;
            }
        }
    }
}

// ---- stream continuity and accounting ----

namespace {

const Rates kAllKinds[] = {{44100, 88200}, {96000, 48000}, {44100, 132300}, {192000, 48000},
                           {44100, 48000}, {48000, 44100}, {96000, 44100}, {48000, 48000}};

std::vector<unsigned> oddSizes(std::size_t total, std::uint32_t seed, unsigned largest)
{
    std::mt19937 rng(seed);
    std::vector<unsigned> sizes;
    std::size_t sum = 0;
    while (sum < total) {
        unsigned n = rng() % (largest + 1); // 0 included
        if (sum + n > total)
            n = static_cast<unsigned>(total - sum);
        sizes.push_back(n);
        sum += n;
    }
    return sizes;
}

// Calls of the given input sizes, each asking for skew[i % size] frames more (or fewer) than its
// input yields: outputs the input does not reach, and input that no output needs.
std::vector<Signal> convertSkewed(SampleRateConverter& src, const std::vector<Signal>& in,
                                  const std::vector<unsigned>& sizes, const std::vector<int>& skew)
{
    std::vector<Signal> out(in.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int frames = static_cast<int>(src.getOutputFramesFor(sizes[i])) + skew[i % skew.size()];
        convertExact(src, in, offset, sizes[i], out, static_cast<unsigned>(std::max(frames, 0)));
        offset += sizes[i];
    }
    return out;
}

} // namespace

// Two channels converted together give each channel's output of a one-channel converter to the
// bit, whatever the call sizes and output counts: the channels share the phase and nothing else.
TEST(SampleRateConverter, EachOfTwoChannelsAsIfConvertedAlone)
{
    const std::vector<int> skews[] = {{0}, {0, -1, 2, 0, 1, -2, 0, 3, -3}};
    for (Rates r : kAllKinds) {
        SCOPED_TRACE(::testing::Message() << r);
        const std::vector<Signal> in{noise(4001, 21), noise(4001, 22)};
        for (unsigned largest : {1u, 5u, 64u, 700u}) {
            for (const std::vector<int>& skew : skews) {
                SCOPED_TRACE(::testing::Message() << "calls of up to " << largest << ", skews " << skew.size());
                const std::vector<unsigned> sizes = oddSizes(in[0].size(), largest + 3, largest);
                SampleRateConverter both;
                both.init(r.source, r.target, 2, kHigh);
                const std::vector<Signal> out = convertSkewed(both, in, sizes, skew);
                for (unsigned c = 0; c < 2; ++c) {
                    SampleRateConverter alone;
                    alone.init(r.source, r.target, 1, kHigh);
                    EXPECT_EQ(out[c], convertSkewed(alone, {in[c]}, sizes, skew)[0]) << "channel " << c;
                }
            }
        }
    }
}

// Block boundaries anywhere give the output of one long call, and the output count is the ideal
// one: every output whose position lies within the input, ceil(frames * target / source).
TEST(SampleRateConverter, CallsOfAnySizeFormOneStreamWithoutDrift)
{
    for (Rates r : kAllKinds) {
        SCOPED_TRACE(::testing::Message() << r);
        const std::vector<Signal> in{noise(20011, 8), noise(20011, 9)};
        SampleRateConverter whole;
        whole.init(r.source, r.target, 2, kHigh);
        const std::vector<Signal> expected = convertAll(whole, in);
        const auto ideal = static_cast<std::size_t>(std::ceil(20011.0 * r.target / r.source - 1e-9));
        ASSERT_EQ(expected[0].size(), ideal);

        for (unsigned largest : {3u, 97u, 1500u}) {
            SampleRateConverter split;
            split.init(r.source, r.target, 2, kHigh);
            const std::vector<Signal> out = convertInCalls(split, in, oddSizes(in[0].size(), largest, largest));
            ASSERT_EQ(out[0].size(), ideal) << "calls of up to " << largest;
            EXPECT_EQ(out, expected) << "calls of up to " << largest;
        }

        // Calls sized by their output frames, each given exactly the input frames they need.
        SampleRateConverter byOutput;
        byOutput.init(r.source, r.target, 2, kHigh);
        std::vector<Signal> out(2);
        std::size_t used = 0;
        for (unsigned want : oddSizes(ideal, 17, 211)) {
            unsigned need = 0;
            while (byOutput.getOutputFramesFor(need) < want)
                ++need;
            convertExact(byOutput, in, used, need, out, want);
            used += need;
        }
        EXPECT_EQ(out, expected);
    }
}

namespace {

// The output frames of inFrames input frames from the converter's state, as documented.
unsigned framesByFormula(const SampleRateConverter& src, unsigned inFrames)
{
    const double modulus = src.getPhaseModulus();
    const double n = std::ceil(((static_cast<double>(inFrames) + 1.0 - src.getPending()) * modulus - src.getPhase()) /
                               (src.getWholeStep() * modulus + src.getFractionalStep()));
    return n > 0.0 ? static_cast<unsigned>(n) : 0u;
}

} // namespace

// Without channels no audio is made, but pending and phase advance exactly as with them; the
// host drives its input converter that way through the stored call frames. The frame counts
// are the documented formula's in every state the calls reach.
TEST(SampleRateConverter, AccountingWithoutChannelsFollowsTheConversion)
{
    for (Rates r : kAllKinds) {
        SCOPED_TRACE(::testing::Message() << r);
        SampleRateConverter audio, none, status;
        audio.init(r.source, r.target, 1, kHigh);
        none.init(r.source, r.target, 0, kHigh);
        status.init(r.source, r.target, 1, kHigh);
        const std::vector<Signal> in{noise(5000, 10)};
        std::vector<Signal> out;
        std::size_t offset = 0;
        for (unsigned n : oddSizes(5000, 11, 300)) {
            const unsigned frames = audio.getOutputFramesFor(n);
            ASSERT_EQ(none.getOutputFramesFor(n), frames);
            convertExact(audio, in, offset, n, out, frames);
            none.convert(nullptr, n, nullptr, frames, 0);
            status.setCallFrames(n, frames);
            status.updateStatus();
            offset += n;
            // The two states may differ by a wrap at exactly the modulus; the frames they yield
            // next never do.
            for (unsigned next : {0u, 1u, 2u, 5u, 64u, 1000u}) {
                ASSERT_EQ(none.getOutputFramesFor(next), audio.getOutputFramesFor(next)) << next;
                ASSERT_EQ(status.getOutputFramesFor(next), audio.getOutputFramesFor(next)) << next;
                if (r.source != r.target) {
                    ASSERT_EQ(audio.getOutputFramesFor(next), framesByFormula(audio, next)) << next;
                    ASSERT_EQ(status.getOutputFramesFor(next), framesByFormula(status, next)) << next;
                }
            }
        }
    }
}

TEST(SampleRateConverter, ResetRestartsFromSilence)
{
    for (Rates r : kAllKinds) {
        SCOPED_TRACE(::testing::Message() << r);
        const std::vector<Signal> loud{noise(3001, 12)};
        const std::vector<Signal> in{noise(2000, 13)};
        SampleRateConverter fresh, used;
        fresh.init(r.source, r.target, 1, kHigh);
        used.init(r.source, r.target, 1, kHigh);
        convertInCalls(used, loud, {1000, 2001});
        used.resetAllChannels();
        EXPECT_EQ(used.getPending(), 1);
        EXPECT_EQ(used.getPhase(), 0.0f);
        EXPECT_EQ(convertInCalls(used, in, {999, 1001}), convertInCalls(fresh, in, {999, 1001}));
    }
}

// ---- bounds ----

// Inputs longer than the outputs need, longer than the shared silence and every history, and
// inputs shorter than needed never make the converter read or write outside the caller's frames
// (the buffers are exact in size, so the address sanitizer sees any overrun).
TEST(SampleRateConverter, FrameCountsBeyondEveryBufferStayInBounds)
{
    for (Rates r : kAllKinds) {
        SCOPED_TRACE(::testing::Message() << r);
        SampleRateConverter src;
        src.init(r.source, r.target, 2, kHigh);
        const std::vector<Signal> in{noise(30000, 14), noise(30000, 15)};
        std::vector<Signal> out;
        convertExact(src, in, 0, 30000, out, 5);     // far more input than 5 outputs need
        convertExact(src, in, 0, 0, out, 20000);     // outputs with no input at all
        convertExact(src, in, 0, 20000, out, 20000); // both beyond the shared silence
        EXPECT_GE(src.getPending(), 0);
        for (const Signal& s : out)
            for (float v : s)
                ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f);

        // The shared silence and missing channels stand in for any length of input.
        Signal o0(20000), o1(20000);
        const float* silent[] = {SampleRateConverter::s_pfZeroBuffer, nullptr};
        float* outs[] = {o0.data(), o1.data()};
        SampleRateConverter quiet;
        quiet.init(r.source, r.target, 2, kHigh);
        quiet.convert(silent, 20000, outs, quiet.getOutputFramesFor(20000) < 20000 ? quiet.getOutputFramesFor(20000)
                                                                                    : 20000,
                      2);
        EXPECT_EQ(o0, Signal(20000, 0.0f));
        EXPECT_EQ(o1, Signal(20000, 0.0f));

        // A caller that names fewer channels than the set-up is never read beyond them.
        std::unique_ptr<const float*[]> one(new const float*[1]{in[0].data()});
        std::unique_ptr<float*[]> oneOut(new float*[1]{o0.data()});
        quiet.convert(one.get(), 1000, oneOut.get(), quiet.getOutputFramesFor(1000), 1);
    }
}

TEST(SampleRateConverter, ConvertsUnderTheRealtimeGuard)
{
    for (Rates r : kAllKinds) {
        SCOPED_TRACE(::testing::Message() << r);
        SampleRateConverter src;
        src.init(r.source, r.target, 2, kHigh);
        const Signal a = noise(512, 16), b = noise(512, 17);
        Signal oa(2048), ob(2048);
        const float* in[] = {a.data(), b.data()};
        float* out[] = {oa.data(), ob.data()};
        platform::RealtimeScope realtime;
        for (int i = 0; i < 4; ++i) {
            src.convert(in, 512, out, src.getOutputFramesFor(512), 2);
            src.setCallFrames(512, src.getOutputFramesFor(512));
            src.updateStatus();
        }
    }
}
