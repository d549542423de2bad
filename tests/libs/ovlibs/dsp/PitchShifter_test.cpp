/*
 * Drives the granular pitch shifter through a small harness and checks its window tables,
 * parameter decoding, audio output, grain bookkeeping and behaviour at the extremes. The harness
 * makes the set-up calls in a fixed order, then alternates a control step with an audio block of
 * up to 32 frames. Most signals come from a generator with a fixed seed, so a failing case repeats
 * exactly. Besides the audio, the tests read grains, detector, smoothed values and rates straight
 * from the core between blocks, so what they see is the state after a whole block.
 */
#include "dsp/PitchShifter.h"

#include "dsp/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using OV::DSP::PitchShifter;
// Serves both as the period announced to onSetSampleRate and as the length of the harness buffers,
// so a block passed to period() must not be longer than this.
constexpr int kPeriod = 32;

// Deterministic noise in [-amplitude, amplitude].
struct Noise {
    // The seed is fixed, so two instances produce the same sequence, differing only by the
    // amplitude asked for.
    std::uint32_t state = 12345u;
    float next(float amplitude)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the recurrence relies on. With an odd
        // increment and a multiplier of the form 4k + 1 it passes through all 2^32 states before
        // repeating.
        state = state * 1664525u + 1013904223u;
        // Read as signed, the state spans -2^31 to 2^31 - 1, and dividing by 2^31 scales that to
        // the amplitude: state 0x40000000 at amplitude 0.5 gives 0.25.
        return static_cast<float>(static_cast<std::int32_t>(state)) * (amplitude / 2147483648.0f);
    }
};

// A shifter brought up as its owners do, with both pitches at 0 and the wet signal only.
struct Shifter {
    std::unique_ptr<PitchShifter> core = std::make_unique<PitchShifter>();
    float rate;

    // Parameters are set between the sample rate and the reset, because the reset lays out the
    // grains from the pitches and sizes in force at that moment. A later change reaches the grains
    // only as processing goes on.
    explicit Shifter(float sampleRate = 48000.0f, std::initializer_list<std::pair<unsigned, float>> params = {})
        : rate(sampleRate)
    {
        core->onInit();
        core->onSetSampleRate(sampleRate, kPeriod);
        // Pitch parameters are centred on 0.5, so this leaves transposes and cents at zero; index
        // 5, which no table row sets, stays there in the pitch tests.
        for (unsigned i = 0; i < 6; ++i)
            core->setParameter(i, 0.5f);
        core->setParameter(6, 1.0f);
        // Applied in list order. Parameter 18 overwrites 7 to 17, so a list that combines it with
        // individual values has to name 18 first.
        for (const auto& [index, value] : params)
            core->setParameter(index, value);
        core->onReset();
        core->onResume();
    }

    // Control step, then one period of frames; in and out may be the same buffers.
    void period(const float* l, const float* r, float* outL, float* outR, unsigned frames = kPeriod)
    {
        // One control step is made per call whatever the frame count, so tests that advance a
        // single frame at a time also make a control step for every sample.
        core->processControlRate();
        const float* in[2] = {l, r};
        float* out[2] = {outL, outR};
        core->processAudio(in, out, frames, nullptr, 0);
    }

    // Runs `frames` frames of a generator gen(n, channel) and calls check(n, left, right) per frame.
    template <class Gen, class Check>
    void run(long frames, Gen&& gen, Check&& check)
    {
        float l[kPeriod], r[kPeriod], ol[kPeriod], orr[kPeriod];
        // Whole periods are run, so a count that is no multiple of 32 is rounded up: 264600 frames
        // become 8269 periods and check sees n up to 264607.
        for (long n0 = 0; n0 < frames; n0 += kPeriod) {
            for (int k = 0; k < kPeriod; ++k) {
                // The whole period is generated, left before right, before any of it is processed.
                // A parameter set inside gen therefore acts on the entire block, and check sees
                // the core as it stands after the block's last frame, not at frame n.
                l[k] = gen(n0 + k, 0);
                r[k] = gen(n0 + k, 1);
            }
            period(l, r, ol, orr);
            for (int k = 0; k < kPeriod; ++k)
                check(n0 + k, ol[k], orr[k]);
        }
    }
};

// Inverse of the transpose decoding 24 v - 12: -12 gives 0, 0 gives 0.5 and +12 gives 1. Arguments
// beyond 12 either way leave the 0 to 1 range.
float semitonesValue(float semitones) { return (semitones + 12.0f) / 24.0f; }

// Power of x at frequency f (Goertzel).
double power(const std::vector<float>& x, double f, double rate)
{
    const double w = 2.0 * M_PI * f / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude without division by the length, so two results compare only when taken
    // over equally long signals. An empty vector gives 0.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(PitchShifterTables, WindowsRiseFromZeroToOneAndBackSymmetrically)
{
    const int last = PitchShifter::kWindowTableSize - 1;
    for (const float* t : {PitchShifter::s_bartlettTable, PitchShifter::s_halfSineTable,
                           PitchShifter::s_raisedCosineTable}) {
        EXPECT_NEAR(t[0], 0.0f, 1e-6f);
        EXPECT_NEAR(t[last], 0.0f, 1e-6f);
        // An even table size puts the peak between two entries. With the divisor 32767 used below,
        // the middle index 16383 gives 2 x 16383 / 32767 = 0.99997 for the triangle, hence the
        // wider tolerance.
        EXPECT_NEAR(t[last / 2], 1.0f, 1e-4f);
        for (int i = 0; i <= last; i += 97) {
            EXPECT_GE(t[i], 0.0f);
            EXPECT_LE(t[i], 1.0f);
            EXPECT_NEAR(t[i], t[last - i], 1e-6f) << i;
        }
    }
    // Pins the divisor to the last index rather than the size: 8192 / 32767 doubles to 0.500015,
    // while 8192 / 32768 would give exactly 0.5 and fail. The half sine at the same index is
    // 0.7071237, the gain correction that other tests expect.
    EXPECT_FLOAT_EQ(PitchShifter::s_bartlettTable[8192], 2.0f * (8192.0f / 32767.0f));
    EXPECT_NEAR(PitchShifter::s_halfSineTable[8192], std::sin(M_PI * 8192.0 / 32767.0), 1e-7);
    EXPECT_NEAR(PitchShifter::s_raisedCosineTable[8192], 0.5 - 0.5 * std::cos(2.0 * M_PI * 8192.0 / 32767.0), 1e-7);
    EXPECT_EQ(PitchShifter::RandomTable::s_aData.size(), 576000u);
}

TEST(PitchShifterParameters, ChannelPitchesSumTransposesAndCentsAndHoldAtThirteen)
{
    struct Row {
        const char* name;
        float common, left, right, commonCents, leftCents;
        float pitchLeft, pitchRight;
    };
    // Transposes decode as 24 v - 12 and cents as 2 v - 1 semitones. In the last row the left
    // channel adds 0.5 common and 1.0 own to 1.5, the right gets only the common 0.5. Two full
    // transposes sum to 24 and are held at 13.
    const Row rows[] = {
        {"unshifted", 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f},
        {"octave up left only", 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 12.0f, 0.0f},
        {"sum above maximum", 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 13.0f, 12.0f},
        {"sum below minimum", 0.0f, 0.0f, 0.75f, 0.5f, 0.5f, -13.0f, -6.0f},
        {"cents add hundredths", 0.5f, 0.5f, 0.5f, 0.75f, 1.0f, 1.5f, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shifter s(48000.0f, {{0, row.common}, {1, row.left}, {2, row.right}, {3, row.commonCents}, {4, row.leftCents}});
        EXPECT_NEAR(s.core->pitchLeft(), row.pitchLeft, 1e-5f);
        EXPECT_NEAR(s.core->pitchRight(), row.pitchRight, 1e-5f);
        // The ratio's base is the twelfth root of 2 in single precision.
        EXPECT_NEAR(s.core->rateLeft(), std::pow(2.0, row.pitchLeft / 12.0) - 1.0, 3e-6);
        // The rate is the pitch ratio minus 1, the speed at which a grain's read position gains on
        // the newest sample: 0 unshifted, 1 at +12, -0.5 at -12.
        EXPECT_NEAR(s.core->rateRight(), std::pow(2.0, row.pitchRight / 12.0) - 1.0, 3e-6);
    }
}

TEST(PitchShifterParameters, StoredValuesPresetsAndIgnoredIndices)
{
    Shifter s;
    s.core->setParameter(13, 0.25f);
    EXPECT_EQ(s.core->getParameter(13), 0.25f);
    // Index 19 lies just past the last parameter: the write must be dropped and the read must give
    // 0. For 1000 the test asks only that the call does no harm.
    s.core->setParameter(19, 0.7f);
    s.core->setParameter(1000, 0.7f);
    EXPECT_EQ(s.core->getParameter(19), 0.0f);

    struct Row {
        float value;
        float expected[11]; // parameters 7 ... 17
    };
    const Row rows[] = {
        {0.0f, {0.47f, 0.9f, 0.06f, 0.5f, 0.07f, 0.01f, 0.72f, 0.1f, 0.11f, 0.5f, 0.16f}},
        {0.33333334f, {0.47f, 0.9f, 0.06f, 0.5f, 0.07f, 0.01f, 0.72f, 0.1f, 0.11f, 0.5f, 0.16f}},
        {0.5f, {0.47f, 0.9f, 0.06f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {1.0f, {0.25f, 1.0f, 1.0f, 1.0f, 0.02f, 0.0f, 0.66f, 0.5f, 0.06f, 0.03f, 1.0f}},
    };
    // One shifter serves every row, so a preset must also replace what the previous one left: the
    // zeros of the 0.5 row have to overwrite values such as 0.72 in parameter 13.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        s.core->setParameter(18, row.value);
        EXPECT_EQ(s.core->getParameter(18), row.value);
        for (unsigned k = 0; k < 11; ++k)
            EXPECT_EQ(s.core->getParameter(7 + k), row.expected[k]) << "parameter " << 7 + k;
    }
}

TEST(PitchShifterParameters, HoldAndReleaseFallSixtyDecibelsInTheirTime)
{
    struct Row {
        unsigned index;
        float value;
    };
    const Row rows[] = {{15, 0.0f}, {15, 0.1f}, {16, 0.0f}, {16, 0.5f}, {16, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.index << " at " << row.value);
        Shifter s(44100.0f, {{row.index, row.value}});
        const float f = row.index == 15 ? s.core->detector().hold : s.core->detector().release;
        if (row.value == 0.0f) {
            // A time of zero has no finite decay rate, so the factor must be exactly 0, which
            // drops the value within one sample.
            EXPECT_EQ(f, 0.0f);
        } else {
            // The value scales to 5000 ms, at 44.1 samples per ms: 0.1 is 500 ms or 22050 samples,
            // after which the per-sample factor must have multiplied up to 0.001, which is -60 dB.
            const double samples = row.value * 5000.0 * 44.1;
            // At value 1 the factor is about 0.99997 and is raised to the power 220500. Its
            // single-precision rounding grows to under one percent of 0.001 there, well inside the
            // tolerance.
            EXPECT_NEAR(std::pow(static_cast<double>(f), samples), 0.001, 1e-4);
        }
    }
}

TEST(PitchShifterParameters, SuspendedChangesApplyAtOnceRunningChangesRampOverFortyMs)
{
    Shifter s;
    // The harness leaves the core running, so it is suspended first; in that state a new value
    // must be in force without any processing.
    s.core->onSuspend();
    s.core->setParameter(6, 0.25f);
    EXPECT_EQ(s.core->smoothedValue(PitchShifter::kMix), 0.25f);
    s.core->setParameter(10, 0.5f); // half sine: the unshifted channels' gain correction
    EXPECT_NEAR(s.core->smoothedValue(PitchShifter::kGainLeft), 0.7071237f, 1e-6f);

    s.core->onResume();
    s.core->setParameter(6, 1.0f);
    float buf[kPeriod] = {};
    s.period(buf, buf, buf, buf);
    // One period is a sixtieth of the ramp; a linear one would stand at 0.25 + 0.75 / 60 = 0.2625.
    // The bounds ask only that it has started and has not jumped.
    const float early = s.core->smoothedValue(PitchShifter::kMix);
    EXPECT_GT(early, 0.25f);
    EXPECT_LT(early, 0.5f);
    const int periods = static_cast<int>(0.04f * 48000.0f / kPeriod + 0.5f); // 60
    for (int p = 0; p < periods; ++p)
        s.period(buf, buf, buf, buf);
    // Exact equality: the ramp has to finish on its target, not merely approach it.
    EXPECT_EQ(s.core->smoothedValue(PitchShifter::kMix), 1.0f);
}

// Unshifted, every grain reads the newest sample: the wet signal is the input times the window
// sum, high-passed at 5 Hz. Triangular and raised-cosine crossfades sum to 1 at every fade shape;
// the half sine sums to between 1 and sqrt 2 and is corrected by 0.7071237.
TEST(PitchShifterSignal, UnshiftedOutputIsTheInputTimesTheWindowSumHighPassed)
{
    struct Row {
        float shape, fade;
        float lowGain, highGain;
    };
    const Row rows[] = {
        {0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.6f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.7071237f, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "shape " << row.shape << " fade " << row.fade);
        Shifter s(48000.0f, {{7, 0.3f}, {9, row.fade}, {10, row.shape}});
        StateVariableFilter ref{.factor = 1.0f};
        // The argument is pi x 5 Hz / rate, the prewarped corner of the 5 Hz high-pass.
        const float g = OV::DSP::tanApprox(static_cast<float>(15.707963267948966 / 48000.0));
        ref.g = g;
        // Damping 2 is a Q of 0.5, critically damped. Coefficients are derived from the values
        // above and so must be computed after both are set.
        ref.damp = 2.0f;
        ref.computeCoefficients();
        Noise noise;
        std::vector<float> x;
        double worst = 0.0;
        long compared = 0;
        // The left call draws a sample and the right call repeats it, which relies on run() asking
        // for the left first. Both channels then carry the same input, so their outputs can be
        // compared exactly, and x holds sample n at index n.
        s.run(
            48000, [&](long, int ch) { return ch == 0 ? (x.push_back(noise.next(0.5f)), x.back()) : x.back(); },
            [&](long n, float l, float r) {
                EXPECT_EQ(l, r);
                // Against the high-passed input; the window sum scales the filter's input, so at
                // unity sum the two agree to rounding.
                ref.tick(x[static_cast<std::size_t>(n)]);
                const float hp = ref.highOut();
                // Unequal limits mark the half-sine row, whose window sum varies in time. It is
                // checked here only for identical channels; its gain has a test of its own.
                if (row.lowGain == row.highGain) {
                    worst = std::max(worst, static_cast<double>(std::fabs(l - hp)));
                    ++compared;
                }
            });
        if (row.lowGain == row.highGain) {
            // Guards against the comparison having been skipped, which would leave worst at 0 and
            // pass.
            EXPECT_EQ(compared, 48000);
            EXPECT_LT(worst, 2e-4);
        }
    }
}

TEST(PitchShifterSignal, HalfSineCrossfadeGainStaysBetweenCorrectedLimits)
{
    // Constant input through the window sum: with the 5 Hz filter removed by comparing short
    // spans, the ratio output/input follows the sum, 0.7071237 x [1, sqrt 2].
    Shifter s(48000.0f, {{7, 0.3f}, {9, 0.0f}, {10, 0.5f}});
    float lo = 10.0f, hi = 0.0f;
    // A half wave lasts 24 samples, 0.5 ms, so the 5 Hz high-pass barely droops within it and the
    // level at its end shows the window sum.
    s.run(
        24000, [](long n, int) { return (n / 24) % 2 ? 0.5f : -0.5f; }, // 1 kHz square
        [&](long n, float l, float) {
            // The first 100 ms are left out while the high-pass settles.
            if (n > 4800 && n % 24 == 23) { // the last sample of each half wave
                lo = std::min(lo, std::fabs(l) / 0.5f);
                hi = std::max(hi, std::fabs(l) / 0.5f);
            }
        });
    EXPECT_GT(lo, 0.7071237f * 0.97f);
    EXPECT_LT(hi, 1.0f * 1.03f);
    // Shows that the middle of a crossfade was actually met, where the sum reaches sqrt 2 and the
    // corrected gain about 1.
    EXPECT_GT(hi, 0.95f);
}

TEST(PitchShifterSignal, ShiftedSineLandsOnTheShiftedFrequency)
{
    struct Row {
        float left, right; // semitones
    };
    const Row rows[] = {{12.0f, -12.0f}, {7.0f, -5.0f}, {3.0f, 3.0f}, {-7.0f, 12.0f}};
    const double rate = 48000.0, f0 = 440.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.left << " / " << row.right);
        // Preset 0.5 zeroes parameters 11 to 17, which include the random length settings; it
        // comes first so that nothing after it is overwritten.
        Shifter s(48000.0f, {{18, 0.5f}, {1, semitonesValue(row.left)}, {2, semitonesValue(row.right)}});
        std::vector<float> l, r;
        s.run(
            48000, [&](long n, int) { return static_cast<float>(0.5 * std::sin(2.0 * M_PI * f0 * n / rate)); },
            [&](long n, float a, float b) {
                // Skipping 200 ms keeps the start out of the spectrum and leaves 38400 samples per
                // channel.
                if (n >= 9600) {
                    l.push_back(a);
                    r.push_back(b);
                }
            });
        const double fl = f0 * std::pow(2.0, row.left / 12.0), fr = f0 * std::pow(2.0, row.right / 12.0);
        // A factor of 20 in power is 13 dB: at +12 the output must hold that much more at 880 Hz
        // than at the original 440 Hz.
        EXPECT_GT(power(l, fl, rate), 20.0 * power(l, f0, rate));
        EXPECT_GT(power(r, fr, rate), 20.0 * power(r, f0, rate));
    }
}

TEST(PitchShifterSignal, MixZeroPassesTheInputUnchangedInPlace)
{
    // The wet path is transposed by 9.6 semitones, so any leak of it into the output breaks the
    // exact comparison.
    Shifter s(44100.0f, {{18, 1.0f}, {0, 0.9f}, {6, 0.0f}});
    Noise noise;
    float l[kPeriod], r[kPeriod], keepL[kPeriod], keepR[kPeriod];
    for (int p = 0; p < 500; ++p) {
        for (int k = 0; k < kPeriod; ++k) {
            // Input and output share buffers, so the samples are kept aside before processing.
            keepL[k] = l[k] = noise.next(1.0f);
            keepR[k] = r[k] = noise.next(1.0f);
        }
        s.period(l, r, l, r);
        for (int k = 0; k < kPeriod; ++k) {
            ASSERT_EQ(l[k], keepL[k]);
            ASSERT_EQ(r[k], keepR[k]);
        }
    }
}

TEST(PitchShifterGrains, ResetLaysOutCrossfadingPairsAndEarlyRestartsTakeTheMinimum)
{
    Shifter s(48000.0f, {{7, 0.3f}, {8, 1.0f}, {1, semitonesValue(12.0f)}});
    const PitchShifter& c = *s.core;
    // base 480 + 23520 x 0.09 = 2596.8; left at +12 halves it (ceil 1299), right unshifted 2597
    const PitchShifter::Grain l1 = c.grain(PitchShifter::kL1), l2 = c.grain(PitchShifter::kL2);
    const PitchShifter::Grain r1 = c.grain(PitchShifter::kR1), r2 = c.grain(PitchShifter::kR2);
    EXPECT_EQ(l1.fadeIn, 1299);
    EXPECT_EQ(l1.fadeOut, 1299);
    EXPECT_EQ(l1.end, 2598);
    EXPECT_EQ(l1.age, 0);
    // The second grain starts where its fall begins, just as the first starts to rise, so the pair
    // crossfades from the first sample.
    EXPECT_EQ(l2.age, 1299);
    EXPECT_EQ(r1.fadeIn, 2597);
    EXPECT_EQ(r2.age, 2597);
    // An upward grain starts (end - 1 - age) x rate behind the newest sample: 2598 - 1 - 0 = 2597
    // for the first, 2598 - 1 - 1299 = 1298 for its partner. Both thus reach offset 0 on their
    // last sample.
    EXPECT_NEAR(c.readOffset(PitchShifter::kL1).offset, -2597.0 * c.rateLeft(), 1e-3);
    EXPECT_NEAR(c.readOffset(PitchShifter::kL2).offset, -1298.0 * c.rateLeft(), 1e-3);
    EXPECT_EQ(c.readOffset(PitchShifter::kR1).offset, 0.0);
    EXPECT_EQ(c.randomFactor(), 0.0f);

    // L2 restarts first, before any random draw: the 5 ms minimum.
    float buf[kPeriod] = {};
    // Steps one frame at a time, since a full block could run past the sample at which the age is
    // 0.
    while (c.grain(PitchShifter::kL2).age != 0)
        s.period(buf, buf, buf, buf, 1);
    // 5 ms at 48 kHz is 240 samples. Only the new fall is shortened; the rise still spans the 1299
    // samples of the partner's fall.
    EXPECT_EQ(c.grain(PitchShifter::kL2).fadeOut, 240);
    EXPECT_EQ(c.grain(PitchShifter::kL2).fadeIn, 1299);
}

TEST(PitchShifterGrains, RandomFactorStaysWithinItsRangeAndMinimum)
{
    struct Row {
        float range, minimum, amount;
    };
    const Row rows[] = {{1.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 1.0f}, {0.3f, 0.2f, 0.5f}, {0.0f, 0.0f, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.range << " " << row.minimum << " " << row.amount);
        Shifter s(48000.0f, {{7, 0.0f}, {11, row.range}, {12, row.minimum}, {13, row.amount}});
        // The largest length factor: 1.0 decodes to 8, 0.3 to 3.1, and 0 to 1, which leaves no
        // variation.
        const float range = 7.0f * row.range + 1.0f;
        int draws = 0;
        float buf[1] = {};
        for (int n = 0; n < 48000 * 4; ++n) {
            s.period(buf, buf, buf, buf, 1);
            // Age 0 marks the sample on which this grain has just restarted, so its factor is
            // freshly drawn.
            if (s.core->grain(PitchShifter::kL1).age != 0)
                continue;
            ++draws;
            const float f = s.core->randomFactor();
            // Undoes the amount and then the power to recover the size of the drawn exponent. With
            // range 3.1, amount 0.5 and factor 1.5 the draw was 2, and ln 2 / ln 3.1 = 0.61. A
            // range of 1 has logarithm 0 and is kept out of the division.
            const float e = std::log(range) > 0.0f ? std::fabs(std::log(std::fabs((f - 1.0f) / row.amount + 1.0f)) / std::log(range)) : 0.0f;
            EXPECT_LE(f, range * 1.0001f);
            EXPECT_GE(f, 1.0f / range * 0.9999f);
            if (range > 1.0f) {
                EXPECT_GE(e, row.minimum - 1e-4f);
            }
        }
        // Without enough restarts the bounds above would hold for lack of cases.
        EXPECT_GT(draws, 50);
    }
}

TEST(PitchShifterGrains, ShrinkKeepsTheFallingGrainsProportion)
{
    struct Row {
        const char* name;
        // Grain initialisers read end, fadeIn, fadeOut, age; in every row the first number is the
        // sum of the next two.
        PitchShifter::Grain g, h;
        bool shrinks;
        PitchShifter::Grain gAfter, hAfter;
    };
    // At 48 kHz with grain size 0 the base is 10 ms, 480.00003 samples in single precision: the
    // ceiling makes the shrink target 481.
    const Row rows[] = {
        {"halfway through a long fall", {3000, 1000, 2000, 2000}, {2500, 2000, 500, 1000}, true,
         {1481, 1000, 481, 1240}, {962, 481, 481, 240}},
        {"already short", {1400, 1000, 400, 1100}, {2400, 400, 2000, 100}, false,
         {1400, 1000, 400, 1100}, {2400, 400, 2000, 100}},
    };
    // In the first row the falling grain is 1000 samples into a fall of 2000. Shortened to 481 it
    // stays halfway, at 1000 + 240 = 1240, and its partner moves from 1000 of 2000 to 240 of 481.
    // In the second row the fall of 400 is already below 481, so nothing may change.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shifter s(48000.0f, {{7, 0.0f}});
        // The call rewrites both grains in place, so it gets copies and the row stays intact.
        PitchShifter::Grain g = row.g, h = row.h;
        EXPECT_EQ(s.core->shrinkGrainsViaTransientDetection(g, h, 0.0f), row.shrinks);
        for (const auto& [got, want] : {std::pair{g, row.gAfter}, std::pair{h, row.hAfter}}) {
            EXPECT_EQ(got.end, want.end);
            EXPECT_EQ(got.fadeIn, want.fadeIn);
            EXPECT_EQ(got.fadeOut, want.fadeOut);
            EXPECT_EQ(got.age, want.age);
        }
    }
}

TEST(PitchShifterGrains, DetectorRisesOnAnAttackAndReleasesAfterIt)
{
    Shifter s(48000.0f, {{15, 0.0f}, {16, 0.01f}});
    float peak = 0.0f;
    s.run(
        4800, [](long n, int) { return n >= 2400 && n < 2448 ? ((n & 1) ? 0.9f : -0.9f) : 0.0f; },
        [&](long n, float, float) {
            // Frame 2399 ends the 75th period, so the detector is read before any sample of the
            // burst has reached it. Moving the burst off a multiple of 32 would break this.
            if (n == 2399) {
                EXPECT_EQ(s.core->detector().level, 0.0f);
            }
            if (n > 2400 && n < 2460)
                peak = std::max(peak, s.core->detector().level);
        });
    EXPECT_GT(peak, 0.9f);
    // 50 ms release: -60 dB after 2400 samples, so well below after 2350 more.
    EXPECT_LT(s.core->detector().level, 0.002f);
}

// The audio loop runs the detector inline; it must step exactly as TransientDetector::process,
// whatever the block length.
TEST(PitchShifterGrains, DetectorInTheAudioPathStepsAsItsOwnProcess)
{
    for (const unsigned block : {1u, 7u, 32u}) {
        SCOPED_TRACE(block);
        Shifter s(44100.0f, {{18, 0.0f}});
        // A copy that takes over coefficients and state after set-up. No parameter may change
        // afterwards, since the copy would not follow.
        PitchShifter::TransientDetector reference = s.core->detector();
        Noise noise;
        float l[kPeriod], r[kPeriod];
        for (int p = 0; p < 300; ++p) {
            for (unsigned k = 0; k < block; ++k) {
                // Five loud periods in every fifty take the detector through both attack and
                // release.
                l[k] = noise.next(p % 50 < 5 ? 1.0f : 0.05f);
                r[k] = noise.next(0.2f);
                // The detector is fed the mean of the two rectified channels. This must come
                // before the block is processed, which overwrites l and r.
                reference.process(0.5f * (std::fabs(l[k]) + std::fabs(r[k])));
            }
            s.period(l, r, l, r, block);
            ASSERT_EQ(s.core->detector().level, reference.level) << "period " << p;
            ASSERT_EQ(s.core->detector().envelope, reference.envelope);
        }
    }
}

TEST(PitchShifterGrains, EqualPitchesRealignTheRightGrainsToTheLeft)
{
    struct Row {
        float left, right; // before; both become `after`
        float after;
    };
    const Row rows[] = {{5.0f, -3.0f, 0.0f}, {0.0f, 12.0f, 4.0f}, {-12.0f, 7.0f, -12.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.left << " " << row.right << " -> " << row.after);
        // Fixed grain lengths: with random lengths the right pair waits for a chance match of ends.
        Shifter s(48000.0f, {{18, 0.5f}, {1, semitonesValue(row.left)}, {2, semitonesValue(row.right)}});
        Noise noise;
        float l[kPeriod], r[kPeriod];
        auto periods = [&](int count) {
            for (int p = 0; p < count; ++p) {
                for (int k = 0; k < kPeriod; ++k)
                    l[k] = r[k] = noise.next(0.3f);
                s.period(l, r, l, r);
            }
        };
        // About 470 ms at different pitches, so that the two pairs have drifted out of step before
        // they are asked to meet.
        periods(700);
        s.core->setParameter(1, semitonesValue(row.after));
        // In every row the right pitch still differs from the new left one here, so re-alignment
        // must wait for the second change.
        EXPECT_FALSE(s.core->isResyncActive());
        s.core->setParameter(2, semitonesValue(row.after));
        EXPECT_TRUE(s.core->isResyncActive());
        int waited = 0;
        // The limit of 6000 periods is 4 s at 48 kHz, so a re-alignment that never ends fails
        // instead of hanging.
        while (s.core->isResyncActive() && waited < 6000) {
            periods(1);
            ++waited;
        }
        ASSERT_FALSE(s.core->isResyncActive()) << "re-alignment never ended";
        // From here on the right pair runs in step with the left one.
        for (int p = 0; p < 600; ++p) {
            periods(1);
            for (int k = 0; k < 2; ++k) {
                const auto& a = s.core->grain(PitchShifter::kL1 + k);
                const auto& b = s.core->grain(PitchShifter::kR1 + k);
                ASSERT_EQ(a.age, b.age) << "period " << p << " grain " << k;
                ASSERT_EQ(a.end, b.end);
                ASSERT_EQ(a.fadeIn, b.fadeIn);
            }
        }
    }
}

// Fault: an upward grain starts (end - 1) x rate behind the newest sample. At +13 semitones with
// long grains that is more than the ring's length, and a grain lengthened by the transient
// shortening of its partner ran on past the newest sample; both read outside the ring's history.
TEST(PitchShifterFaults, UpwardGrainsNeverReadPastTheRing)
{
    struct Row {
        const char* name;
        float rate;
        std::initializer_list<std::pair<unsigned, float>> params;
    };
    const Row rows[] = {
        {"+13 long grains, no pitch scaling", 48000.0f, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {7, 1.0f}, {8, 0.0f}}},
        {"+13 at 96 kHz, random lengths", 96000.0f,
         {{0, 1.0f}, {1, 1.0f}, {2, 0.9f}, {7, 1.0f}, {8, 0.0f}, {11, 1.0f}, {13, 1.0f}, {14, 1.0f}}},
        {"+12 at 44.1 kHz, transient shortening", 44100.0f,
         {{18, 1.0f}, {0, 1.0f}, {2, 0.8f}, {7, 1.0f}, {8, 0.0f}, {15, 0.0f}, {16, 0.2f}, {17, 1.0f}}},
        // Grains well inside the ring; a shrink lengthens a rising partner whose own fall was
        // short, so it would run on past the newest sample.
        {"+7, shrinks lengthen short partners", 48000.0f,
         {{18, 1.0f}, {0, semitonesValue(7.0f)}, {7, 0.5f}, {8, 0.0f}, {11, 1.0f}, {13, 1.0f}, {14, 0.0f},
          {15, 0.02f}, {16, 0.05f}, {17, 1.0f}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shifter s(row.rate, row.params);
        // The furthest a grain may read behind the newest sample, two samples short of the ring's
        // length; 0 is the newest sample itself.
        const double floor = -static_cast<double>(s.core->ringLength() - 2);
        Noise noise;
        long bad = 0;
        s.run(
            static_cast<long>(row.rate) * 6,
            [&](long n, int) { return (n / 4000) % 3 == 0 ? noise.next(1.0f) : noise.next(0.01f); },
            [&](long, float l, float r) {
                for (int g = 0; g < 4; ++g) {
                    const double o = s.core->readOffset(g).offset;
                    bad += o < floor || o > 0.0;
                }
                // Written as a negated comparison so that a NaN, for which every comparison is
                // false, counts as bad too.
                bad += !(std::fabs(l) < 8.0f) || !(std::fabs(r) < 8.0f);
            });
        EXPECT_EQ(bad, 0);
    }
}

// Fault: with the random range as construction left it (0, parameter 11 never set), a draw with a
// negative exponent gave (0^-e - 1) x 0, not a number, and with it the grain length; the table's
// first draw has one.
TEST(PitchShifterFaults, RandomRangeNeverSetDrawsAFactorOfOne)
{
    Shifter s(48000.0f, {{7, 0.2f}});
    float buf[kPeriod] = {};
    int frames = 0;
    // The factor is 0 from the reset until the first draw, so the loop ends on that draw; the
    // frame limit stops it if none comes.
    while (s.core->randomFactor() == 0.0f && frames < 48000) {
        s.period(buf, buf, buf, buf, 1);
        ++frames;
    }
    EXPECT_EQ(s.core->randomFactor(), 1.0f);
    const auto& l1 = s.core->grain(PitchShifter::kL1);
    // At 48 kHz these bounds are 5 ms and 250 ms; a grain length spoilt by a bad factor would fall
    // outside them.
    EXPECT_GE(l1.fadeOut, 240);
    EXPECT_LE(l1.fadeOut, 12000);
}

TEST(PitchShifterFaults, ProcessingBeforeASampleRatePassesTheInput)
{
    // Built without the harness, as that would set a rate. The outputs are separate buffers, so
    // the input has to be copied, not just left in place.
    PitchShifter core;
    core.onInit();
    float l[4] = {0.1f, 0.2f, 0.3f, 0.4f}, r[4] = {-1.0f, 1.0f, 0.0f, 0.5f}, ol[4], orr[4];
    const float* in[2] = {l, r};
    float* out[2] = {ol, orr};
    core.processAudio(in, out, 4, nullptr, 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ol[k], l[k]);
        EXPECT_EQ(orr[k], r[k]);
    }
}

TEST(PitchShifterFaults, SixtySecondsOfNoiseWithMovingParametersStayFinite)
{
    Shifter s(48000.0f, {{18, 0.0f}});
    Noise noise, moves;
    long bad = 0;
    s.run(
        48000L * 60,
        [&](long n, int) {
            // 4800 is a multiple of 32, so changes fall at the start of a block. The generator
            // runs for both channels, so each parameter is set twice here and the second value
            // stands.
            if (n % 4800 == 0) { // every 100 ms: new pitches, and now and then a preset or shape
                s.core->setParameter(static_cast<unsigned>(n / 4800) % 6, 0.5f + moves.next(0.5f));
                // Indices run from 6 to 18, so mix, grain settings and presets all change while
                // grains are sounding.
                s.core->setParameter(6 + static_cast<unsigned>(n / 4800) % 13, 0.5f + moves.next(0.5f));
            }
            return noise.next(1.0f);
        },
        [&](long, float l, float r) { bad += !(std::fabs(l) < 8.0f) || !(std::fabs(r) < 8.0f); });
    EXPECT_EQ(bad, 0);
}

// Silence after a signal costs no more than the signal: the tail never leaves a denormal in the
// output or the recursive states, and settles to exact zeros.
TEST(PitchShifterFaults, SilenceAfterASignalLeavesNoDenormals)
{
    struct Row {
        float rate;
        float hold, release;
    };
    const Row rows[] = {{48000.0f, 1.0f, 1.0f}, {96000.0f, 0.0f, 0.001f}, {44100.0f, 0.3f, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        Shifter s(row.rate, {{18, 1.0f}, {0, 0.7f}, {15, row.hold}, {16, row.release}});
        Noise noise;
        const long signal = static_cast<long>(row.rate);
        // A hold or release of 1 falls 60 dB in 5 s, so 40 s brings about 480 dB, a factor near
        // 1e-24 that a float still holds. Exact zeros therefore require small values to be cut
        // off, not just decay.
        const long total = signal + static_cast<long>(row.rate) * 40;
        long denormals = 0, nonzeroAtEnd = 0;
        s.run(
            total, [&](long n, int) { return n < signal ? noise.next(1.0f) : 0.0f; },
            [&](long n, float l, float r) {
                if (n < signal)
                    return;
                const auto& d = s.core->detector();
                for (float v : {l, r, d.envelope, d.level})
                    denormals += std::fpclassify(v) == FP_SUBNORMAL;
                // Only the last second has to be exactly zero; before that the tail may still be
                // fading, as long as it stays out of the denormal range.
                if (n > total - static_cast<long>(row.rate))
                    nonzeroAtEnd += l != 0.0f || r != 0.0f || d.envelope != 0.0f;
            });
        EXPECT_EQ(denormals, 0);
        EXPECT_EQ(nonzeroAtEnd, 0);
    }
}

} // namespace
