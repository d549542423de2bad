#include "Engine/Filter/BFilterLadder_legacy.h"

#include "Engine/BProcessData.h"
#include "FilterTestSupport.h"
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

namespace {

constexpr double kPi = 3.14159265358979323846;

double pitchHz(double p) { return 440.0 * std::pow(2.0, (p - 69.0) / 12.0); }

// A mono processor at a small amplitude, so that the stage saturators stay linear.
template <typename Rig>
std::function<void(const float*, float*, int)> quiet(Rig& rig, int block, float amplitude = 0.001f)
{
    auto inner = rig.processor(block);
    return [inner, amplitude](const float* in, float* out, int frames) {
        std::vector<float> scaled(in, in + frames);
        for (auto& v : scaled)
            v *= amplitude;
        inner(scaled.data(), out, frames);
        for (int i = 0; i < frames; ++i)
            out[i] /= amplitude;
    };
}

// The legacy ladder, linearised: at twice the rate each stage is g (1 + 0.3 z^-1) / (1 - (1 - A) z^-1)
// with g = A / 1.3, the loop feeds back R times the stage-4 output one half-step late, and the output
// is the stage-4 state (0.3 g e4 + (1 - A) y4). The input is upsampled by linear interpolation and the
// output taken at every second half-step, so the image at theta + pi folds back onto the frequency.
double legacyLinearGain(double A, double R, double hz, double fs)
{
    const double g = A / 1.3;
    auto loop = [&](double theta) {
        const std::complex<double> zi = std::polar(1.0, -theta);
        const std::complex<double> h = g * (1.0 + 0.3 * zi) / (1.0 - (1.0 - A) * zi);
        const std::complex<double> h3 = h * h * h;
        const std::complex<double> out = h3 * (0.3 * g + (1.0 - A) * h);
        return out / (1.0 + R * zi * h3 * h);
    };
    const double theta = kPi * hz / fs; // the frequency at the doubled rate
    const double l0 = 1.0 + std::cos(theta), l1 = 1.0 - std::cos(theta);
    return std::abs(0.5 * (l0 * loop(theta) + l1 * loop(theta + kPi)));
}

} // namespace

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
        const double A = 0.5 * std::min(f * 6.283 / c.fs, 1.57);
        for (double hz : {f / 8.0, f / 2.0, f, 2.0 * f}) {
            if (hz > 0.45 * c.fs)
                continue;
            const double expected = legacyLinearGain(A, 4.0 * c.q, hz, c.fs);
            const double measured = measureSineGain(quiet(rig, 512), c.fs, hz, 0.5);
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
    EXPECT_EQ(f.GetCoefA(), a);
    f.SetFilterInt(0.9f, 0.5f + 5e-7f);
    EXPECT_GT(f.GetCutoffFreq(), hz);
    // One value moved is enough for a new design.
    f.SetFilterInt(0.9f, 0.2f);
    EXPECT_FLOAT_EQ(f.GetCoefR(), 0.8f);
    // Reset forgets the last design.
    f.Reset();
    f.SetFilterInt(0.9f, 0.2f);
    EXPECT_FLOAT_EQ(f.GetCoefR(), 0.8f);
}

// Stage outputs beyond 50 are held at 25, so inputs past that point all give the same output.
TEST(BFilterLadderLegacy, StageOutputsBeyondFiftyAreHeldAtTwentyFive)
{
    for (float q : {0.0f, 1.0f}) {
        for (float level : {1e3f, -1e3f}) {
            std::vector<float> outs[2];
            for (int k = 0; k < 2; ++k) {
                FilterRig<BFilterLadder_legacy> rig(1, 44100.0f);
                rig.filter.SetCutoffUnity(0.7f);
                rig.filter.SetQUnity(q);
                std::fill(rig.src[0].begin(), rig.src[0].begin() + 256, k == 0 ? level : 100.0f * level);
                for (int b = 0; b < 20; ++b)
                    rig.run(256);
                outs[k].assign(rig.dst[0].begin(), rig.dst[0].begin() + 256);
                EXPECT_TRUE(tessora::test::allFiniteWithin(outs[k].data(), 256, 60.0f));
            }
            EXPECT_EQ(outs[0], outs[1]) << "q " << q << " level " << level;
            EXPECT_GT(std::fabs(outs[0][255]), 5.0f);
        }
    }
}

// Runs of 32 frames and more take the four-lane path; it gives the scalar path's samples.
TEST(BFilterLadderLegacy, VectorPathEqualsScalarPath)
{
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
                sca.dst[c][i] = vec.dst[c][i] = 0.25f * v;
            }
        }
        const bool write = block % 3 != 0;
        sca.filter.ProcessInt_sca(*sca.data, 3, 197, write);
        vec.filter.ProcessInt_SSE(*vec.data, 3, 197, write);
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
            const double hz = 10.0 * std::pow(2.0, 10.965784 * i / kCount);
            const double x = 6.283 / 48000.0 * hz / A;
            const std::complex<double> p = std::pow(std::complex<double>(1.0, x), 4) + 4.0 * q;
            const double expected = 1.0 / std::norm(p);
            ASSERT_TRUE(std::isfinite(values[i]));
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
    EXPECT_NEAR(f.GetCuttofDisplay2UnityInt(440.0f), 0.49f, 1e-5f);
    EXPECT_NEAR(f.GetCuttofDisplay2UnityInt(static_cast<float>(pitchHz(95.0))), 0.75f, 1e-5f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(20000.0f), 1.0f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(5.0f), 0.0f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(0.0f), 0.0f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(-10.0f), 0.0f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(NAN), 0.0f);
}

TEST(BFilterLadderLegacy, SignalFollowsTheOutput)
{
    FilterRig<BFilterLadder_legacy> rig(2, 44100.0f);
    rig.filter.SetCutoffUnity(0.6f);
    rig.filter.SetQUnity(0.5f);
    rig.src[1][10] = 1.0f;
    rig.run(256);
    EXPECT_TRUE(rig.filter.GetHasSignal());
    rig.src[1][10] = 0.0f;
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
    for (float cutoff : {0.0f, 1.0f}) {
        for (bool noise : {false, true}) {
            FilterRig<BFilterLadder_legacy> rig(2, 44100.0f);
            rig.filter.SetCutoffUnity(cutoff);
            rig.filter.SetQUnity(1.0f);
            const int block = 512;
            for (int b = 0; b < 44100 * 10 / block; ++b) {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        rig.src[c][i] = noise ? dist(rng) : (((b * block + i) / 40) % 2 ? 10.0f : -10.0f);
                {
                    platform::RealtimeScope realtime;
                    rig.run(block);
                }
                for (int c = 0; c < 2; ++c)
                    ASSERT_TRUE(tessora::test::allFiniteWithin(rig.dst[c].data(), block, 100.0f))
                        << "cutoff " << cutoff << " noise " << noise << " block " << b;
            }
        }
    }
}
