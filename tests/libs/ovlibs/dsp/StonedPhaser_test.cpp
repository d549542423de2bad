#include "dsp/StonedPhaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using OV::DSP::StonedPhaser;
constexpr int kPeriod = 32;

struct Params {
    float colour = 1.0f, sync = 0.0f, polarity = 0.0f, feedback = 0.5f, rate = 0.5f, rangeLow = 0.5f,
          rangeHigh = 0.5f, stereo = 0.5f, mix = 1.0f, stages = 0.3f;
};

// Brought up as an owner does: init, rate, reset, parameters while suspended, resume.
std::unique_ptr<StonedPhaser> makeCore(float rate, const Params& p)
{
    auto core = std::make_unique<StonedPhaser>();
    EXPECT_TRUE(core->onInit());
    EXPECT_TRUE(core->onSetSampleRate(rate, kPeriod));
    core->onReset();
    const float values[10] = {p.colour, p.sync,   p.polarity, p.feedback, p.rate,
                              p.rangeLow, p.rangeHigh, p.stereo, p.mix,   p.stages};
    for (unsigned i = 0; i < 10; ++i)
        core->setParameter(i, values[i]);
    core->onResume();
    return core;
}

struct Runner {
    explicit Runner(StonedPhaser& c) : core(c) {}
    StonedPhaser& core;
    std::vector<float> outL, outR;

    void run(const std::vector<float>& inL, const std::vector<float>& inR)
    {
        outL.assign(inL.size(), 0.0f);
        outR.assign(inL.size(), 0.0f);
        for (std::size_t pos = 0; pos < inL.size(); pos += kPeriod) {
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(kPeriod, inL.size() - pos));
            core.processControlRate();
            const float* in[2] = {inL.data() + pos, inR.data() + pos};
            float* out[2] = {outL.data() + pos, outR.data() + pos};
            core.processAudio(in, out, n, nullptr, 0);
        }
    }
    void runSilence(std::size_t frames)
    {
        const std::vector<float> z(frames, 0.0f);
        run(z, z);
    }
};

std::vector<float> noise(std::size_t n, std::uint32_t seed, float amplitude)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<std::int32_t>(seed)) * (amplitude / 2147483648.0f);
    }
    return v;
}

std::vector<float> sine(std::size_t n, float hz, float rate, float amplitude)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return v;
}

double rms(const std::vector<float>& v, std::size_t from)
{
    double s = 0.0;
    for (std::size_t i = from; i < v.size(); ++i)
        s += static_cast<double>(v[i]) * v[i];
    return std::sqrt(s / static_cast<double>(v.size() - from));
}

// --- parameters -------------------------------------------------------------------------------

struct StageRow {
    float value;
    std::int32_t stages;
};

class PhaserStageDecoding : public ::testing::TestWithParam<StageRow> {};

TEST_P(PhaserStageDecoding, ValueGivesSectionCount)
{
    Params p;
    p.stages = GetParam().value;
    auto core = makeCore(48000.0f, p);
    EXPECT_EQ(core->stageCount(), GetParam().stages);
    EXPECT_EQ(core->getParameter(StonedPhaser::kStages), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, PhaserStageDecoding,
                         ::testing::Values(StageRow{1.0f, 20}, StageRow{0.04f, 0}, StageRow{0.05f, 1},
                                           StageRow{0.5f, 10}, StageRow{0.999f, 19}, StageRow{0.0f, 0},
                                           StageRow{1.5f, 20}, StageRow{-0.2f, 0}));

struct FeedbackRow {
    float colour, polarity, feedback;
    float expected;
};

class PhaserFeedback : public ::testing::TestWithParam<FeedbackRow> {};

// Colour off disables the feedback; it never exceeds 0.85 either way.
TEST_P(PhaserFeedback, ColourPolarityAndAmountGiveTheFeedbackInUse)
{
    const FeedbackRow& row = GetParam();
    Params p;
    p.colour = row.colour;
    p.polarity = row.polarity;
    p.feedback = row.feedback;
    auto core = makeCore(48000.0f, p);
    EXPECT_EQ(core->feedbackAmount(), row.expected);
    EXPECT_EQ(core->getParameter(StonedPhaser::kColour), row.colour > 0.5f ? 1.0f : 0.0f);
    EXPECT_EQ(core->getParameter(StonedPhaser::kFeedback), row.feedback);
}

INSTANTIATE_TEST_SUITE_P(Values, PhaserFeedback,
                         ::testing::Values(FeedbackRow{1.0f, 0.0f, 0.5f, 0.5f}, FeedbackRow{1.0f, 1.0f, 0.3f, -0.3f},
                                           FeedbackRow{1.0f, 0.0f, 1.0f, 0.85f},
                                           FeedbackRow{1.0f, 1.0f, 1.0f, -0.85f},
                                           FeedbackRow{0.0f, 0.0f, 1.0f, 0.0f}, FeedbackRow{0.5f, 1.0f, 1.0f, 0.0f},
                                           FeedbackRow{0.6f, 0.5f, 0.2f, 0.2f}));

struct MixRow {
    float feedback, mix, expected;
};

class PhaserMix : public ::testing::TestWithParam<MixRow> {};

TEST_P(PhaserMix, MixRisesToTheFeedbackBaseAtHalfAndToOneAtFull)
{
    Params p;
    p.feedback = GetParam().feedback;
    p.mix = GetParam().mix;
    auto core = makeCore(48000.0f, p);
    EXPECT_FLOAT_EQ(core->smoother().current[StonedPhaser::kMixLevel], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, PhaserMix,
                         ::testing::Values(MixRow{0.0f, 0.0f, 0.0f}, MixRow{0.0f, 0.25f, 0.25f},
                                           MixRow{0.0f, 0.5f, 0.5f}, MixRow{0.0f, 1.0f, 1.0f},
                                           MixRow{0.85f, 0.25f, 0.4625f}, MixRow{-0.85f, 0.5f, 0.925f},
                                           MixRow{0.85f, 0.75f, 0.9625f}));

TEST(PhaserParameters, ReadBacksAndRefusedRates)
{
    Params p;
    p.rate = 0.5f;
    auto core = makeCore(48000.0f, p);
    EXPECT_NEAR(core->getParameter(StonedPhaser::kRate), 0.5f, 1e-6f);
    EXPECT_EQ(core->getParameter(11), 0.0f);
    Runner r(*core);
    r.runSilence(777);
    EXPECT_NEAR(core->getParameter(StonedPhaser::kLfoReadBack), std::fabs(core->lfo().phase), 1e-6);
    EXPECT_GT(core->getParameter(StonedPhaser::kLfoReadBack), 0.0f);
    core->onSuspend();
    EXPECT_EQ(core->getParameter(StonedPhaser::kLfoReadBack), 0.0f);
    EXPECT_FALSE(core->onSetSampleRate(-1.0f, kPeriod));
    EXPECT_FALSE(core->onSetSampleRate(48000.0f, 0));
}

// --- the sections -------------------------------------------------------------------------------

struct AllPassRow {
    const char* name;
    float rate;
    float stages;
};

class PhaserAllPass : public ::testing::TestWithParam<AllPassRow> {};

// Without feedback every section is an all-pass: the chain changes the phase of noise but not its
// level, compared with the same input through no sections at all.
TEST_P(PhaserAllPass, SectionsWithoutFeedbackKeepTheLevel)
{
    const AllPassRow& row = GetParam();
    Params p;
    p.colour = 0.0f;
    p.rate = 0.0f; // 0.1 Hz: nearly static over the measurement
    p.stages = row.stages;
    Params none = p;
    none.stages = 0.0f;
    const auto in = noise(static_cast<std::size_t>(row.rate / 2.0f), 21u, 0.5f);
    auto core = makeCore(row.rate, p);
    auto bare = makeCore(row.rate, none);
    ASSERT_GT(core->stageCount(), 0);
    Runner r(*core), b(*bare);
    r.run(in, in);
    b.run(in, in);
    const std::size_t skip = in.size() / 4;
    EXPECT_NEAR(rms(r.outL, skip) / rms(b.outL, skip), 1.0, 0.02) << row.name;
    double diff = 0.0;
    for (std::size_t i = skip; i < in.size(); ++i)
        diff = std::max(diff, static_cast<double>(std::fabs(r.outL[i] - b.outL[i])));
    EXPECT_GT(diff, 0.1) << row.name; // the phase did move
}

INSTANTIATE_TEST_SUITE_P(Rows, PhaserAllPass,
                         ::testing::Values(AllPassRow{"one48", 48000.0f, 0.05f}, AllPassRow{"six48", 48000.0f, 0.3f},
                                           AllPassRow{"twenty48", 48000.0f, 1.0f},
                                           AllPassRow{"twenty96", 96000.0f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhaserChain, NoSectionsPassTheWeightedHighPassedInput)
{
    // Colour off: feedback 0, input weight 1.5; the input filter is then a high-pass near 44 Hz.
    Params p;
    p.colour = 0.0f;
    p.stages = 0.04f;
    auto core = makeCore(48000.0f, p);
    ASSERT_EQ(core->stageCount(), 0);
    Runner r(*core);
    const auto s = sine(48000, 2000.0f, 48000.0f, 0.5f);
    r.run(s, s);
    float peak = 0.0f;
    for (std::size_t i = 24000; i < s.size(); ++i)
        peak = std::max(peak, std::fabs(r.outL[i]));
    EXPECT_NEAR(peak, 0.75f, 0.004f);
    const std::vector<float> dc(48000, 0.5f);
    r.run(dc, dc);
    EXPECT_LT(std::fabs(r.outL.back()), 1e-3f);
}

struct SweepRow {
    const char* name;
    float colour, rangeLow, rangeHigh;
    float lo, hi;
};

class PhaserSweep : public ::testing::TestWithParam<SweepRow> {};

// Over one LFO cycle the break frequency runs from the low to the high end of the range.
TEST_P(PhaserSweep, BreakFrequencySpansTheRange)
{
    const SweepRow& row = GetParam();
    Params p;
    p.colour = row.colour;
    p.rangeLow = row.rangeLow;
    p.rangeHigh = row.rangeHigh;
    p.rate = 1.0f; // 10 Hz
    const float rate = 48000.0f;
    auto core = makeCore(rate, p);
    Runner r(*core);
    float lo = 1e9f, hi = 0.0f;
    for (int i = 0; i < 4800 / kPeriod + 2; ++i) {
        r.runSilence(kPeriod);
        const float fc = core->sweepArgument(0) * rate / std::numbers::pi_v<float>;
        lo = std::min(lo, fc);
        hi = std::max(hi, fc);
    }
    // The exponential is a polynomial fit of 2^(5q), a few per cent off at the ends.
    EXPECT_NEAR(lo / row.lo, 1.0f, 0.08f) << row.name;
    EXPECT_NEAR(hi / row.hi, 1.0f, 0.08f) << row.name;
    EXPECT_NEAR(hi / lo, row.hi / row.lo, 0.03f * row.hi / row.lo) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, PhaserSweep,
                         ::testing::Values(SweepRow{"colourOn", 1.0f, 0.5f, 0.5f, 93.0f, 2960.0f},
                                           SweepRow{"colourOff", 0.0f, 0.5f, 0.5f, 307.0f, 8500.0f},
                                           SweepRow{"narrowed", 1.0f, 1.0f, 0.0f, 465.0f, 592.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhaserSweep, EqualEndsGiveAStaticFilterAtTheCentre)
{
    // Only outside 0..1 can the two range factors meet: lo = 93 x 5^(2a-1) = hi = 2960 x 5^(2b-1).
    Params p;
    p.rangeHigh = 0.0f;
    p.rangeLow = static_cast<float>(std::log(2960.0 / 93.0) / (2.0 * std::log(5.0)));
    auto core = makeCore(48000.0f, p);
    EXPECT_EQ(core->smoother().current[StonedPhaser::kSweepWidth], 0.0f);
    Runner r(*core);
    r.runSilence(kPeriod * 2);
    const float first = core->sweepArgument(0);
    for (int i = 0; i < 100; ++i) {
        r.runSilence(kPeriod);
        ASSERT_FLOAT_EQ(core->sweepArgument(0), first);
    }
    // The centre sqrt(lo x hi) = 2960 x 0.2, times the fit's value at q = 0, PB(0)^4 + 0.0042635705.
    EXPECT_NEAR(first * 48000.0f / std::numbers::pi_v<float> / 592.0f, 1.0530, 0.002);
}

TEST(PhaserStereo, HalfGivesOneSweepAndFullPutsTheChannelsHalfACycleApart)
{
    const float rate = 48000.0f;
    Params p;
    p.rate = 1.0f; // 10 Hz: a cycle of 4800 samples
    p.stereo = 0.5f;
    auto same = makeCore(rate, p);
    p.stereo = 1.0f;
    auto apart = makeCore(rate, p);
    Runner rs(*same), ra(*apart);
    std::vector<float> left, right;
    for (int i = 0; i < 300; ++i) {
        const auto in = noise(kPeriod, static_cast<std::uint32_t>(i + 1), 0.5f);
        rs.run(in, in);
        for (int k = 0; k < kPeriod; ++k)
            ASSERT_EQ(rs.outL[k], rs.outR[k]);
        ASSERT_EQ(same->sweepArgument(0), same->sweepArgument(1));
        ra.run(in, in);
        left.push_back(apart->sweepArgument(0));
        right.push_back(apart->sweepArgument(1));
    }
    // Sampled once per period: half a cycle is 75 periods.
    float worst = 0.0f;
    for (std::size_t i = 0; i + 75 < left.size(); ++i)
        worst = std::max(worst, std::fabs(right[i + 75] / left[i] - 1.0f));
    EXPECT_LT(worst, 0.01f);
}

// --- deferred changes ---------------------------------------------------------------------------

struct ChangeRow {
    const char* name;
    unsigned index;
    float value;
};

class PhaserDeferredChange : public ::testing::TestWithParam<ChangeRow> {};

// A running feedback or stage change fades the mix out, switches at its end and fades back in; a
// suspended core switches at once.
TEST_P(PhaserDeferredChange, RunningChangeWaitsBehindAFadeOfTheMix)
{
    const ChangeRow& row = GetParam();
    const float rate = 48000.0f;
    Params p;
    p.mix = 0.75f;
    auto core = makeCore(rate, p);
    Runner r(*core);
    r.runSilence(kPeriod * 4);
    const float mixBefore = core->smoother().current[StonedPhaser::kMixLevel];
    const std::int32_t stagesBefore = core->stageCount();
    const float feedbackBefore = core->feedbackAmount();
    core->setParameter(row.index, row.value);
    EXPECT_TRUE(core->isChangePending()) << row.name;
    EXPECT_EQ(core->stageCount(), stagesBefore);
    EXPECT_EQ(core->feedbackAmount(), feedbackBefore);

    const int smoothingPeriods = static_cast<int>(0.03f * rate / kPeriod + 0.5f);
    int switchedAt = -1;
    float minMix = 1.0f;
    for (int period = 0; period < 3 * smoothingPeriods; ++period) {
        r.runSilence(kPeriod);
        minMix = std::min(minMix, core->smoother().current[StonedPhaser::kMixLevel]);
        if (switchedAt < 0 && !core->isChangePending())
            switchedAt = period;
    }
    EXPECT_EQ(minMix, 0.0f) << row.name;
    EXPECT_NEAR(switchedAt, smoothingPeriods, 2) << row.name;
    EXPECT_TRUE(core->stageCount() != stagesBefore || core->feedbackAmount() != feedbackBefore) << row.name;
    EXPECT_GT(core->smoother().current[StonedPhaser::kMixLevel], 0.5f * mixBefore) << row.name;

    auto quiet = makeCore(rate, p);
    quiet->onSuspend();
    quiet->setParameter(row.index, row.value);
    EXPECT_FALSE(quiet->isChangePending()) << row.name;
    EXPECT_EQ(quiet->stageCount(), core->stageCount()) << row.name;
    EXPECT_EQ(quiet->feedbackAmount(), core->feedbackAmount()) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, PhaserDeferredChange,
                         ::testing::Values(ChangeRow{"feedback", StonedPhaser::kFeedback, 0.8f},
                                           ChangeRow{"polarity", StonedPhaser::kPolarity, 1.0f},
                                           ChangeRow{"colourOff", StonedPhaser::kColour, 0.0f},
                                           ChangeRow{"stages", StonedPhaser::kStages, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhaserDeferredChange, ChangeReversedWithinTheFadeEndsOnTheReversal)
{
    // The pending feedback used to keep the first change when the second one returned to the
    // value in use, and the fade then applied the abandoned value.
    Params p;
    p.feedback = 0.5f;
    auto core = makeCore(48000.0f, p);
    Runner r(*core);
    r.runSilence(kPeriod * 2);
    core->setParameter(StonedPhaser::kFeedback, 0.8f);
    r.runSilence(kPeriod * 5);
    core->setParameter(StonedPhaser::kFeedback, 0.5f);
    r.runSilence(kPeriod * 120);
    EXPECT_FALSE(core->isChangePending());
    EXPECT_EQ(core->feedbackAmount(), 0.5f);
}

TEST(PhaserDeferredChange, ResumeTakesAPendingChangeAtOnce)
{
    Params p;
    auto core = makeCore(48000.0f, p);
    Runner r(*core);
    r.runSilence(kPeriod * 2);
    core->setParameter(StonedPhaser::kStages, 1.0f);
    core->setParameter(StonedPhaser::kFeedback, 0.1f);
    r.runSilence(kPeriod * 3);
    core->onSuspend();
    core->onResume();
    EXPECT_FALSE(core->isChangePending());
    EXPECT_EQ(core->stageCount(), 20);
    EXPECT_EQ(core->feedbackAmount(), 0.1f);
    EXPECT_FLOAT_EQ(core->smoother().current[StonedPhaser::kMixLevel], 1.0f);
}

// --- call patterns ------------------------------------------------------------------------------

// The owners run the core one frame per call and in place; that must sound exactly like blocks
// into separate buffers, through a sweep change and a deferred stage change.
TEST(PhaserCalls, FrameByFrameInPlaceMatchesBlocks)
{
    for (const float stages : {0.0f, 0.15f, 0.5f, 1.0f}) {
        Params p;
        p.stages = stages;
        p.rate = 0.9f;
        p.stereo = 0.8f;
        auto block = makeCore(48000.0f, p);
        auto frame = makeCore(48000.0f, p);
        const auto inL = noise(9600, 41u, 0.5f);
        const auto inR = noise(9600, 42u, 0.5f);
        std::vector<float> outL(inL.size()), outR(inL.size());
        std::vector<float> ioL = inL, ioR = inR;
        for (std::size_t pos = 0; pos < inL.size(); pos += kPeriod) {
            if (pos == 3200) {
                for (auto* core : {block.get(), frame.get()}) {
                    core->setParameter(StonedPhaser::kRangeHigh, 0.9f);
                    core->setParameter(StonedPhaser::kStages, 0.3f);
                }
            }
            block->processControlRate();
            const float* in[2] = {inL.data() + pos, inR.data() + pos};
            float* out[2] = {outL.data() + pos, outR.data() + pos};
            block->processAudio(in, out, kPeriod, nullptr, 0);
            frame->processControlRate();
            for (std::size_t i = pos; i < pos + kPeriod; ++i) {
                float* io[2] = {ioL.data() + i, ioR.data() + i};
                frame->processAudio(io, io, 1, nullptr, 0);
            }
        }
        for (std::size_t i = 0; i < inL.size(); ++i) {
            ASSERT_EQ(ioL[i], outL[i]) << stages << " at " << i;
            ASSERT_EQ(ioR[i], outR[i]) << stages << " at " << i;
        }
    }
}

// --- robustness ---------------------------------------------------------------------------------

struct LongRow {
    const char* name;
    float rate;
    float polarity, stages;
};

class PhaserLongNoise : public ::testing::TestWithParam<LongRow> {};

// Sixty seconds of noise at the strongest feedback with the sweep and mix moved about: always
// finite and bounded; then the silent tail leaves no subnormal in the output.
TEST_P(PhaserLongNoise, StaysFiniteAndBoundedThenDecaysWithoutSubnormals)
{
    const LongRow& row = GetParam();
    Params p;
    p.feedback = 1.0f;
    p.polarity = row.polarity;
    p.stages = row.stages;
    p.rate = 1.0f;
    p.stereo = 1.0f;
    p.rangeLow = 0.0f;
    p.rangeHigh = 1.0f;
    auto core = makeCore(row.rate, p);
    Runner r(*core);
    const std::size_t chunk = static_cast<std::size_t>(row.rate / 10.0f);
    std::uint32_t seed = 17u;
    float peak = 0.0f;
    for (int c = 0; c < 600; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const float v = static_cast<float>(seed >> 8) / 16777216.0f;
        switch (c % 4) {
        case 0: core->setParameter(StonedPhaser::kRate, v); break;
        case 1: core->setParameter(StonedPhaser::kRangeLow, v); break;
        case 2: core->setParameter(StonedPhaser::kRangeHigh, v); break;
        default: core->setParameter(StonedPhaser::kMix, v); break;
        }
        const auto inL = noise(chunk, seed, 1.0f);
        const auto inR = noise(chunk, seed ^ 0x3333u, 1.0f);
        r.run(inL, inR);
        for (std::size_t i = 0; i < chunk; ++i) {
            ASSERT_TRUE(std::isfinite(r.outL[i]) && std::isfinite(r.outR[i])) << row.name << " chunk " << c;
            peak = std::max({peak, std::fabs(r.outL[i]), std::fabs(r.outR[i])});
        }
    }
    // Twenty sections swept fast with feedback run away; the chain restarts before 1000.
    EXPECT_LE(peak, 1001.0f) << row.name;
    for (int c = 0; c < 50; ++c) {
        r.runSilence(chunk);
        for (std::size_t i = 0; i < chunk; ++i) {
            ASSERT_NE(std::fpclassify(r.outL[i]), FP_SUBNORMAL) << row.name << " tail chunk " << c;
            ASSERT_NE(std::fpclassify(r.outR[i]), FP_SUBNORMAL) << row.name << " tail chunk " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PhaserLongNoise,
                         ::testing::Values(LongRow{"positive20at48", 48000.0f, 0.0f, 1.0f},
                                           LongRow{"negative20at48", 48000.0f, 1.0f, 1.0f},
                                           LongRow{"positive1at96", 96000.0f, 0.0f, 0.05f},
                                           LongRow{"negative0at96", 96000.0f, 1.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
