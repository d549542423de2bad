#include "Engine/Filter/IDSPCore/FilterLadder.h"

#include "../FilterTestSupport.h"
#include "../LadderReference.h"
#include "CoreDriver.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using OV::TESSORAFX::FilterLadder;
using OV::TESSORAFX::FilterLadderCore;
using OV::TESSORAFX::FilterLadderExtRange;
using tessora::test::measureSineGain;
using namespace tessora::test::ladder;

namespace {

// Drives a core the way the engine's filter wrapper does: one control step before every 32 frames,
// audio in chunks that never cross a control step.
template <typename Core>
struct Driver {
    explicit Driver(float fs = 44100.0f, unsigned channels = 1) : channels(channels)
    {
        core.onInit();
        core.setNumInputChannels(channels);
        core.setNumOutputChannels(channels);
        core.onSetSampleRate(fs, 32);
        core.onReset();
        core.onResume();
    }
    // Channel c of `in` and `out` holds frames samples at in[c].
    void run(const std::vector<const float*>& in, const std::vector<float*>& out, int frames)
    {
        platform::RealtimeScope realtime;
        clock.run(core, in.data(), out.data(), frames, channels);
    }
    // Mono: every channel gets the input, channel 0 is the output. Scaled so that the soft clip of
    // the ladder input stays out of the way of linear measurements.
    std::function<void(const float*, float*, int)> processor(float amplitude = 0.001f)
    {
        return [this, amplitude](const float* in, float* out, int frames) {
            std::vector<std::vector<float>> src(channels, std::vector<float>(frames)), dst = src;
            for (auto& ch : src)
                for (int i = 0; i < frames; ++i)
                    ch[i] = in[i] * amplitude;
            std::vector<const float*> ip;
            std::vector<float*> op;
            for (unsigned c = 0; c < channels; ++c) {
                ip.push_back(src[c].data());
                op.push_back(dst[c].data());
            }
            run(ip, op, frames);
            for (int i = 0; i < frames; ++i)
                out[i] = dst[0][i] / amplitude;
        };
    }
    void set(float gainU, float cutoffU, float resU, bool hq, int type)
    {
        core.setParameter(FilterLadderCore::kInputGain, gainU);
        core.setParameter(FilterLadderCore::kCutoff, cutoffU);
        core.setParameter(FilterLadderCore::kResonance, resU);
        core.setParameter(FilterLadderCore::kHighQuality, hq ? 1.0f : 0.0f);
        core.setFilterType(type);
    }

    Core core;
    unsigned channels;
    tessora::test::ControlClock clock;
};

} // namespace

// With the resonance at 0 the feedback vanishes and every type is its taps over four cascaded
// trapezoidal one-poles, scaled by the level 2 x (level at r = 0) and the input gain.
TEST(FilterLadderCore, SineResponseAtZeroResonanceIsFourOnePolesForEveryType)
{
    struct Case {
        int type;
        float cutoffU, gainU;
        bool hq;
    };
    const Case cases[] = {
        {0, 0.55f, 0.0f, false}, {1, 0.55f, 0.0f, false}, {2, 0.55f, 0.0f, false}, {3, 0.55f, 0.0f, false},
        {3, 0.3f, 0.5f, false},  {3, 0.8f, 1.0f, false},  {4, 0.6f, 0.0f, false},  {5, 0.6f, 0.0f, false},
        {6, 0.6f, 0.0f, false},  {7, 0.6f, 0.25f, false}, {8, 0.6f, 0.0f, false},  {9, 0.6f, 0.0f, false},
        {10, 0.6f, 0.0f, false}, {11, 0.6f, 0.0f, false}, {3, 0.55f, 0.0f, true},  {7, 0.6f, 0.0f, true},
    };
    const double fs = 44100.0;
    for (const auto& c : cases) {
        Driver<FilterLadder> d(static_cast<float>(fs));
        d.set(c.gainU, c.cutoffU, 0.0f, c.hq, c.type);
        const auto& row = kTypes[c.type];
        const double fc = ladderCutoffHz(c.cutoffU);
        const double fo = c.hq ? 2.0 * fs : fs;
        const double gain = std::pow(10.0, 12.0 * c.gainU / 20.0);
        for (double hz : {60.0, 250.0, 1000.0, 3000.0, 8000.0}) {
            const double expected = ladderAtZeroResonance(row, fc, fo, hz, 2.0 * row.levels[0] * gain);
            const double measured = measureSineGain(d.processor(), fs, hz);
            // The oversampling converters are flat to well within this below a quarter of fs.
            const double tol = c.hq ? 0.01 : 0.002;
            EXPECT_NEAR(measured, expected, tol * std::max(expected, 0.05))
                << row.name << " u=" << c.cutoffU << " hq=" << c.hq << " at " << hz << " Hz";
        }
    }
}

// Type 3 at r = 0: the level is 0.51 x 2 = 1.02, so the pass band sits at +0.17 dB.
TEST(FilterLadderCore, LowPass4PassBandAtZeroResonanceIsTheDoubledLevel)
{
    Driver<FilterLadder> d;
    d.set(0.0f, 0.9f, 0.0f, false, 3);
    EXPECT_NEAR(measureSineGain(d.processor(), 44100.0, 40.0), 1.02, 1e-3);
}

// At DC the stages pass 1 each and the feedback is 4.16 r through the shelf's low-frequency gain a^2.
TEST(FilterLadderCore, DCGainFollowsFeedbackShelfAndLevel)
{
    const double a2 = std::pow(10.0, -0.333 / 10.0);
    for (float resU : {0.0f, 0.2f, 0.5f}) {
        for (float gainU : {0.0f, 0.5f}) {
            Driver<FilterLadder> d;
            d.set(gainU, 0.7f, resU, false, 3);
            const int n = 44100;
            std::vector<float> in(n, 0.001f), out(n);
            d.run({in.data()}, {out.data()}, n);
            const double r = 1.0 - (1.0 - resU) * (1.0 - resU);
            const double gain = std::pow(10.0, 12.0 * gainU / 20.0);
            const double expected = 0.001 * gain * levelOf(kTypes[3], r) / (1.0 + 4.16 * r * a2);
            EXPECT_NEAR(out[n - 1], expected, 2e-3 * expected) << "res " << resU << " gain " << gainU;
        }
    }
}

// Resonance lifts the response at the cutoff relative to the pass band.
TEST(FilterLadderCore, ResonanceRaisesTheCutoffPeak)
{
    double previous = 0.0;
    for (float resU : {0.0f, 0.3f, 0.6f, 0.8f}) {
        Driver<FilterLadder> d;
        d.set(0.0f, 0.6f, resU, false, 3);
        const double fc = ladderCutoffHz(0.6f);
        const double peak = measureSineGain(d.processor(), 44100.0, fc) / measureSineGain(d.processor(), 44100.0, 40.0);
        EXPECT_GT(peak, previous * 1.2) << "res " << resU;
        previous = peak;
    }
}

// The display response is the analogue prototype, independent of the sample rate.
TEST(FilterLadderCore, MagnitudeResponseMatchesThePrototype)
{
    struct Case {
        int type;
        float cutoffU, resU, gainU;
    };
    const Case cases[] = {{3, 0.5f, 0.0f, 0.0f}, {3, 0.5f, 0.7f, 0.5f}, {0, 0.3f, 0.9f, 0.0f}, {7, 0.6f, 0.5f, 1.0f},
                          {8, 0.5f, 0.4f, 0.0f}, {9, 0.4f, 1.0f, 0.0f}, {10, 0.7f, 0.3f, 0.2f}, {11, 0.5f, 0.6f, 0.0f}};
    for (const auto& c : cases) {
        for (float fs : {44100.0f, 96000.0f}) {
            Driver<FilterLadder> d(fs);
            d.set(c.gainU, c.cutoffU, c.resU, false, c.type);
            constexpr int kCount = 64;
            double values[kCount];
            d.core.getMagnitudeResponse(values, kCount);
            const double r = 1.0 - (1.0 - c.resU) * (1.0 - c.resU);
            const double gain = std::pow(10.0, 12.0 * c.gainU / 20.0);
            for (int i = 0; i < kCount; ++i) {
                const double hz = std::pow(2.0, 4.4285 + 10.0 * i / kCount);
                const double expected = displayResponse(kTypes[c.type], ladderCutoffHz(c.cutoffU), r, gain, hz);
                ASSERT_NEAR(values[i], expected, 1e-3 * expected + 1e-9) << kTypes[c.type].name << " at " << hz;
            }
        }
    }
}

// At r = 0 the display and the audio agree where the bilinear warping is small.
TEST(FilterLadderCore, MagnitudeResponseAgreesWithTheAudioBelowTheCutoffRegion)
{
    Driver<FilterLadder> d(96000.0f);
    d.set(0.0f, 0.5f, 0.0f, false, 3);
    double values[100];
    d.core.getMagnitudeResponse(values, 100);
    for (int i : {10, 30, 45}) {
        const double hz = std::pow(2.0, 4.4285 + 10.0 * i / 100);
        EXPECT_NEAR(measureSineGain(d.processor(), 96000.0, hz), values[i], 0.01 * values[i]) << hz;
    }
}

TEST(FilterLadderCore, ExtRangeResponseMultipliesIntoExistingValuesWhenNotWriting)
{
    Driver<FilterLadderExtRange> d;
    d.set(0.0f, 0.4f, 0.5f, false, 3);
    constexpr int kCount = 32;
    double alone[kCount], series[kCount];
    d.core.getMagnitudeResponse(alone, kCount, true);
    for (int i = 0; i < kCount; ++i)
        series[i] = 0.5 + i;
    d.core.getMagnitudeResponse(series, kCount, false);
    for (int i = 0; i < kCount; ++i)
        EXPECT_DOUBLE_EQ(series[i], alone[i] * (0.5 + i));
    const double expected = displayResponse(kTypes[3], extCutoffHz(0.4), 1.0 - 0.25, 1.0, std::pow(2.0, 4.4285));
    EXPECT_NEAR(alone[0], expected, 1e-3 * expected);
}

// The level at r = 0 and r = 1 is twice the end levels; it is continuous over the breakpoints, and
// at r^2 exactly on b1 the middle segment starts (t = 0).
TEST(FilterLadderCore, OutputLevelTableEdges)
{
    for (int type = 0; type < 12; ++type) {
        const auto& row = kTypes[type];
        EXPECT_FLOAT_EQ(FilterLadderCore::outputLevel(type, 0.0f), 2.0f * static_cast<float>(row.levels[0])) << row.name;
        EXPECT_FLOAT_EQ(FilterLadderCore::outputLevel(type, 1.0f), 2.0f * static_cast<float>(row.levels[3])) << row.name;
        for (double b : {row.b1, row.b2}) {
            const float r = static_cast<float>(std::sqrt(b));
            const float below = FilterLadderCore::outputLevel(type, std::nextafter(r, 0.0f));
            const float above = FilterLadderCore::outputLevel(type, std::nextafter(r, 1.0f));
            EXPECT_NEAR(below, above, 1e-4f) << row.name << " at r^2 = " << b;
        }
        for (float r : {0.1f, 0.45f, 0.7f, 0.95f})
            EXPECT_NEAR(FilterLadderCore::outputLevel(type, r), levelOf(row, r), 2e-4) << row.name << " r " << r;
    }
    // 0.5^2 is exactly 0.25, the first breakpoint of types 0 and 11.
    EXPECT_FLOAT_EQ(FilterLadderCore::outputLevel(0, 0.5f), 2.0f * 0.83f);
    EXPECT_FLOAT_EQ(FilterLadderCore::outputLevel(11, 0.5f), 2.0f * 0.49f);
    EXPECT_FLOAT_EQ(FilterLadderCore::outputLevel(-3, 0.0f), FilterLadderCore::outputLevel(0, 0.0f));
    EXPECT_FLOAT_EQ(FilterLadderCore::outputLevel(40, 0.0f), FilterLadderCore::outputLevel(11, 0.0f));
}

// A cutoff far above the Nyquist frequency gives g = 8 rather than the series' value, so the filter
// is the one-pole cascade of g = 8.
TEST(FilterLadderCore, CutoffCoefficientIsLimitedToEight)
{
    const double fs = 22050.0;
    Driver<FilterLadderExtRange> d(static_cast<float>(fs));
    d.set(0.0f, 1.0f, 0.0f, false, 3);
    ASSERT_GT(tanSeries(kPi * extCutoffHz(1.0) / fs), 8.0);
    for (double hz : {500.0, 4000.0, 9000.0}) {
        const double expected = ladderAtZeroResonance(kTypes[3], 1e9, fs, hz, 1.02);
        EXPECT_NEAR(measureSineGain(d.processor(), fs, hz), expected, 2e-3 * expected) << hz;
    }
}

// High quality runs at twice the rate with g from the oversampled rate: the cutoff in Hz stays.
TEST(FilterLadderCore, HighQualityKeepsTheCutoff)
{
    for (float resU : {0.0f, 0.5f}) {
        Driver<FilterLadder> normal, hq;
        normal.set(0.0f, 0.55f, resU, false, 3);
        hq.set(0.0f, 0.55f, resU, true, 3);
        EXPECT_FLOAT_EQ(hq.core.getParameter(FilterLadderCore::kCutoff), normal.core.getParameter(FilterLadderCore::kCutoff));
        const double fc = ladderCutoffHz(0.55);
        for (double hz : {fc / 4.0, fc / 2.0, fc, fc * 1.5}) {
            const double a = measureSineGain(normal.processor(), 44100.0, hz);
            const double b = measureSineGain(hq.processor(), 44100.0, hz);
            // Both are bilinear forms of one analogue ladder; they part only by the warping.
            EXPECT_NEAR(b, a, 0.03 * a) << "res " << resU << " at " << hz;
        }
        EXPECT_EQ(hq.core.getOversamplingFactor(), 2u);
        EXPECT_EQ(normal.core.getOversamplingFactor(), 1u);
    }
}

// The request takes effect at the next block; switching back returns to the plain rate.
TEST(FilterLadderCore, HighQualitySwitchTakesEffectAtTheNextBlock)
{
    Driver<FilterLadder> d;
    d.set(0.0f, 0.5f, 0.3f, false, 3);
    std::vector<float> in(64, 0.01f), out(64);
    d.run({in.data()}, {out.data()}, 64);
    d.core.setParameter(FilterLadderCore::kHighQuality, 0.8f);
    EXPECT_EQ(d.core.getParameter(FilterLadderCore::kHighQuality), 1.0f);
    EXPECT_FALSE(d.core.isHighQuality());
    d.run({in.data()}, {out.data()}, 32);
    EXPECT_TRUE(d.core.isHighQuality());
    d.core.setParameter(FilterLadderCore::kHighQuality, 0.5f);
    d.run({in.data()}, {out.data()}, 32);
    EXPECT_FALSE(d.core.isHighQuality());
    EXPECT_TRUE(tessora::test::allFiniteWithin(out.data(), 32, 1.0f));
}

// Every channel sees the same smoothed values, also while they ramp: identical inputs give
// identical outputs on all channels.
TEST(FilterLadderCore, ChannelsShareTheRampingValues)
{
    for (bool hq : {false, true}) {
        Driver<FilterLadder> d(44100.0f, 3);
        d.set(0.0f, 0.4f, 0.0f, hq, 3);
        const int n = 2048;
        std::vector<float> in(n);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (auto& v : in)
            v = dist(rng);
        std::vector<std::vector<float>> out(3, std::vector<float>(n));
        d.run({in.data(), in.data(), in.data()}, {out[0].data(), out[1].data(), out[2].data()}, 256);
        // Gain, resonance and cutoff change together and ramp over the next control steps.
        d.core.setParameter(FilterLadderCore::kInputGain, 1.0f);
        d.core.setParameter(FilterLadderCore::kResonance, 0.8f);
        d.core.setParameter(FilterLadderCore::kCutoff, 0.7f);
        d.run({in.data() + 256, in.data() + 256, in.data() + 256},
              {out[0].data() + 256, out[1].data() + 256, out[2].data() + 256}, n - 256);
        for (int c = 1; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(out[c][i], out[0][i]) << "hq " << hq << " channel " << c << " frame " << i;
    }
}

// A set value reaches the audio through one ramp that ends exactly on the target: the input gain
// of 12 dB is fully applied after the ramp.
TEST(FilterLadderCore, InputGainRampEndsOnTarget)
{
    Driver<FilterLadder> d;
    d.set(0.0f, 0.9f, 0.0f, false, 3);
    const int n = 8192;
    std::vector<float> in(n, 0.001f), out(n);
    d.run({in.data()}, {out.data()}, n);
    const float before = out[n - 1];
    d.core.setParameter(FilterLadderCore::kInputGain, 1.0f);
    d.run({in.data()}, {out.data()}, 32);
    // The ramp has started but not finished after one step (0.002 s is three steps at 44.1 kHz).
    EXPECT_GT(out[31], before * 1.05f);
    EXPECT_LT(out[31], before * 3.5f);
    d.run({in.data()}, {out.data()}, n);
    // The exponential table's interpolation is within 1e-4 of 10^(dB / 20).
    const float expected = before * std::pow(10.0f, 12.0f / 20.0f);
    EXPECT_NEAR(out[n - 1], expected, 1e-4f * expected);
}

// A new cutoff is taken at the next control step, without a glide.
TEST(FilterLadderCore, NewCutoffWaitsForTheNextControlStep)
{
    Driver<FilterLadder> a, b;
    a.set(0.0f, 0.3f, 0.5f, false, 3);
    b.set(0.0f, 0.3f, 0.5f, false, 3);
    const int n = 4096;
    std::vector<float> in(n), outA(n), outB(n);
    for (int i = 0; i < n; ++i)
        in[i] = std::sin(0.05f * i) * 0.1f;
    a.run({in.data()}, {outA.data()}, 1000);
    b.run({in.data()}, {outB.data()}, 1000);
    // 1000 frames leave 24 frames in the current control step.
    b.core.setParameter(FilterLadderCore::kCutoff, 0.8f);
    a.run({in.data() + 1000}, {outA.data() + 1000}, n - 1000);
    b.run({in.data() + 1000}, {outB.data() + 1000}, n - 1000);
    for (int i = 1000; i < 1024; ++i)
        ASSERT_EQ(outB[i], outA[i]) << i;
    EXPECT_NE(outB[1024], outA[1024]);
    // Later the output is the one of the new cutoff (brighter: more of the 350 Hz sine passes).
    double ea = 0.0, eb = 0.0;
    for (int i = 3000; i < n; ++i) {
        ea += outA[i] * outA[i];
        eb += outB[i] * outB[i];
    }
    EXPECT_GT(eb, ea);
}

// At maximum resonance and either end of the cutoff range a loud square or loud noise runs for
// 10 s without blowing up, in every type, in both cores and both qualities.
TEST(FilterLadderCore, MaxResonanceStaysBoundedOverALongLoudRun)
{
    const int n = 441000;
    std::vector<float> square(n), noise(n), out(n);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-20.0f, 20.0f);
    for (int i = 0; i < n; ++i) {
        square[i] = (i / 50) % 2 ? 10.0f : -10.0f;
        noise[i] = dist(rng);
    }
    auto check = [&](auto& d, const char* core) {
        for (int type : {3, 11}) {
            for (float cutoff : {0.0f, 1.0f}) {
                for (bool hq : {false, true}) {
                    for (const auto* input : {&square, &noise}) {
                        d.set(1.0f, cutoff, 1.0f, hq, type);
                        d.core.onReset();
                        d.run({input->data()}, {out.data()}, n);
                        ASSERT_TRUE(tessora::test::allFiniteWithin(out.data(), n, 2000.0f))
                            << core << " type " << type << " cutoff " << cutoff << " hq " << hq;
                    }
                }
            }
        }
    };
    Driver<FilterLadder> ladder;
    check(ladder, "ladder");
    Driver<FilterLadderExtRange> ext(22050.0f);
    check(ext, "ext range at 22.05 kHz");
}

TEST(FilterLadderCore, ConversionsAndParameters)
{
    struct Row {
        int index;
        float u, nat;
    };
    const Row rows[] = {
        {0, 0.5f, 6.0f}, {1, 0.0f, static_cast<float>(ladderCutoffHz(0.0))}, {1, 1.0f, static_cast<float>(ladderCutoffHz(1.0))},
        {2, 0.5f, 0.75f}, {2, 1.0f, 1.0f}, {3, 0.7f, 0.7f},
    };
    for (const auto& row : rows) {
        EXPECT_NEAR(FilterLadder::UnityToNat(row.index, row.u), row.nat, 1e-4f * std::max(1.0f, row.nat)) << row.index;
        EXPECT_NEAR(FilterLadder::NatToUnity(row.index, row.nat), row.u, 1e-4f) << row.index;
    }
    EXPECT_NEAR(FilterLadderExtRange::UnityToNat(1, 0.0f), extCutoffHz(0.0), 0.01);
    EXPECT_NEAR(FilterLadderExtRange::UnityToNat(1, 1.0f), extCutoffHz(1.0), 26.0);
    EXPECT_NEAR(FilterLadderExtRange::NatToUnity(1, 1000.0f), (std::log2(1000.0 / 440.0) * 12.0 + 69.0 + 20.0) / 159.817, 1e-4);
    EXPECT_FLOAT_EQ(FilterLadderExtRange::UnityToNat(0, 0.25f), 3.0f);
    for (int bad : {-1, 4, 9}) {
        EXPECT_EQ(FilterLadder::UnityToNat(bad, 0.5f), -1.0f);
        EXPECT_EQ(FilterLadder::NatToUnity(bad, 0.5f), -1.0f);
    }

    FilterLadder core;
    core.onInit();
    core.onSetSampleRate(48000.0f, 32);
    EXPECT_FLOAT_EQ(core.getParameter(0), 0.0f);
    core.setParameter(0, 0.25f);
    core.setParameter(1, 0.5f);
    core.setParameter(2, 0.5f);
    core.setParameter(3, 0.5f);
    core.setParameter(7, 0.9f);
    EXPECT_FLOAT_EQ(core.getParameter(0), 3.0f);
    EXPECT_NEAR(core.getParameter(1), ladderCutoffHz(0.5), 1e-4 * ladderCutoffHz(0.5));
    EXPECT_FLOAT_EQ(core.getParameter(2), 0.75f);
    EXPECT_EQ(core.getParameter(3), 0.0f);
    EXPECT_EQ(core.getParameter(4), -1.0f);
    // Not-a-number reads as 0 rather than poisoning the states.
    Driver<FilterLadder> d;
    d.set(0.0f, 0.5f, 0.5f, false, 3);
    d.core.setParameter(FilterLadderCore::kResonance, NAN);
    d.core.setParameter(FilterLadderCore::kInputGain, NAN);
    EXPECT_EQ(d.core.getParameter(FilterLadderCore::kResonance), 0.0f);
    std::vector<float> in(256, 0.3f), out(256);
    d.run({in.data()}, {out.data()}, 256);
    EXPECT_TRUE(tessora::test::allFiniteWithin(out.data(), 256, 1.0f));

    core.setFilterType(-2);
    EXPECT_EQ(core.getFilterType(), 0);
    core.setFilterType(12);
    EXPECT_EQ(core.getFilterType(), 11);
    EXPECT_FALSE(core.wantsMIDI());
    EXPECT_EQ(core.getLatency(), 0u);
}

// A voice's core takes the template's parameters and type; its output then equals the template's.
TEST(FilterLadderCore, CloneTakesParametersAndType)
{
    Driver<FilterLadder> tmpl, voice;
    tmpl.set(0.5f, 0.45f, 0.6f, false, 9);
    voice.set(0.0f, 0.9f, 0.0f, false, 0);
    voice.core.clone(&tmpl.core);
    EXPECT_EQ(voice.core.getFilterType(), 9);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(voice.core.getParameter(i), tmpl.core.getParameter(i)) << i;
    for (double hz : {200.0, 800.0, 3000.0})
        EXPECT_NEAR(measureSineGain(voice.processor(), 44100.0, hz), measureSineGain(tmpl.processor(), 44100.0, hz),
                    1e-4)
            << hz;
    // Another class is not taken.
    FilterLadderExtRange other;
    other.onInit();
    other.setFilterType(5);
    voice.core.clone(&other);
    EXPECT_EQ(voice.core.getFilterType(), 9);
}
