/*
 * Checks three ladder filters by running test signals through a rig of source and destination
 * buffers and comparing the result with formulas worked out independently. The legacy tests derive
 * gains from a linearised model and compare scalar with vector output sample by sample. They also
 * cover the hold on loud stages, long runs at full resonance, and the design, display and typed
 * cutoff laws. The later tests drive the engine-facing filters through their generic setters and
 * take expected values from the shared ladder reference tables. State carries over between blocks
 * inside a rig, so tests that need a clean start build a new one.
 */
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterLadder_legacy.h"
#include "Engine/Filter/BFilterSimpleLP.h"

#include "Engine/Voice/BProcessData.h"
#include "FilterTestSupport.h"
#include "LadderReference.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

using tessora::test::FilterRig;
using tessora::test::measureSineGain;
using tessora::test::quiet;
using namespace tessora::test::ladder;

namespace {

// The legacy ladder, linearised: at twice the rate each stage is g (1 + 0.3 z^-1) / (1 - (1 - A) z^-1)
// with g = A / 1.3, the loop feeds back R times the stage-4 output one half-step late, and the output
// is the stage-4 state (0.3 g e4 + (1 - A) y4). The input is upsampled by linear interpolation and the
// output taken at every second half-step, so the image at theta + pi folds back onto the frequency.
double legacyLinearGain(double A, double R, double hz, double fs)
{
    // Dividing by 1.3 gives each stage unity gain at DC: the numerator sums to 1.3 g = A, and the
    // denominator at z = 1 is also A.
    const double g = A / 1.3;
    auto loop = [&](double theta) {
        const std::complex<double> zi = std::polar(1.0, -theta);
        const std::complex<double> h = g * (1.0 + 0.3 * zi) / (1.0 - (1.0 - A) * zi);
        const std::complex<double> h3 = h * h * h;
        // h3 is the gain from the loop input to the stage-4 input, and h3 times h the gain to its
        // output, so this combines both terms of the stage-4 state. At DC with R = 0 it comes to
        // 0.3 g + 1 - 1.3 g = 1 - g, slightly less than one: A = 0.5 gives g = 0.385 and a gain of
        // 0.615.
        const std::complex<double> out = h3 * (0.3 * g + (1.0 - A) * h);
        return out / (1.0 + R * zi * h3 * h);
    };
    const double theta = kPi * hz / fs; // the frequency at the doubled rate
    // Linear interpolation to twice the rate has the response 1 + cos(theta), and its image half a
    // turn away sees 1 - cos(theta). At DC these are 2 and 0, so the 0.5 below restores a gain of
    // one and the image vanishes; towards the top of the band the image counts more and more.
    const double l0 = 1.0 + std::cos(theta), l1 = 1.0 - std::cos(theta);
    return std::abs(0.5 * (l0 * loop(theta) + l1 * loop(theta + kPi)));
}

} // namespace

// The model holds only while the loop is linear, so the sine must stay far below the level of 50
// at which stage outputs are held.
TEST(BFilterLadderLegacy, SineResponseMatchesTheLinearisedLadder)
{
    struct Case {
        float cutoff, q, fs;
    };
    const Case cases[] = {{0.3f, 0.0f, 44100.0f}, {0.6f, 0.0f, 44100.0f}, {0.6f, 0.5f, 44100.0f},
                          {0.9f, 0.7f, 44100.0f}, {1.0f, 0.3f, 48000.0f}, {0.5f, 0.9f, 96000.0f}};
    for (const auto& c : cases) {
        FilterRig<BFilterLadder_legacy> rig(1, c.fs);
        rig.filter.SetCutoffUnity(c.cutoff);
        rig.filter.SetQUnity(c.q);
        const double f = pitchHz(100.0 * c.cutoff + 20.0);
        // The halving accounts for the doubled internal rate, and the clamp limits A to 0.785. The
        // clamp engages when f passes about a quarter of the sample rate: near 11 kHz at 44.1 kHz,
        // but already near 5.5 kHz at 22.05 kHz.
        const double A = 0.5 * std::min(f * 6.283 / c.fs, 1.57);
        for (double hz : {f / 8.0, f / 2.0, f, 2.0 * f}) {
            if (hz > 0.45 * c.fs)
                continue;
            const double expected = legacyLinearGain(A, 4.0 * c.q, hz, c.fs);
            const double measured = measureSineGain(quiet(rig, 512), c.fs, hz, 0.5);
            // The tolerance is 0.3 percent of the expected gain plus a small absolute floor, which
            // keeps the bound usable where four poles have pushed the gain close to zero.
            EXPECT_NEAR(measured, expected, 3e-3 * expected + 1e-6)
                << "cutoff " << c.cutoff << " q " << c.q << " fs " << c.fs << " at " << hz;
        }
    }
}

TEST(BFilterLadderLegacy, DesignClampsThePitchAndSkipsUnchangedValues)
{
    FilterRig<BFilterLadder_legacy> rig(1, 44100.0f);
    auto& f = rig.filter;
    struct Row {
        float cutoff, q;
        double pitch, r;
    };
    // Both controls are clamped to 0..1 before they are mapped: pitch is 20 + 100 times the cutoff
    // and R is 4 times q. Cutoff 0.5 gives pitch 70, while 1.7 is treated as 1 and gives 120; q =
    // 3 likewise gives R = 4.
    const Row rows[] = {{-0.3f, -1.0f, 20.0, 0.0}, {0.0f, 0.25f, 20.0, 1.0}, {0.5f, 0.5f, 70.0, 2.0},
                        {1.0f, 1.0f, 120.0, 4.0},  {1.7f, 3.0f, 120.0, 4.0}};
    for (const auto& row : rows) {
        f.SetFilterInt(row.cutoff, row.q);
        EXPECT_NEAR(f.GetCutoffFreq(), pitchHz(row.pitch), 1e-3 * pitchHz(row.pitch)) << row.cutoff;
        EXPECT_FLOAT_EQ(f.GetCoefR(), static_cast<float>(row.r)) << row.q;
    }
    f.SetFilterInt(0.5f, 0.5f);
    const float a = f.GetCoefA(), hz = f.GetCutoffFreq();
    // Within 1e-6 of the last design: nothing is recomputed.
    f.SetFilterInt(0.5f + 5e-7f, 0.5f - 5e-7f);
    // Exact equality is what proves the skip. A cutoff shift of 5e-7 moves the pitch by 5e-5,
    // which would change A by a few parts in a million, and a float can resolve that.
    EXPECT_EQ(f.GetCoefA(), a);
    // Here the cutoff alone moves and q stays within the tolerance; the next design moves q alone.
    // Together they show that either value can trigger a design by itself.
    f.SetFilterInt(0.9f, 0.5f + 5e-7f);
    EXPECT_GT(f.GetCutoffFreq(), hz);
    // One value moved is enough for a new design.
    f.SetFilterInt(0.9f, 0.2f);
    EXPECT_FLOAT_EQ(f.GetCoefR(), 0.8f);
    // Reset forgets the last design.
    f.Reset();
    // These are the same values as in the last design. If Reset cleared the coefficients but kept
    // the remembered values, this call would be skipped and R would not come back to 4 * 0.2 =
    // 0.8.
    f.SetFilterInt(0.9f, 0.2f);
    EXPECT_FLOAT_EQ(f.GetCoefR(), 0.8f);
}

// Stage outputs beyond 50 are held at 25, so inputs past that point all give the same output.
TEST(BFilterLadderLegacy, StageOutputsBeyondFiftyAreHeldAtTwentyFive)
{
    // q = 0 leaves the feedback out, and q = 1 applies the full R = 4, so the hold is tested with
    // the loop open and closed.
    for (float q : {0.0f, 1.0f}) {
        for (float level : {1e3f, -1e3f}) {
            std::vector<float> outs[2];
            for (int k = 0; k < 2; ++k) {
                FilterRig<BFilterLadder_legacy> rig(1, 44100.0f);
                rig.filter.SetCutoffUnity(0.7f);
                rig.filter.SetQUnity(q);
                std::fill(rig.src[0].begin(), rig.src[0].begin() + 256, k == 0 ? level : 100.0f * level);
                // The same source block is run 20 times with state carried over, and only the last
                // block is kept, so the start-up transient is not part of the comparison.
                for (int b = 0; b < 20; ++b)
                    rig.run(256);
                outs[k].assign(rig.dst[0].begin(), rig.dst[0].begin() + 256);
                // Stage outputs up to 50 pass unheld, so the bound sits a little above that level
                // and not at 25.
                EXPECT_TRUE(tessora::test::allFiniteWithin(outs[k].data(), 256, 60.0f));
            }
            EXPECT_EQ(outs[0], outs[1]) << "q " << q << " level " << level;
            // Without this check, two silent outputs would also compare equal.
            EXPECT_GT(std::fabs(outs[0][255]), 5.0f);
        }
    }
}

// Runs of 32 frames and more take the four-lane path; it gives the scalar path's samples.
TEST(BFilterLadderLegacy, VectorPathEqualsScalarPath)
{
    // Six channels make one full group of four lanes and two left over, so both the packed lanes
    // and the remainder are compared.
    constexpr int kChannels = 6;
    FilterRig<BFilterLadder_legacy> sca(kChannels, 44100.0f), vec(kChannels, 44100.0f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-80.0f, 80.0f);
    for (auto* rig : {&sca, &vec}) {
        rig->filter.SetFilterInt(0.8f, 0.9f);
        rig->filter.SetBlockSize(200);
    }
    for (int block = 0; block < 12; ++block) {
        for (int c = 0; c < kChannels; ++c) {
            for (int i = 0; i < 200; ++i) {
                // Loud enough that the hold engages on some channels.
                const float v = dist(rng) * static_cast<float>(c + 1) / kChannels;
                sca.src[c][i] = vec.src[c][i] = v;
                // The destination starts with known, non-zero content, identical in both rigs,
                // because the adding blocks build on what is already there.
                sca.dst[c][i] = vec.dst[c][i] = 0.25f * v;
            }
        }
        // Blocks 0, 3, 6 and 9 add to the destination and the others overwrite it. Filter state
        // runs on through both modes, so a difference in state left by one block can show up in a
        // later one.
        const bool write = block % 3 != 0;
        // The kernels are called directly, not through the rig's run. The range starts at frame 3,
        // which is not a multiple of four, and is well over 32 frames long.
        sca.filter.ProcessInt_sca(*sca.data, 3, 197, write);
        vec.filter.ProcessInt_SSE(*vec.data, 3, 197, write);
        // Whole buffers are compared exactly, so a write outside the requested range on one path
        // only would fail too.
        for (int c = 0; c < kChannels; ++c)
            ASSERT_EQ(vec.dst[c], sca.dst[c]) << "block " << block << " channel " << c;
    }
}

TEST(BFilterLadderLegacy, AddsWhenNotWriting)
{
    FilterRig<BFilterLadder_legacy> a(2, 44100.0f), b(2, 44100.0f);
    for (auto* rig : {&a, &b}) {
        rig->filter.SetCutoffUnity(0.5f);
        rig->filter.SetQUnity(0.4f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 300; ++i)
                rig->src[c][i] = std::sin(0.01f * i * (c + 1));
    }
    // The 0.5 offset tells adding from overwriting: a path that replaced the destination would be
    // off by 0.5 on each sample.
    for (int c = 0; c < 2; ++c)
        std::fill(b.dst[c].begin(), b.dst[c].end(), 0.5f);
    a.run(300, true);
    b.run(300, false);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 300; ++i)
            ASSERT_FLOAT_EQ(b.dst[c][i], a.dst[c][i] + 0.5f) << c << " " << i;
}

// The display shows the power 1 / |(1 + jx)^4 + R|^2 with x = 2 pi F / (fs A) from 10 Hz to 20 kHz;
// at full resonance it stays finite.
TEST(BFilterLadderLegacy, MagnitudeResponseIsTheFourPolePower)
{
    for (float q : {0.0f, 0.5f, 1.0f}) {
        FilterRig<BFilterLadder_legacy> rig(1, 48000.0f);
        rig.filter.SetFilterInt(0.6f, q);
        constexpr int kCount = 200;
        double values[kCount];
        rig.filter.GetMagnitudeResponse(values, kCount);
        const double A = rig.filter.GetCoefA();
        for (int i = 0; i < kCount; ++i) {
            // The exponent is log2(2000), the span from 10 Hz to 20 kHz. Dividing i by kCount and
            // not kCount - 1 leaves the last point one step short, at about 19.25 kHz.
            const double hz = 10.0 * std::pow(2.0, 10.965784 * i / kCount);
            const double x = 6.283 / 48000.0 * hz / A;
            const std::complex<double> p = std::pow(std::complex<double>(1.0, x), 4) + 4.0 * q;
            const double expected = 1.0 / std::norm(p);
            ASSERT_TRUE(std::isfinite(values[i]));
            // At q = 1 the denominator vanishes where x = 1, since (1 + j)^4 = -4 cancels R = 4.
            // The expected power is therefore capped at FLT_MAX. At low frequencies with q = 0.5
            // it is simply 1 / 3^2 = 0.11.
            ASSERT_NEAR(values[i], std::min(expected, static_cast<double>(FLT_MAX)), 1e-4 * expected + 1e-300)
                << "q " << q << " at " << hz;
        }
    }
    // Before any design the coefficient is 0; the response is that of a cutoff near 0 Hz.
    BFilterLadder_legacy fresh;
    fresh.Initialize(44100.0f);
    double v[8];
    fresh.GetMagnitudeResponse(v, 8);
    for (double x : v)
        EXPECT_TRUE(std::isfinite(x) && x < 1e-6) << x;
}

TEST(BFilterLadderLegacy, TypedCutoffIsThePitchLessTwentyOverAHundred)
{
    BFilterLadder_legacy f;
    f.Initialize(44100.0f);
    // 440 Hz is pitch 69, and (69 - 20) / 100 = 0.49. The next line inverts pitch 95 to 0.75 in
    // the same way.
    EXPECT_NEAR(f.GetCuttofDisplay2UnityInt(440.0f), 0.49f, 1e-5f);
    EXPECT_NEAR(f.GetCuttofDisplay2UnityInt(static_cast<float>(pitchHz(95.0))), 0.75f, 1e-5f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(20000.0f), 1.0f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(5.0f), 0.0f);
    // Zero, negative and NaN input have no finite logarithm, so a bare pitch formula would yield
    // an infinity or NaN; the result for all three is 0.
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(0.0f), 0.0f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(-10.0f), 0.0f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(NAN), 0.0f);
}

TEST(BFilterLadderLegacy, SignalFollowsTheOutput)
{
    FilterRig<BFilterLadder_legacy> rig(2, 44100.0f);
    rig.filter.SetCutoffUnity(0.6f);
    rig.filter.SetQUnity(0.5f);
    // The impulse goes into the second channel only, so a signal check that looked at the first
    // channel alone would miss it.
    rig.src[1][10] = 1.0f;
    rig.run(256);
    EXPECT_TRUE(rig.filter.GetHasSignal());
    rig.src[1][10] = 0.0f;
    // The flag follows the output and not the input, so it may stay set while the impulse response
    // rings out. 200 blocks of 256 frames give it over a second to decay.
    for (int b = 0; b < 200; ++b)
        rig.run(256);
    EXPECT_FALSE(rig.filter.GetHasSignal());
}

// At full resonance and either end of the cutoff range a loud square or loud noise runs for 10 s
// without blowing up, modulated or not.
TEST(BFilterLadderLegacy, MaxResonanceStaysBoundedOverALongLoudRun)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-30.0f, 30.0f);
    struct Case {
        float fs, cutoff;
        bool noise;
    };
    // At 22.05 kHz the top cutoff is past the coefficient's clamp.
    const Case cases[] = {{44100.0f, 0.0f, false}, {44100.0f, 0.0f, true}, {44100.0f, 1.0f, false},
                          {44100.0f, 1.0f, true},  {22050.0f, 1.0f, false}, {22050.0f, 1.0f, true}};
    for (const auto& c : cases) {
        FilterRig<BFilterLadder_legacy> rig(2, c.fs);
        rig.filter.SetCutoffUnity(c.cutoff);
        rig.filter.SetQUnity(1.0f);
        const int block = 512;
        for (int b = 0; b < static_cast<int>(c.fs) * 10 / block; ++b) {
            // The square flips every 40 frames, and counting from b * block keeps its phase
            // continuous across blocks, as 512 is not a multiple of 40.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    rig.src[ch][i] = c.noise ? dist(rng) : (((b * block + i) / 40) % 2 ? 10.0f : -10.0f);
            {
                // The inner braces end the scope before the assertions, so only the filter's own
                // processing runs inside it.
                platform::RealtimeScope realtime;
                rig.run(block);
            }
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE(tessora::test::allFiniteWithin(rig.dst[ch].data(), block, 100.0f))
                    << "fs " << c.fs << " cutoff " << c.cutoff << " noise " << c.noise << " block " << b;
        }
    }
}

TEST(BFilterLadder, SubTypesSelectTheCoreTypes)
{
    struct Row {
        unsigned subType;
        int coreType;
    };
    // Subtypes 22 to 33 map to core types 0 to 11 by subtracting 22; values on either side of that
    // range fall back to 0.
    const Row rows[] = {{22, 0}, {25, 3}, {26, 4}, {30, 8}, {33, 11}, {21, 0}, {34, 0}, {0, 0}, {500, 0}};
    for (const auto& row : rows) {
        BFilterLadder f;
        // Selecting 29 first puts the core on a type other than 0, so a result of 0 must come from
        // the second call and not from the initial state.
        f.setTypeFromTessoraEnum(29);
        f.setTypeFromTessoraEnum(row.subType);
        EXPECT_EQ(f.GetCore().getFilterType(), row.coreType) << row.subType;
    }
    // The simple low-pass keeps its type whatever it is told.
    BFilterSimpleLP lp;
    lp.GetCore().setFilterType(3);
    lp.setTypeFromTessoraEnum(25);
    EXPECT_EQ(lp.GetCore().getFilterType(), 3);
}

// Through the engine filter: the generic controls, the input gain and the high-quality switch reach
// the core; at r = 0 the result is the four one-pole cascade of the chosen type.
TEST(BFilterLadder, SineResponseAtZeroResonance)
{
    struct Case {
        unsigned subType;
        float cutoff, gain;
        bool hq;
    };
    const Case cases[] = {{22, 0.5f, 0.0f, false}, {23, 0.5f, 0.5f, false}, {24, 0.6f, 0.0f, false},
                          {25, 0.4f, 1.0f, false}, {25, 0.6f, 0.0f, true},  {29, 0.6f, 0.25f, true}};
    const double fs = 48000.0;
    for (const auto& c : cases) {
        FilterRig<BFilterLadder> rig(2, static_cast<float>(fs));
        rig.filter.setTypeFromTessoraEnum(c.subType);
        rig.filter.setFilter(c.cutoff, 0.0f);
        rig.filter.setInputGain(c.gain);
        rig.filter.setHiQMode(c.hq);
        rig.filter.SetHasSignal(true);
        const auto& row = kTypes[c.subType - 22];
        // The gain control spans 12 dB: 0.25 is 3 dB, a factor of 1.41, and 1.0 is 12 dB, a factor
        // of 3.98.
        const double scale = 2.0 * row.levels[0] * std::pow(10.0, 12.0 * c.gain / 20.0);
        for (double hz : {100.0, 700.0, 2500.0, 9000.0}) {
            // High quality runs the core at twice the rate, so the reference is evaluated at 2 *
            // fs while the sine is still measured at fs.
            const double expected = ladderAtZeroResonance(row, ladderCutoffHz(c.cutoff), c.hq ? 2 * fs : fs, hz, scale);
            // The tolerance is 1 percent but never tighter than 0.0005, because gains deep in the
            // stopband are too small for a purely relative bound.
            EXPECT_NEAR(measureSineGain(quiet(rig, 256), fs, hz), expected, 0.01 * std::max(expected, 0.05))
                << row.name << " hq " << c.hq << " at " << hz;
        }
    }
}

// A modulation buffer on the cutoff overrides the set cutoff for the block.
TEST(BFilterLadder, ModulatedCutoffReachesTheCore)
{
    FilterRig<BFilterLadder> rig(1, 44100.0f);
    rig.filter.setTypeFromTessoraEnum(25);
    rig.filter.setFilter(0.2f, 0.0f);
    rig.filter.SetHasSignal(true);
    // One modulation value stands for 32 frames, so this length covers the largest block.
    std::vector<float> mod(EngineConfig::kMaxBlockFrames / 32, 0.8f);
    rig.filter.setModDataCutoff(mod.data(), true);
    for (double hz : {500.0, 5000.0}) {
        const double expected = ladderAtZeroResonance(kTypes[3], ladderCutoffHz(0.8), 44100.0, hz, 1.02);
        EXPECT_NEAR(measureSineGain(quiet(rig, 512), 44100.0, hz), expected, 0.002 * expected) << hz;
    }
    // Modulation replaces the cutoff only in processing; the stored setting must still read 0.2
    // once the blocks have run.
    EXPECT_FLOAT_EQ(rig.filter.GetCurCutoffUnity(), 0.2f);
}

// Sixteen channels at high quality: each channel is filtered with its own converter history, as if
// it ran alone.
TEST(BFilterLadder, SixteenChannelsAreIndependentAtHighQuality)
{
    constexpr int kChannels = 16, kBlock = 200, kBlocks = 10;
    FilterRig<BFilterLadder> multi(kChannels, 44100.0f);
    auto setUp = [](BFilterLadder& f) {
        f.setTypeFromTessoraEnum(25);
        f.setFilter(0.6f, 0.7f);
        f.setHiQMode(true);
        f.SetHasSignal(true);
    };
    setUp(multi.filter);
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(kBlock * kBlocks));
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    // Each channel gets its own noise at its own level, from 1/16 up to full scale, so leakage or
    // swapped histories between channels would change the samples.
    for (int c = 0; c < kChannels; ++c)
        for (auto& v : in[c])
            v = dist(rng) * static_cast<float>(c + 1) / kChannels;
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kBlock * kBlocks));
    for (int b = 0; b < kBlocks; ++b) {
        for (int c = 0; c < kChannels; ++c)
            std::copy_n(in[c].begin() + b * kBlock, kBlock, multi.src[c].begin());
        {
            platform::RealtimeScope realtime;
            multi.run(kBlock);
        }
        for (int c = 0; c < kChannels; ++c)
            std::copy_n(multi.dst[c].begin(), kBlock, out[c].begin() + b * kBlock);
    }
    // First, middle and last channels are replayed alone with the same settings and block
    // boundaries. The comparison is exact, so processing in a group may not even change rounding.
    for (int c : {0, 5, 15}) {
        FilterRig<BFilterLadder> mono(1, 44100.0f);
        setUp(mono.filter);
        for (int b = 0; b < kBlocks; ++b) {
            std::copy_n(in[c].begin() + b * kBlock, kBlock, mono.src[0].begin());
            mono.run(kBlock);
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ(mono.dst[0][i], out[c][b * kBlock + i]) << "channel " << c << " frame " << b * kBlock + i;
        }
    }
}

TEST(BFilterLadder, MagnitudeResponseIsTheCoresDisplay)
{
    BFilterLadder f;
    f.Initialize(44100.0f);
    f.setTypeFromTessoraEnum(31);
    f.setFilter(0.45f, 0.6f);
    f.setInputGain(0.5f);
    constexpr int kCount = 48;
    double values[kCount];
    f.GetMagnitudeResponse(values, kCount);
    // Resonance follows r = 1 - (1 - q)^2, so q = 0.6 gives 1 - 0.16 = 0.84.
    const double r = 1.0 - 0.4 * 0.4;
    for (int i = 0; i < kCount; ++i) {
        const double hz = std::pow(2.0, 4.4285 + 10.0 * i / kCount);
        // Subtype 31 is table row 31 - 22 = 9, and an input gain of 0.5 appears in the display as
        // 6 dB, a factor of about 2.
        const double expected = displayResponse(kTypes[9], ladderCutoffHz(0.45), r, std::pow(10.0, 6.0 / 20.0), hz);
        ASSERT_NEAR(values[i], expected, 1e-3 * expected) << hz;
    }
}

TEST(BFilterSimpleLP, ExtendedRangeLowPass)
{
    FilterRig<BFilterSimpleLP> rig(2, 44100.0f);
    rig.filter.setFilter(0.3f, 0.0f);
    rig.filter.SetHasSignal(true);
    // This filter maps its cutoff control by the extended law, so the reference needs extCutoffHz
    // where the engine ladder tests use ladderCutoffHz.
    const double fc = extCutoffHz(0.3);
    for (double hz : {20.0, fc, 4.0 * fc, 3000.0}) {
        const double expected = ladderAtZeroResonance(kTypes[0], fc, 44100.0, hz, 2.0 * 0.49);
        EXPECT_NEAR(measureSineGain(quiet(rig, 512), 44100.0, hz, 0.5), expected, 0.003 * expected) << hz;
    }
    // The typed cutoff uses the extended law.
    EXPECT_NEAR(rig.filter.GetCuttofDisplay2UnityInt(static_cast<float>(fc)), 0.3f, 1e-4f);

    // The display: the two-argument form writes, the three-argument form with false multiplies.
    rig.filter.setFilter(0.5f, 0.4f);
    constexpr int kCount = 40;
    double alone[kCount], series[kCount];
    rig.filter.GetMagnitudeResponse(alone, kCount);
    // Starting from 0.25 separates the possible behaviours: multiplying gives 0.25 * alone,
    // overwriting would give alone, and adding would give alone + 0.25.
    std::fill(std::begin(series), std::end(series), 0.25);
    rig.filter.GetMagnitudeResponse(series, kCount, false);
    const double r = 1.0 - 0.6 * 0.6;
    for (int i = 0; i < kCount; ++i) {
        const double hz = std::pow(2.0, 4.4285 + 10.0 * i / kCount);
        const double expected = displayResponse(kTypes[0], extCutoffHz(0.5), r, 1.0, hz);
        ASSERT_NEAR(alone[i], expected, 1e-3 * expected) << hz;
        ASSERT_DOUBLE_EQ(series[i], 0.25 * alone[i]) << hz;
    }
}
