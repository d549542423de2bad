// The micro shifter: its delay at no shift, the pitch of a shifted channel, the crossfaded head
// jump, the stereo width and mix stages, parameter ramps, long noise and sizing faults.
#include "dsp/MicroShifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using OV::DSP::MicroShifter;

constexpr float kPi = 3.14159265358979f;

// Shifts are centred at 0.5, which means no shift: 1.0 is a semitone up, 0.0 a semitone down.
// Width 0.5 leaves the shifted channels as they are, and mix 1.0 gives the wet signal alone, so a
// default Settings shows the plain delay line.
struct Settings {
    float shiftLeft = 0.5f, shiftRight = 0.5f, width = 0.5f, mix = 1.0f, gain = 1.0f, depth = 0.0f;
};

// Brought up as the effect unit does; the settings are applied while suspended, so at once.
void prepare(MicroShifter& m, float rate, const Settings& s)
{
    m.onInit();
    m.onSetSampleRate(rate, 32);
    m.onReset();
    // All six values must be set before onResume. Set afterwards, they would glide for 40 ms and
    // the tests that compare samples from the start of the output would see the ramp.
    m.setParameter(MicroShifter::kShiftLeft, s.shiftLeft);
    m.setParameter(MicroShifter::kShiftRight, s.shiftRight);
    m.setParameter(MicroShifter::kWidth, s.width);
    m.setParameter(MicroShifter::kMix, s.mix);
    m.setParameter(MicroShifter::kGain, s.gain);
    m.setParameter(MicroShifter::kDepth, s.depth);
    m.onResume();
}

struct Stereo {
    std::vector<float> left, right;
};

// Runs the inputs through in 32-frame control periods.
Stereo run(MicroShifter& m, const std::vector<float>& inL, const std::vector<float>& inR)
{
    Stereo out{std::vector<float>(inL.size()), std::vector<float>(inR.size())};
    // The last chunk may be short: 100 frames run as 32, 32, 32 and 4. The loop follows inL alone,
    // so inR must be at least as long.
    for (std::size_t pos = 0; pos < inL.size(); pos += 32) {
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(32, inL.size() - pos));
        const float* in[2] = {inL.data() + pos, inR.data() + pos};
        float* o[2] = {out.left.data() + pos, out.right.data() + pos};
        m.processControlRate();
        m.processAudio(in, o, n, nullptr, 0);
    }
    return out;
}

std::vector<float> sine(float hz, float rate, std::size_t frames, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    // The division is done in double precision, so that only the finished time in seconds is
    // rounded to float.
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = amplitude * std::sin(2.0f * kPi * hz * static_cast<float>(static_cast<double>(i) / rate));
    return v;
}

std::vector<float> noise(std::size_t frames, unsigned seed)
{
    // A fixed seed makes each run repeat the same samples. Callers pass different seeds for left
    // and right, so that swapped or mixed channels would show.
    std::minstd_rand gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(frames);
    for (float& x : v)
        x = d(gen);
    return v;
}

// Frequency from rising zero crossings between the first and the last one.
double frequencyOf(const std::vector<float>& v, std::size_t from, float rate)
{
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = from + 1; i < v.size(); ++i) {
        // The strict test on the earlier sample keeps a run of leading zeros from counting as a
        // crossing.
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            if (count == 0)
                first = i;
            last = i;
            ++count;
        }
    }
    // N crossings enclose N - 1 periods. Crossings at 48, 96 and 144 at 48 kHz give 2 x 48000 / 96
    // = 1000 Hz. Fewer than two enclose no period, and the early 0.0 also avoids dividing by zero.
    return count < 2 ? 0.0 : static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

TEST(MicroShifter, WithoutShiftEachChannelIsHalfTheBufferLate)
{
    // Half of int(0.05 x rate): whole samples at even lengths, a half-sample average at 44.1 kHz.
    const struct {
        // At 22050 Hz the cast matters: 0.05 x 22050 = 1102.5 is cut to 1102, and half of that is
        // 551.
        float rate;
        double delay;
    } rows[] = {{48000.0f, 1200.0}, {96000.0f, 2400.0}, {44100.0f, 1102.5}, {22050.0f, 551.0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rate);
        MicroShifter m;
        // Depth is at full here, so a constant delay also shows that the modulation adds no shift
        // while both shift parameters are centred.
        prepare(m, r.rate, Settings{.depth = 1.0f});
        // Four delays are two buffer lengths, so the heads wrap round the buffer within the run:
        // 4900 frames for a buffer of 2400 at 48 kHz.
        const std::size_t frames = 4 * static_cast<std::size_t>(r.delay) + 100;
        const auto inL = noise(frames, 1), inR = noise(frames, 2);
        const Stereo out = run(m, inL, inR);
        const auto whole = static_cast<std::size_t>(r.delay);
        const float frac = static_cast<float>(r.delay - static_cast<double>(whole));
        // Starting one past the whole delay keeps t - whole - 1 from going below zero. At 44.1 kHz
        // whole is 1102 and frac 0.5, so the expected value is the average of the inputs 1102 and
        // 1103 samples back.
        for (std::size_t t = whole + 1; t < frames; ++t) {
            const float expectL = inL[t - whole] * (1.0f - frac) + inL[t - whole - 1] * frac;
            const float expectR = inR[t - whole] * (1.0f - frac) + inR[t - whole - 1] * frac;
            ASSERT_NEAR(out.left[t], expectL, 1e-6f) << t;
            ASSERT_NEAR(out.right[t], expectR, 1e-6f) << t;
        }
        // Until the delay has passed, the head reads history that is still zero after the reset,
        // so exact equality holds.
        for (std::size_t t = 0; t < whole; ++t)
            ASSERT_EQ(out.left[t], 0.0f);
    }
}

TEST(MicroShifter, ShiftSetsThePitchOfItsOwnChannel)
{
    const float rate = 48000.0f;
    // A parameter p stands for 2p - 1 semitones: 0.25 gives -0.5 and 0.625 gives +0.25. The ratio
    // is 2 to the power of semitones / 12.
    const struct {
        const char* name;
        float left, right;
        double ratioLeft, ratioRight;
    } rows[] = {
        {"left up a semitone", 1.0f, 0.5f, std::exp2(1.0 / 12.0), 1.0},
        {"right down a semitone", 0.5f, 0.0f, 1.0, std::exp2(-1.0 / 12.0)},
        {"left down a half, right up a quarter", 0.25f, 0.625f, std::exp2(-0.5 / 12.0), std::exp2(0.25 / 12.0)},
    };
    // At 1000 Hz a 20 ms head jump spans exactly 20 cycles, so it lands in phase and does not
    // disturb the count of zero crossings.
    const auto in = sine(1000.0f, rate, 3 * 48000);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MicroShifter m;
        prepare(m, rate, Settings{.shiftLeft = r.left, .shiftRight = r.right});
        const Stereo out = run(m, in, in);
        // Counting starts at 0.1 s, past the silence of the initial delay. The 4 Hz margin still
        // tells the smallest shift apart, as a quarter semitone moves 1000 Hz by about 14.5 Hz.
        EXPECT_NEAR(frequencyOf(out.left, 4800, rate), 1000.0 * r.ratioLeft, 4.0);
        EXPECT_NEAR(frequencyOf(out.right, 4800, rate), 1000.0 * r.ratioRight, 4.0);
    }
}

TEST(MicroShifter, HeadJumpsOneCrossfadeAheadJustBeforeItPassesTheWriteHeadWithoutAStep)
{
    // Shifting up (left) or down (right) by a semitone: the head jumps by 20 ms when it has
    // closed the 25 ms start distance (up) or fallen back to the write head (down).
    const float rate = 48000.0f;
    const struct {
        const char* name;
        float shift;
        double gain; // samples per sample the head gains (+) or loses (-)
    } rows[] = {{"up", 1.0f, std::exp2(1.0 / 12.0) - 1.0}, {"down", 0.0f, std::exp2(-1.0 / 12.0) - 1.0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MicroShifter m;
        prepare(m, rate, Settings{.shiftLeft = r.shift});
        const std::int32_t n = m.getBufferLength(), fade = m.getCrossfadeLength();
        ASSERT_EQ(n, 2400);
        ASSERT_EQ(fade, 960);
        // 110 Hz: a 20 ms jump lands 0.2 of a cycle away, so an uncrossfaded jump would step.
        const std::size_t frames = 48000;
        const auto in = sine(110.0f, rate, frames);
        std::vector<float> outL(frames), outR(frames);
        long firstJump = -1;
        float before = m.getReadPosition(0);
        // Audio is passed one frame at a time so that the head can be read after each sample,
        // while the control call keeps its period of 32 frames.
        for (std::size_t t = 0; t < frames; ++t) {
            const float* i[2] = {&in[t], &in[t]};
            float* o[2] = {&outL[t], &outR[t]};
            if (t % 32 == 0)
                m.processControlRate();
            m.processAudio(i, o, 1, nullptr, 0);
            float moved = m.getReadPosition(0) - before;
            // A wrap from 2399.5 to 0.5 gives -2399, and adding the length restores the true move
            // of 1. An ordinary move is about 1.06 or 0.94 samples, so the threshold of 100 is
            // passed by a jump alone.
            if (moved < 0.0f)
                moved += static_cast<float>(n);
            if (firstJump < 0 && moved > 100.0f)
                firstJump = static_cast<long>(t);
            before = m.getReadPosition(0);
        }
        // Up: 1200 samples to close at the gain rate; down: the head starts 1200 samples ahead of
        // the oldest sample, counted the other way round the buffer. The head's single-precision
        // position rounds at every step, hence the 0.1 % margin.
        const double expected = 1200.0 / std::fabs(r.gain);
        // This is about sample 20181 going up and 21381 going down, each within some 20 samples.
        // If no jump happens, firstJump stays at -1 and the check fails.
        EXPECT_NEAR(static_cast<double>(firstJump), expected, 1e-3 * expected);
        float largestStep = 0.0f;
        // The head leaves the initial silence after 1200 / 1.0595 = 1133 samples going up and 1200
        // / 0.9439 = 1271 going down, so from 1300 on both cases carry the sine.
        for (std::size_t t = 1300; t < frames; ++t)
            largestStep = std::max(largestStep, std::fabs(outL[t] - outL[t - 1]));
        // The sine's own largest step is 0.5 x 2 pi x 110 / 48000 = 0.0072.
        EXPECT_LT(largestStep, 0.012f);
    }
}

TEST(MicroShifter, WidthScalesTheSideOfTheWetSignalAndZeroMakesItOne)
{
    const float rate = 48000.0f;
    const std::size_t frames = 24000;
    const auto inL = noise(frames, 3), inR = sine(300.0f, rate, frames);
    const Settings base{.shiftLeft = 0.9f, .shiftRight = 0.2f, .width = 0.5f, .depth = 0.5f};
    MicroShifter reference;
    prepare(reference, rate, base);
    const Stereo ref = run(reference, inL, inR); // width 0.5: the shifted channels as they are
    for (const float width : {0.0f, 0.25f, 1.0f}) {
        SCOPED_TRACE(width);
        MicroShifter m;
        Settings s = base;
        s.width = width;
        prepare(m, rate, s);
        const Stereo out = run(m, inL, inR);
        for (std::size_t t = 0; t < frames; ++t) {
            // The sum of the channels holds no side signal, so width must not change it. The
            // difference scales by 2 x width: 0.25 halves it, 1.0 doubles it and 0 removes it.
            ASSERT_NEAR(out.left[t] + out.right[t], ref.left[t] + ref.right[t], 1e-5f) << t;
            ASSERT_NEAR(out.left[t] - out.right[t], 2.0f * width * (ref.left[t] - ref.right[t]), 1e-5f) << t;
            // With no side left both channels are the same mid value, so they must match exactly
            // and not just within the margin.
            if (width == 0.0f) {
                ASSERT_EQ(out.left[t], out.right[t]) << t;
            }
        }
    }
}

TEST(MicroShifter, MixAndGainBlendDryAndWet)
{
    const float rate = 48000.0f;
    const std::size_t frames = 8000;
    const auto inL = noise(frames, 4), inR = noise(frames, 5);
    MicroShifter wetOnly;
    prepare(wetOnly, rate, Settings{.shiftLeft = 0.8f, .shiftRight = 0.3f});
    const Stereo wet = run(wetOnly, inL, inR);
    for (const auto& [mix, gain] : {std::pair{0.0f, 0.7f}, std::pair{0.3f, 1.0f}, std::pair{1.0f, 0.25f}}) {
        SCOPED_TRACE(mix);
        MicroShifter m;
        prepare(m, rate, Settings{.shiftLeft = 0.8f, .shiftRight = 0.3f, .mix = mix, .gain = gain});
        const Stereo out = run(m, inL, inR);
        for (std::size_t t = 0; t < frames; ++t) {
            // The dry input is taken at the same t as the output, so only the wet part is delayed.
            // Gain comes after the blend and scales both parts.
            ASSERT_NEAR(out.left[t], (inL[t] * (1.0f - mix) + wet.left[t] * mix) * gain, 1e-6f);
            ASSERT_NEAR(out.right[t], (inR[t] * (1.0f - mix) + wet.right[t] * mix) * gain, 1e-6f);
            if (mix == 0.0f) {
                ASSERT_EQ(out.left[t], inL[t] * gain);
            }
        }
    }
}

TEST(MicroShifter, ARunningCoreRampsAChangeOver40MillisecondsWhileASuspendedOneTakesItAtOnce)
{
    const float rate = 48000.0f; // 60 control periods of 32 frames
    MicroShifter m;
    // With mix at 0 and an input of ones, the output is the gain itself, which lets the ramp be
    // read sample by sample.
    prepare(m, rate, Settings{.mix = 0.0f});
    m.setParameter(MicroShifter::kGain, 0.0f);
    // The parameter reads back its new target at once, although the smoothed value has yet to
    // move.
    EXPECT_EQ(m.getParameter(MicroShifter::kGain), 0.0f);
    const std::vector<float> ones(61 * 32, 1.0f);
    const Stereo out = run(m, ones, ones);
    // This is the 960th of 1920 ramp samples, so the gain is 1 - 960 / 1920 = 0.5.
    EXPECT_NEAR(out.left[32 * 30 - 1], 0.5f, 1e-3f);
    EXPECT_GT(out.left[32 * 60 - 2], 0.0f);
    EXPECT_NEAR(out.left[32 * 60 - 1], 0.0f, 1e-6f);
    // The ramp's end may carry a rounding error, but one control period later the gain must sit
    // exactly on its target.
    EXPECT_EQ(out.left[32 * 61 - 1], 0.0f);
    // A strict fall at every sample shows that the gain is interpolated within each control period
    // and does not move in steps of 32 frames.
    for (std::size_t t = 1; t < 32 * 60; ++t)
        ASSERT_LT(out.left[t], out.left[t - 1]);

    m.onSuspend();
    m.setParameter(MicroShifter::kGain, 1.0f);
    EXPECT_EQ(m.getSmoothedValue(MicroShifter::kLaneGain), 1.0f);
    // Index 6 lies beyond the range 0 to 5 that the long noise test cycles through, and reads as
    // 0.
    EXPECT_EQ(m.getParameter(6), 0.0f);
}

TEST(MicroShifter, TheShiftLfoIsASmoothedTriangleOfFiveSeconds)
{
    const float rate = 48000.0f;
    MicroShifter m;
    prepare(m, rate, Settings{.shiftLeft = 1.0f, .depth = 1.0f});
    const std::vector<float> silence(32, 0.0f);
    std::vector<float> o(32);
    std::vector<long> peaks;
    float prev2 = 0.0f, prev = 0.0f;
    for (long block = 0; block < 15 * 48000 / 32; ++block) {
        const float* in[2] = {silence.data(), silence.data()};
        float* out[2] = {o.data(), o.data()};
        m.processControlRate();
        m.processAudio(in, out, 32, nullptr, 0);
        const float now = m.getLfoSmoothed();
        // A peak is a rise followed by no further rise, so two equal values at the top count once.
        // It belongs to the previous block, and block > 1 ensures that both earlier values are
        // real readings.
        if (block > 1 && prev > prev2 && prev >= now)
            peaks.push_back(block - 1);
        prev2 = prev;
        prev = now;
    }
    // The run lasts 15 s, three LFO periods, which leaves room for two peaks wherever the cycle
    // starts.
    ASSERT_GE(peaks.size(), 2u);
    // Five seconds are 7500 blocks of 32 frames, and the margin allows 75 blocks either way.
    EXPECT_NEAR(static_cast<double>(peaks[1] - peaks[0]) * 32.0 / rate, 5.0, 0.05);
}

TEST(MicroShifter, LongNoiseWithChangingSettingsStaysFiniteAndBounded)
{
    const float rate = 48000.0f;
    MicroShifter m;
    prepare(m, rate, Settings{});
    std::minstd_rand gen(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f), x(-1.0f, 1.0f);
    float in[2][32], out[2][32];
    // 60 s; a new value for one parameter every control period.
    for (long block = 0; block < 60L * 48000 / 32; ++block) {
        for (int i = 0; i < 32; ++i) {
            in[0][i] = x(gen);
            in[1][i] = x(gen);
        }
        // Each parameter gets a new target every 6 periods, or 4 ms, so the 40 ms ramps are
        // redirected while still under way.
        m.setParameter(static_cast<unsigned>(block % 6), u(gen));
        const float* ip[2] = {in[0], in[1]};
        float* op[2] = {out[0], out[1]};
        m.processControlRate();
        m.processAudio(ip, op, 32, nullptr, 0);
        // A wet channel is mid plus or minus side, hence the limit of 3. Blending with a dry
        // signal within +-1 and a gain of at most 1 cannot exceed it.
        for (int i = 0; i < 32; ++i) {
            // |mid| <= 1 and |side| <= 2 for inputs within +-1.
            ASSERT_TRUE(std::isfinite(out[0][i]) && std::fabs(out[0][i]) <= 3.0f) << block;
            ASSERT_TRUE(std::isfinite(out[1][i]) && std::fabs(out[1][i]) <= 3.0f) << block;
        }
    }
}

TEST(MicroShifter, SilenceAfterASignalEndsInExactZerosWithoutDenormals)
{
    const float rate = 48000.0f;
    MicroShifter m;
    prepare(m, rate, Settings{.shiftLeft = 0.9f, .shiftRight = 0.1f, .mix = 0.5f, .depth = 1.0f});
    std::vector<float> in = sine(500.0f, rate, 48000, 1e-30f); // a tail already near the denormal range
    in.resize(4 * 48000, 0.0f);
    const Stereo out = run(m, in, in);
    for (std::size_t t = 0; t < out.left.size(); ++t) {
        // FLT_MIN is the smallest normal float, so a non-zero value below it would be a denormal.
        ASSERT_TRUE(out.left[t] == 0.0f || std::fabs(out.left[t]) >= FLT_MIN) << t;
        ASSERT_TRUE(out.right[t] == 0.0f || std::fabs(out.right[t]) >= FLT_MIN) << t;
    }
    // The last non-zero input can stay in the 2400-sample buffer for one full pass, and one
    // control period is added as a margin. After that the output must be exactly zero.
    for (std::size_t t = 48000 + 2400 + 32; t < out.left.size(); ++t)
        ASSERT_EQ(out.left[t], 0.0f);
}

// Faults the core guards against: each row would read or write outside the buffers.
TEST(MicroShifter, StaysInsideItsBuffers)
{
    const struct {
        const char* name;
        void (*act)(MicroShifter&);
    } rows[] = {
        {"shift far beyond a semitone", [](MicroShifter& m) { m.setParameter(MicroShifter::kShiftLeft, 1e6f); }},
        {"NaN shift", [](MicroShifter& m) { m.setParameter(MicroShifter::kShiftRight, std::nanf("")); }},
        {"lower rate without a reset", [](MicroShifter& m) { m.onSetSampleRate(8000.0f, 32); }},
        {"released buffers", [](MicroShifter& m) { m.onDeInit(); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MicroShifter m;
        prepare(m, 96000.0f, Settings{.shiftLeft = 1.0f, .shiftRight = 0.0f});
        // These 14400 frames are three lengths of the 4800-sample buffer at 96 kHz, so the history
        // is full when the fault is applied. After a drop to 8 kHz the length is 400, far below
        // positions that were valid before.
        const auto in = noise(9600 * 3 / 2, 8);
        run(m, in, in);
        r.act(m);
        const Stereo out = run(m, in, in);
        for (std::size_t t = 0; t < out.left.size(); ++t)
            ASSERT_TRUE(std::isfinite(out.left[t]) && std::isfinite(out.right[t])) << t;
    }
    // Never given a rate: no history, so only the dry part sounds.
    MicroShifter m;
    m.onInit();
    m.setParameter(MicroShifter::kMix, 0.25f);
    m.setParameter(MicroShifter::kGain, 1.0f);
    m.onResume();
    const auto in = noise(100, 9);
    const Stereo out = run(m, in, in);
    // The empty wet part adds nothing, which leaves 1 - 0.25 = 0.75 of the input. Both factors are
    // exact in binary, so equality can be exact.
    for (std::size_t t = 0; t < in.size(); ++t)
        ASSERT_EQ(out.left[t], in[t] * 0.75f);
}

} // namespace
