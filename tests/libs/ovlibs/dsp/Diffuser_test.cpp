// The nested all-pass diffuser: line lengths from size and modulation, the all-pass (lossless)
// character of both chains, the pass-through at diffusion 0, what the mode switch clears, the
// LFOs' start, restart and random reversals, and long runs of noise and silence.
#include "dsp/Diffuser.h"
#include "dsp/RandomSeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using OV::DSP::Diffuser;

struct Stereo {
    std::vector<float> left, right;
};

Stereo run(Diffuser& d, const std::vector<float>& inL, const std::vector<float>& inR)
{
    Stereo out{std::vector<float>(inL.size()), std::vector<float>(inR.size())};
    // One frame at a time, as the delay's effect units drive it.
    for (std::size_t i = 0; i < inL.size(); ++i) {
        const float* in[2] = {inL.data() + i, inR.data() + i};
        float* o[2] = {out.left.data() + i, out.right.data() + i};
        d.processAudio(in, o, 1, nullptr, 0);
    }
    return out;
}

std::vector<float> noise(std::size_t frames, std::uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

std::unique_ptr<Diffuser> make(bool nested, float diffusion, float size, float modulation, float rate = 48000.0f,
                               bool alternate = false)
{
    auto d = std::make_unique<Diffuser>(alternate);
    d->onInit();
    d->onSetSampleRate(rate, 32);
    d->onReset();
    d->setParameter(Diffuser::kSize, size);
    d->setParameter(Diffuser::kModulation, modulation);
    d->setParameter(Diffuser::kNested, nested ? 1.0f : 0.0f);
    d->setParameter(Diffuser::kDiffusion, diffusion);
    return d;
}

// Maximum lengths of the first line of every stage (left line a, or the left line).
constexpr std::int32_t kFirstNested[2][8] = {{577, 643, 877, 1019, 1823, 2293, 3541, 3823},
                                             {547, 661, 947, 1229, 1993, 2131, 3659, 3733}};
constexpr std::int32_t kFirstSimple[2][8] = {{577, 653, 811, 1103, 1823, 2297, 2791, 3739},
                                             {547, 673, 947, 1249, 1597, 2137, 3001, 3583}};

struct SizeCase {
    const char* name;
    bool nested, alternate;
    float size;
};

class DiffuserSize : public testing::TestWithParam<SizeCase> {};

// Without modulation every line stays at (0.95 size + 0.05) times its maximum length.
TEST_P(DiffuserSize, WithoutModulationLinesSitAtTheMappedSizeOfTheirTableLengths)
{
    const SizeCase c = GetParam();
    auto d = make(c.nested, 0.6f, c.size, 0.0f, 48000.0f, c.alternate);
    const std::vector<float> in = noise(3000, 1u);
    run(*d, in, in);
    const float factor = 0.95f * c.size + 0.05f;
    EXPECT_FLOAT_EQ(d->getParameter(Diffuser::kSize), factor);
    for (int s = 0; s < Diffuser::kNumStages; ++s) {
        const int col = c.alternate ? 1 : 0;
        const std::int32_t max = c.nested ? kFirstNested[col][s] : kFirstSimple[col][s];
        const int lines = c.nested ? 4 : 2;
        for (int m = 0; m < lines; ++m) {
            const std::int32_t maxLen = c.nested ? d->nestedStage(s).maxLength(m) : d->simpleStage(s).maxLength(m);
            const std::int32_t delay = c.nested ? d->nestedStage(s).delay(m) : d->simpleStage(s).delay(m);
            const float frac = c.nested ? d->nestedStage(s).fraction(m) : d->simpleStage(s).fraction(m);
            const float length = static_cast<float>(maxLen) * factor;
            EXPECT_EQ(delay, static_cast<std::int32_t>(length)) << s << " " << m;
            EXPECT_FLOAT_EQ(frac, length - static_cast<float>(delay)) << s << " " << m;
            const std::size_t ring = c.nested ? d->nestedStage(s).ringSize(m) : d->simpleStage(s).ringSize(m);
            EXPECT_GE(ring, static_cast<std::size_t>(maxLen) + 2);
            EXPECT_LT(ring, 2 * static_cast<std::size_t>(maxLen));
        }
        const std::int32_t first = c.nested ? d->nestedStage(s).maxLength(0) : d->simpleStage(s).maxLength(0);
        EXPECT_EQ(first, max) << s;
        const std::int32_t delay0 = c.nested ? d->nestedStage(s).delay(0) : d->simpleStage(s).delay(0);
        if (c.size == 0.0f) {
            EXPECT_EQ(delay0, static_cast<std::int32_t>(static_cast<float>(max) * 0.05f));
        }
        if (c.size == 1.0f) {
            EXPECT_EQ(delay0, max);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DiffuserSize,
                         testing::Values(SizeCase{"nested0", true, false, 0.0f}, SizeCase{"nested1", true, false, 1.0f},
                                         SizeCase{"simple0", false, false, 0.0f},
                                         SizeCase{"simple1", false, false, 1.0f},
                                         SizeCase{"simpleHalf", false, false, 0.5f},
                                         SizeCase{"altNested0", true, true, 0.0f},
                                         SizeCase{"altSimple1", false, true, 1.0f}),
                         [](const testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

// With modulation the delays move inside [(sz - 2t), sz] of their maximum and use most of it.
TEST(Diffuser, ModulatedDelaysMoveBetweenTheirBounds)
{
    // The random reversals can keep a sweep in part of its range for a while: a fixed seed makes
    // the run repeatable.
    ov::random::detail::seed_factory<unsigned int>::setSeed(1u);
    for (const bool nested : {false, true}) {
        auto d = make(nested, 0.5f, 0.5f, 1.0f);
        const float sz = 0.95f * 0.5f + 0.05f, t = sz * 0.02f;
        const std::int32_t max = nested ? d->nestedStage(5).maxLength(1) : d->simpleStage(5).maxLength(1);
        float lo = 1e9f, hi = -1e9f;
        const std::vector<float> in(48000 * 3, 0.0f);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float* inp[2] = {&in[i], &in[i]};
            float l, r;
            float* o[2] = {&l, &r};
            d->processAudio(inp, o, 1, nullptr, 0);
            const float len = nested ? float(d->nestedStage(5).delay(1)) + d->nestedStage(5).fraction(1)
                                     : float(d->simpleStage(5).delay(1)) + d->simpleStage(5).fraction(1);
            lo = std::min(lo, len);
            hi = std::max(hi, len);
        }
        EXPECT_GE(lo, float(max) * (sz - 2.0f * t) - 0.01f) << nested;
        EXPECT_LE(hi, float(max) * sz + 0.01f) << nested;
        EXPECT_GT(hi - lo, float(max) * 2.0f * t * 0.6f) << nested;
    }
}

// Both chains are orthogonal state-space systems around exact delays (size 1, no modulation): an
// impulse's energy leaves them whole, spread over both channels, and the response is diffuse.
TEST(Diffuser, BothChainsAreLosslessAllPasses)
{
    for (const bool nested : {false, true}) {
        for (const float diffusion : {0.6f, 1.0f}) {
            auto d = make(nested, diffusion, 1.0f, 0.0f);
            std::vector<float> in(48000 * 6, 0.0f), silent(in.size(), 0.0f);
            in[0] = 1.0f;
            const Stereo out = run(*d, in, silent);
            double energy = 0.0, right = 0.0;
            std::size_t nonZero = 0;
            for (std::size_t n = 0; n < in.size(); ++n) {
                energy += double(out.left[n]) * out.left[n] + double(out.right[n]) * out.right[n];
                right += double(out.right[n]) * out.right[n];
                nonZero += std::fabs(out.left[n]) > 1e-6f;
            }
            // What has not come out by now is still in the lines, never more than went in.
            EXPECT_LT(energy, 1.0 + 1e-4) << nested << " " << diffusion;
            EXPECT_GT(energy, 0.99) << nested << " " << diffusion;
            EXPECT_GT(right, 1e-4) << "the stages' rotation reaches the other channel";
            EXPECT_GT(nonZero, 1000u) << "one impulse becomes many";
        }
    }
}

TEST(Diffuser, DiffusionZeroPassesStraightThroughAndFeedsNoLine)
{
    for (const bool nested : {false, true}) {
        auto d = make(nested, 0.0f, 0.7f, 0.5f);
        const std::vector<float> inL = noise(20000, 2u), inR = noise(20000, 3u);
        const Stereo out = run(*d, inL, inR);
        for (std::size_t n = 0; n < inL.size(); ++n) {
            ASSERT_NEAR(out.left[n], inL[n], 1e-7f);
            ASSERT_NEAR(out.right[n], inR[n], 1e-7f);
        }
        // The lines stayed empty (up to cos(pi/2) in single precision, -4.4e-8): with diffusion
        // the chain now only answers new input.
        d->setParameter(Diffuser::kDiffusion, 0.8f);
        const std::vector<float> silence(5000, 0.0f);
        const Stereo tail = run(*d, silence, silence);
        for (std::size_t n = 0; n < silence.size(); ++n)
            ASSERT_LT(std::fabs(tail.left[n]) + std::fabs(tail.right[n]), 1e-6f) << nested << " " << n;
    }
}

TEST(Diffuser, NewDiffuserIsSilentUntilCoefficientsAreSet)
{
    Diffuser d(false);
    EXPECT_FALSE(d.isSuspended());
    d.onSetSampleRate(44100.0f, 32);
    d.setParameter(Diffuser::kSize, 0.5f);
    const std::vector<float> in = noise(5000, 4u);
    const Stereo out = run(d, in, in);
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ(out.left[n], 0.0f);
}

// Setting the mode clears the chosen chain's lines even when the mode stays; a new diffusion
// amount clears nothing.
TEST(Diffuser, ModeSettingClearsTheChosenChainAndDiffusionClearsNothing)
{
    for (const bool nested : {false, true}) {
        auto d = make(nested, 0.7f, 0.4f, 0.3f);
        const std::vector<float> in = noise(10000, 5u), silence(2000, 0.0f);
        run(*d, in, in);
        d->setParameter(Diffuser::kDiffusion, 0.75f);
        const Stereo kept = run(*d, silence, silence);
        float tail = 0.0f;
        for (const float v : kept.left)
            tail = std::max(tail, std::fabs(v));
        EXPECT_GT(tail, 1e-3f) << nested;

        d->setParameter(Diffuser::kNested, nested ? 1.0f : 0.0f);
        const Stereo cleared = run(*d, silence, silence);
        for (std::size_t n = 0; n < silence.size(); ++n)
            ASSERT_LT(std::fabs(cleared.left[n]), 1e-15f) << nested;
    }
}

TEST(Diffuser, ParametersReadBackAndMapTheSize)
{
    Diffuser d;
    struct Row {
        unsigned index;
        float value, readBack;
    };
    for (const Row r : {Row{0, 0.3f, 0.3f}, Row{1, 0.5f, 0.525f}, Row{1, 0.0f, 0.05f}, Row{2, 0.8f, 0.8f},
                        Row{3, 0.5f, 1.0f}, Row{3, 0.49f, 0.0f}, Row{4, 0.7f, 0.0f}}) {
        d.setParameter(r.index, r.value);
        EXPECT_FLOAT_EQ(d.getParameter(r.index), r.readBack) << r.index << " " << r.value;
    }
    EXPECT_FALSE(d.isNested());
}

TEST(Diffuser, LfosStartAtOneAndAddAUnitStepOnASecondRateChange)
{
    Diffuser d;
    d.setParameter(Diffuser::kModulation, 0.4f); // amplitude still 0: no rotation yet
    EXPECT_EQ(d.lfo(0).cos, 0.0);
    d.onSetSampleRate(48000.0f, 32);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(d.lfo(i).amplitude, 1.0);
        EXPECT_EQ(d.lfo(i).re, 1.0);
        EXPECT_EQ(d.lfo(i).im, 0.0);
        EXPECT_GT(d.lfo(i).sin, 0.0);
    }
    const double f1 = double(1.0f - 0.4f + 0.5f);
    EXPECT_NEAR(d.lfo(0).increment, f1 * 2.0 * M_PI / 48000.0, 1e-12);
    EXPECT_NEAR(d.lfo(1).increment, double(1.42857f * float(f1)) * 2.0 * M_PI / 48000.0, 1e-12);

    d.onSetSampleRate(48000.0f, 32);
    EXPECT_GT(std::hypot(d.lfo(0).re, d.lfo(0).im), 1.9);
    d.onReset();
    EXPECT_EQ(d.lfo(0).re, 1.0);
    EXPECT_EQ(d.lfo(0).im, 0.0);
}

// Reversals happen only on the quarter-second grid; a new modulation amount turns both LFOs
// forward again.
TEST(Diffuser, LfoReversalsFallOnTheQuarterSecondGridAndModulationTurnsThemForward)
{
    const float rate = 44100.0f;
    auto d = make(true, 0.5f, 0.5f, 0.5f, rate);
    const std::int32_t interval = static_cast<std::int32_t>(0.25f * rate);
    double previous[2] = {d->lfo(0).sin, d->lfo(1).sin};
    int reversals = 0;
    const float zero = 0.0f;
    for (std::int32_t n = 1; n <= interval * 40; ++n) {
        const float* in[2] = {&zero, &zero};
        float l, r;
        float* o[2] = {&l, &r};
        d->processAudio(in, o, 1, nullptr, 0);
        for (int i = 0; i < 2; ++i) {
            if (d->lfo(i).sin != previous[i]) {
                EXPECT_EQ(d->lfo(i).sin, -previous[i]);
                EXPECT_EQ(n % interval, 0) << n;
                ++reversals;
            }
            previous[i] = d->lfo(i).sin;
        }
    }
    EXPECT_GT(reversals, 10);
    EXPECT_LT(reversals, 70);
    d->setParameter(Diffuser::kModulation, 0.5f);
    EXPECT_GT(d->lfo(0).sin, 0.0);
    EXPECT_GT(d->lfo(1).sin, 0.0);
}

TEST(Diffuser, EachDiffuserDrawsItsOwnSeedFromTheLibraryCounter)
{
    ov::random::detail::seed_factory<unsigned int>::setSeed(41u);
    Diffuser a, b;
    EXPECT_EQ(a.seed(), 42u * 0x9E353F7Cu);
    EXPECT_EQ(b.seed(), 43u * 0x9E353F7Cu);
    // The same counter gives the same reversals.
    ov::random::detail::seed_factory<unsigned int>::setSeed(41u);
    Diffuser c;
    EXPECT_EQ(c.seed(), a.seed());
    EXPECT_EQ(alignof(Diffuser), 64u);
}

// 60 s of full-scale noise with full diffusion and modulation stay finite and bounded in both
// chains; the silence after it never runs through subnormal values.
TEST(Diffuser, LongNoiseStaysFiniteAndSilenceAfterItHasNoSubnormals)
{
    for (const bool nested : {false, true}) {
        auto d = make(nested, 1.0f, 1.0f, 1.0f);
        const std::vector<float> chunkL = noise(48000, 21u, 1.0f), chunkR = noise(48000, 22u, 1.0f);
        float peak = 0.0f;
        for (int second = 0; second < 60; ++second) {
            const Stereo out = run(*d, chunkL, chunkR);
            for (std::size_t n = 0; n < out.left.size(); ++n) {
                ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << second;
                peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
            }
        }
        EXPECT_LT(peak, 8.0f);
        const std::vector<float> silence(48000, 0.0f);
        for (int second = 0; second < 30; ++second) {
            const Stereo out = run(*d, silence, silence);
            for (std::size_t n = 0; n < out.left.size(); ++n) {
                ASSERT_NE(std::fpclassify(out.left[n]), FP_SUBNORMAL) << nested << " " << second;
                ASSERT_NE(std::fpclassify(out.right[n]), FP_SUBNORMAL) << nested << " " << second;
            }
        }
    }
}

} // namespace
