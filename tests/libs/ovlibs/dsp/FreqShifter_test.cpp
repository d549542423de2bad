// The frequency shifter core: which sideband each blend gives at every rate (also below 44.1 kHz,
// where the Hilbert sections used to get a delay of 0 and the single sideband fell apart), the
// 0 Hz shift, the dry path, the fresh and reset states, and long runs of noise and silence.
#include "dsp/FreqShifter.h"
#include "dsp/HilbertTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using OV::DSP::FreqShifter;
using OV::DSP::HilbertTransformer;

// Drives the shifter core through whole signals and checks the result by spectrum, against a
// reference transformer, or against a second core. Input comes from tone or noise, makeShifter
// returns a configured and resumed core, and run feeds it block by block while collecting both
// channels. amplitudeAt then measures the level at one frequency in the collected output. The core
// is passed to run by reference, so its filter and oscillator state continues from one run to the
// next; several tests depend on that, while others build two cores with equal settings and expect
// identical samples.
struct Stereo {
    std::vector<float> left, right;
};

// Runs the core over both inputs in blocks of 32, as its owners do (the delay uses blocks of 1).
Stereo run(FreqShifter& fx, const std::vector<float>& inL, const std::vector<float>& inR, unsigned block = 32)
{
    // Both inputs must have the same length: the loop below is bounded by the left one alone.
    Stereo out{std::vector<float>(inL.size()), std::vector<float>(inR.size())};
    for (std::size_t i = 0; i < inL.size(); i += block) {
        // The last block may be shorter: 1000 frames in blocks of 32 give 31 full blocks and one
        // of 8.
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(block, inL.size() - i));
        const float* in[2] = {inL.data() + i, inR.data() + i};
        float* o[2] = {out.left.data() + i, out.right.data() + i};
        fx.processAudio(in, o, n, nullptr, 0);
    }
    return out;
}

std::vector<float> tone(float hz, float rate, std::size_t frames, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    // The phase is computed afresh from n in double precision, so no error builds up along a long
    // tone.
    for (std::size_t n = 0; n < frames; ++n)
        v[n] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    return v;
}

std::vector<float> noise(std::size_t frames, std::uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same samples on each
        // run and platform.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Dividing by 2^23 gives 0 up to just under 2, and
        // subtracting 1 gives -1 up to just under 1 before scaling.
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Amplitude of the component at `hz` in x[from .. from + count).
double amplitudeAt(const std::vector<float>& x, double hz, double rate, std::size_t from, std::size_t count)
{
    // Correlates the signal with a rotating phasor. The phase counts from the window start and not
    // from frame 0, which only turns the sum; its magnitude stays the same.
    std::complex<double> acc = 0.0;
    for (std::size_t n = 0; n < count; ++n)
        acc += static_cast<double>(x[from + n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(n) / rate);
    // A real sine splits evenly between the positive and negative frequency, so the mean is half
    // the amplitude: a 0.5 tone averages to 0.25 and is doubled back.
    return 2.0 * std::abs(acc) / static_cast<double>(count);
}

FreqShifter makeShifter(float rate, float blendL, float blendR, float frequency, float mix)
{
    FreqShifter fx;
    fx.onInit();
    fx.onSetSampleRate(rate, 32);
    fx.setParameter(FreqShifter::kLeftBlend, blendL);
    fx.setParameter(FreqShifter::kRightBlend, blendR);
    fx.setParameter(FreqShifter::kFrequency, frequency);
    fx.setParameter(FreqShifter::kMix, mix);
    // A new core starts out suspended, so resuming it completes the setup.
    fx.onResume();
    return fx;
}

double db(double ratio)
{
    // The inputs are amplitudes, so a ratio of 0.01 gives -40 dB.
    return 20.0 * std::log10(ratio);
}

// Tones of 1, 2 and 3 kHz shifted by 100 Hz: blend 1 keeps the upper, blend 0 the lower sideband,
// each with the other at least 40 dB down; below 44.1 kHz too (with eight-sample section delays
// the pair there swaps its sidebands for a part of every 1/8 of the rate: 2 kHz at 22.05 kHz,
// 3 kHz at 32 kHz).
struct SidebandCase {
    const char* name;
    float rate;
};

// Adds no state of its own; it exists so that each rate in the list further down becomes a
// separately named test.
class FreqShifterSidebands : public testing::TestWithParam<SidebandCase> {};

TEST_P(FreqShifterSidebands, EachBlendEndKeepsOneSidebandAtUnitGain)
{
    const float rate = GetParam().rate;
    // The upper half of the range runs from 10 to 1000 Hz, that is 10 + 1980 * (value - 0.5), so
    // 90 / 1980 above the middle gives 10 + 90 = 100.
    const float value = 0.5f + 90.0f / 1980.0f; // 100 Hz
    const double shift = FreqShifter::shiftForValue(value);
    ASSERT_NEAR(shift, 100.0, 1e-3);
    for (const float hz : {1000.0f, 2000.0f, 3000.0f}) {
        // Both channels get the same tone but opposite blends, so one run checks both sidebands.
        FreqShifter fx = makeShifter(rate, 1.0f, 0.0f, value, 1.0f);
        // The first tenth of a second is dropped as transient. The window is one second, so tones
        // a whole number of hertz apart fit in full cycles and barely leak into each other's
        // measurement.
        const std::size_t settle = static_cast<std::size_t>(rate / 10), window = static_cast<std::size_t>(rate);
        const std::vector<float> in = tone(hz, rate, settle + window);
        const Stereo out = run(fx, in, in);

        const double upL = amplitudeAt(out.left, hz + shift, rate, settle, window);
        const double downL = amplitudeAt(out.left, hz - shift, rate, settle, window);
        const double upR = amplitudeAt(out.right, hz + shift, rate, settle, window);
        const double downR = amplitudeAt(out.right, hz - shift, rate, settle, window);
        EXPECT_NEAR(upL, 0.5, 0.01) << hz << " Hz, left, upper sideband";
        EXPECT_NEAR(downR, 0.5, 0.01) << hz << " Hz, right, lower sideband";
        // Against the kept sideband at 0.5, 40 dB down means below 0.005, the same limit the
        // carrier gets below.
        EXPECT_LT(db(downL / upL), -40.0) << hz << " Hz: left keeps only the upper sideband";
        EXPECT_LT(db(upR / downR), -40.0) << hz << " Hz: right keeps only the lower sideband";
        EXPECT_LT(amplitudeAt(out.left, hz, rate, settle, window), 0.005) << hz << " Hz: no carrier left";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FreqShifterSidebands,
                         testing::Values(SidebandCase{"r22050", 22050.0f}, SidebandCase{"r32000", 32000.0f},
                                         SidebandCase{"r44100", 44100.0f}, SidebandCase{"r48000", 48000.0f},
                                         SidebandCase{"r96000", 96000.0f}, SidebandCase{"r192000", 192000.0f}),
                         [](const testing::TestParamInfo<SidebandCase>& i) { return std::string(i.param.name); });

TEST(FreqShifter, SectionDelayFollowsTheRateAndIsNeverZero)
{
    struct Row {
        float rate;
        int delay;
    };
    // The expected delays equal the whole part of rate / 44100 held between 1 and 8: 8000 gives 0
    // and is raised to 1, 96000 gives 2.18 and so 2, 768000 gives 17.4 and is capped at 8.
    for (const Row row : {Row{8000.0f, 1}, Row{22050.0f, 1}, Row{44099.0f, 1}, Row{44100.0f, 1}, Row{48000.0f, 1},
                          Row{88200.0f, 2}, Row{96000.0f, 2}, Row{176400.0f, 4}, Row{192000.0f, 4},
                          Row{768000.0f, 8}}) {
        FreqShifter fx;
        fx.onSetSampleRate(row.rate, 32);
        for (int s = 0; s < HilbertTransformer::kNumSections; ++s)
            EXPECT_EQ(fx.processor().hilbert().getSectionDelay(s), row.delay) << row.rate;
    }
}

TEST(FreqShifter, BlendHalfRingModulatesWithBranchBAndZeroShiftGivesBranchBOnBothSidebands)
{
    // The reference below is not told any rate, so this has to be one at which the core uses the
    // section delays the reference is constructed with.
    const float rate = 48000.0f;
    const std::vector<float> in = noise(4800, 7u);
    // Branch B of the same transformer the core builds, with the core's bias on its input.
    HilbertTransformer reference(-0.3f);
    std::vector<float> branchB(in.size());
    // The bias is far below the rounding step of ordinary samples and leaves them unchanged; it
    // only matters where the signal is close to zero.
    for (std::size_t n = 0; n < in.size(); ++n)
        branchB[n] = reference.process(in[n] + 1e-19f, in[n] + 1e-19f).first.b;

    // Shift 0: left gives the lower, right the upper sideband; both are branch B.
    FreqShifter still = makeShifter(rate, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(still.processor().shiftFrequency(), 0.0f);
    const Stereo zero = run(still, in, in);
    for (std::size_t n = 0; n < in.size(); ++n) {
        // The blends are opposite, yet the samples must match exactly: at zero shift the
        // oscillator stands still and nothing is left to tell the sidebands apart.
        ASSERT_EQ(zero.left[n], zero.right[n]) << n;
        ASSERT_NEAR(zero.left[n], branchB[n], 1e-6f) << n;
    }

    // Blend 0.5: both sidebands at half, i.e. branch B times the oscillator's real part.
    FreqShifter ring = makeShifter(rate, 0.5f, 0.5f, 1.0f, 1.0f);
    const Stereo half = run(ring, in, in);
    // Radians per frame at the top shift: 1000 * 2 pi / 48000 = 0.1309. The comparison uses n + 1
    // because the oscillator has already advanced one step for the first frame, which is scaled by
    // cos(0.1309) = 0.9914.
    const double w = 1000.0 * 2.0 * std::numbers::pi / rate;
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_NEAR(half.left[n], branchB[n] * std::cos(w * double(n + 1)), 2e-5) << n;
}

TEST(FreqShifter, MixSharesAndTheDryPathIsExact)
{
    // Different seeds per channel make a swap or crosstalk between left and right visible.
    const std::vector<float> inL = noise(2000, 1u), inR = noise(2000, 2u);
    FreqShifter dry = makeShifter(44100.0f, 0.3f, 0.8f, 0.7f, 0.0f);
    const Stereo d = run(dry, inL, inR);
    // Whole vectors are compared exactly, so at mix 0 neither the bias nor any rounding may reach
    // the output.
    EXPECT_EQ(d.left, inL);
    EXPECT_EQ(d.right, inR);

    FreqShifter wet = makeShifter(44100.0f, 0.3f, 0.8f, 0.7f, 1.0f);
    FreqShifter half = makeShifter(44100.0f, 0.3f, 0.8f, 0.7f, 0.4f);
    // The three cores differ only in mix, so the fully wet output serves as the wet share expected
    // at 0.4.
    const Stereo w = run(wet, inL, inR), h = run(half, inL, inR);
    for (std::size_t n = 0; n < inL.size(); ++n) {
        ASSERT_NEAR(h.left[n], 0.6f * inL[n] + 0.4f * w.left[n], 1e-6f);
        ASSERT_NEAR(h.right[n], 0.6f * inR[n] + 0.4f * w.right[n], 1e-6f);
    }
}

TEST(FreqShifter, FreshCoreIsSuspendedAndWetSilentUntilTheRateIsSet)
{
    FreqShifter fx;
    EXPECT_TRUE(fx.isSuspended());
    EXPECT_EQ(fx.processor().sampleRate(), -1.0f);
    fx.setParameter(FreqShifter::kFrequency, 0.8f);
    // Full mix leaves no dry share, so zeros at the output speak for the wet path alone.
    fx.setParameter(FreqShifter::kMix, 1.0f);
    const std::vector<float> in = noise(256, 3u);
    const Stereo out = run(fx, in, in);
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ(out.left[n], 0.0f);
}

TEST(FreqShifter, ParametersReadBackAsStoredAndShiftMapsBothHalves)
{
    FreqShifter fx;
    fx.onSetSampleRate(44100.0f, 32);
    const float values[] = {0.25f, 0.75f, 0.6f, 0.9f};
    for (unsigned i = 0; i < 4; ++i)
        fx.setParameter(i, values[i]);
    // Index 4 is one past the last parameter. The write must leave the four stored values as they
    // are, and reading it back gives 0.
    fx.setParameter(4, 0.5f);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(fx.getParameter(i), values[i]);
    EXPECT_EQ(fx.getParameter(4), 0.0f);

    struct Row {
        float value, hz;
    };
    // The lower half maps as 20 * value, so 0.25 gives 5 Hz; it meets the steeper upper half at 10
    // Hz.
    for (const Row r : {Row{0.0f, 0.0f}, Row{0.25f, 5.0f}, Row{0.5f, 10.0f}, Row{0.75f, 505.0f}, Row{1.0f, 1000.0f}}) {
        EXPECT_FLOAT_EQ(FreqShifter::shiftForValue(r.value), r.hz);
        fx.setParameter(FreqShifter::kFrequency, r.value);
        EXPECT_FLOAT_EQ(fx.processor().shiftFrequency(), r.hz);
        // The increment is in radians per frame and so depends on the rate set above: 1000 Hz at
        // 44100 gives about 0.14248.
        EXPECT_NEAR(fx.processor().oscillator().increment, r.hz * 2.0 * std::numbers::pi / 44100.0, 1e-12);
    }
}

TEST(FreqShifter, ResetRestartsTheOscillatorAndClearsTheHilbertRings)
{
    const std::vector<float> a = noise(3000, 4u), b = noise(1000, 5u);
    FreqShifter used = makeShifter(48000.0f, 0.2f, 0.9f, 0.8f, 0.7f);
    run(used, a, a);
    // Nothing is set again afterwards, so the rate and the parameters must survive the reset while
    // the signal state does not.
    used.onReset();
    FreqShifter fresh = makeShifter(48000.0f, 0.2f, 0.9f, 0.8f, 0.7f);
    const Stereo x = run(used, b, b), y = run(fresh, b, b);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.right, y.right);
}

TEST(FreqShifter, SingleFrameBlocksMatchLongBlocks)
{
    const std::vector<float> inL = noise(1000, 8u), inR = noise(1000, 9u);
    // At 96 kHz the section delay is 2, so the position within the delay must also carry over
    // between one-frame calls.
    FreqShifter a = makeShifter(96000.0f, 0.1f, 0.6f, 0.66f, 0.8f);
    FreqShifter b = makeShifter(96000.0f, 0.1f, 0.6f, 0.66f, 0.8f);
    const Stereo x = run(a, inL, inR, 1), y = run(b, inL, inR, 32);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.right, y.right);
}

// 60 s of full-scale noise at the highest shift stays finite and bounded; then the tail of
// silence never runs through subnormal values (which would make silence dearer than signal).
TEST(FreqShifter, LongNoiseStaysFiniteAndSilenceAfterItHasNoSubnormals)
{
    for (const float rate : {48000.0f, 96000.0f}) {
        FreqShifter fx = makeShifter(rate, 1.0f, 0.0f, 1.0f, 1.0f);
        // One second of noise is made once and repeated; the core runs on without a reset between
        // repeats.
        const std::vector<float> chunkL = noise(static_cast<std::size_t>(rate), 11u, 1.0f);
        const std::vector<float> chunkR = noise(static_cast<std::size_t>(rate), 12u, 1.0f);
        float peak = 0.0f;
        for (int second = 0; second < 60; ++second) {
            const Stereo out = run(fx, chunkL, chunkR);
            for (std::size_t n = 0; n < out.left.size(); ++n) {
                ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << second;
                peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
            }
        }
        EXPECT_LT(peak, 4.0f) << rate;
        const std::vector<float> silence(static_cast<std::size_t>(rate), 0.0f);
        // The same core continues here, so the silence starts from the state the noise left
        // behind.
        for (int second = 0; second < 5; ++second) {
            const Stereo out = run(fx, silence, silence);
            for (std::size_t n = 0; n < out.left.size(); ++n) {
                // Exact zero passes, since it has a class of its own; only nonzero values too
                // small for the normal float range fail.
                ASSERT_NE(std::fpclassify(out.left[n]), FP_SUBNORMAL) << second << " " << n;
                ASSERT_NE(std::fpclassify(out.right[n]), FP_SUBNORMAL) << second << " " << n;
            }
        }
    }
}

} // namespace
