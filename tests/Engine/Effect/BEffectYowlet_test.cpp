// The Yowlet wah measured at its output with sine tones against the analog circuit it models
// (shelf, cut and resonance in series), its pedal ramp, the mono switch, modulation and the
// sample-rate change, all rendered under the real-time guard.

#include "Engine/Effect/BEffectYowlet.h"

#include "Engine/Voice/BProcessData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "EffectRig.h"
#include "PedalTestSupport.h"

namespace {

using tessora::test::EffectRig;
using tessora::test::pedals::amplitudeAt;
using tessora::test::pedals::noise;
using Lane = BEffectYowlet::Lane;
using Signal = std::vector<std::vector<float>>;

constexpr double kPi = std::numbers::pi;

float dB(float gain) { return 20.0f * std::log10(gain); }

std::unique_ptr<BEffectYowlet> makeYowlet(float rate, float pedal, bool mono)
{
    auto fx = std::make_unique<BEffectYowlet>();
    fx->Initialize(rate);
    fx->SetYowlet(pedal, mono);
    fx->Reset(); // as after the parameter application: the values in place, no ramp
    return fx;
}

// The pedals' rendering and test tone with this file's defaults: blocks of 512, a quarter-scale sine.
Signal render(BEffectYowlet& fx, const Signal& in, int outChannels, int block = 512)
{
    return tessora::test::pedals::render(fx, in, outChannels, block);
}

std::vector<float> sine(double hz, double rate, int frames, float amplitude = 0.25f)
{
    return tessora::test::pedals::sine(hz, rate, frames, amplitude);
}

// Gain of the analog chain the pedal models at position p, at the analog frequency that the
// bilinear transform (prewarped at the cut's centre) maps `hz` to.
double analogGain(float p, double hz, double rate)
{
    float t[BEffectYowlet::kNumLanes];
    BEffectYowlet::PedalTargets(p, t);
    const double w0 = BEffectYowlet::kCutOmega;
    const double kp = w0 / std::tan(w0 / (2.0 * rate));
    const std::complex<double> s(0.0, kp * std::tan(kPi * hz / rate));
    const auto bandPass = [&](double wc, double q) { return (wc / q) * s / (s * s + (wc / q) * s + wc * wc); };
    const auto shelf = 1.0 + static_cast<double>(t[Lane::kShelfGain]) * s / (s + w0);
    const auto cut = 1.0 + static_cast<double>(t[Lane::kCutGain]) * bandPass(w0, t[Lane::kCutQ]);
    const auto res = static_cast<double>(t[Lane::kLeakGain]) +
                     static_cast<double>(t[Lane::kResonanceGain]) * bandPass(t[Lane::kResonanceOmega], t[Lane::kResonanceQ]);
    return std::abs(shelf * cut * res);
}

} // namespace

// The values the pedal sets at its two ends, as the targets the toolbox ramps to.
TEST(BEffectYowlet, PedalEndsSetTheListedValues)
{
    struct Row {
        float pedal, resonanceHz, q, resonanceGain, leak, shelfDb, cutDb;
    } const rows[] = {
        {0.0f, 461.6f, 9.78f, 5.97f, 0.134f, -3.0f, -16.92f},
        {1.0f, 2217.5f, 3.20f, 11.85f, 0.232f, 20.0f, -32.33f},
    };
    for (const Row& r : rows) {
        const auto fx = makeYowlet(44100.0f, r.pedal, true);
        const float* t = fx->GetToolbox().targets;
        EXPECT_NEAR(t[Lane::kResonanceOmega] / (2.0 * kPi), r.resonanceHz, 1.0) << r.pedal;
        EXPECT_NEAR(t[Lane::kResonanceQ], r.q, 0.01) << r.pedal;
        EXPECT_NEAR(t[Lane::kResonanceGain], r.resonanceGain, 0.005) << r.pedal;
        EXPECT_NEAR(t[Lane::kLeakGain], r.leak, 0.0005) << r.pedal;
        EXPECT_NEAR(dB(1.0f + t[Lane::kShelfGain]), r.shelfDb, 0.01) << r.pedal;
        EXPECT_NEAR(dB(1.0f + t[Lane::kCutGain]), r.cutDb, 0.01) << r.pedal;
        EXPECT_FLOAT_EQ(fx->GetValues().pedal, r.pedal);
    }
}

// Sine tones through the pedal at several positions and rates match the analog chain, and the
// resonance peaks where the pedal puts it.
TEST(BEffectYowlet, ResponseFollowsTheAnalogCircuit)
{
    const double tones[] = {60.0, 250.0, 461.6, 700.0, 1200.0, 2217.5, 3427.7, 6000.0, 12000.0};
    for (const float rate : {44100.0f, 96000.0f})
        for (const float pedal : {0.0f, 0.4f, 1.0f}) {
            for (const double hz : tones) {
                const auto fx = makeYowlet(rate, pedal, false);
                const int frames = static_cast<int>(rate) / 4;
                const auto out = render(*fx, {sine(hz, rate, frames)}, 1);
                const double gain = amplitudeAt(out[0], hz, rate, frames / 2) / 0.25;
                EXPECT_NEAR(gain / analogGain(pedal, hz, rate), 1.0, 0.003)
                    << "rate " << rate << " pedal " << pedal << " at " << hz << " Hz";
            }
        }
    // The loudest of a fine sweep lies at the resonance (the cut above pulls it a little lower).
    for (const auto& [pedal, peakHz] : {std::pair{0.0f, 461.6}, std::pair{1.0f, 2217.5}}) {
        double best = 0.0, bestHz = 0.0;
        for (double hz = peakHz * 0.8; hz < peakHz * 1.2; hz *= 1.005) {
            const auto fx = makeYowlet(48000.0f, pedal, false);
            const auto out = render(*fx, {sine(hz, 48000.0, 12000)}, 1);
            const double a = amplitudeAt(out[0], hz, 48000.0, 6000);
            if (a > best) {
                best = a;
                bestHz = hz;
            }
        }
        EXPECT_NEAR(bestHz / peakHz, 1.0, 0.03) << pedal;
    }
}

// The shelf, cut and resonance are pipelined one frame each: an impulse comes out two frames late.
TEST(BEffectYowlet, OutputIsTwoFramesLate)
{
    const auto fx = makeYowlet(44100.0f, 0.5f, false);
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    const auto out = render(*fx, {impulse}, 1);
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(out[0][1], 0.0f);
    EXPECT_NE(out[0][2], 0.0f);
}

// A copy takes the template's pedal through CopyCoefficients and ramps every value linearly
// over 20 ms: 28 control steps at 44.1 kHz, ending exactly on the targets.
TEST(BEffectYowlet, CopyRampsToTheTemplatePedalOver20ms)
{
    auto templ = makeYowlet(44100.0f, 1.0f, false);
    auto copy = makeYowlet(44100.0f, 0.0f, false);
    float from[BEffectYowlet::kNumLanes], to[BEffectYowlet::kNumLanes];
    BEffectYowlet::PedalTargets(0.0f, from);
    BEffectYowlet::PedalTargets(1.0f, to);
    // Settle the copy at 0, then hand it the template's values between blocks.
    render(*copy, {std::vector<float>(64, 0.0f)}, 1, 64);
    copy->CopyCoefficients(templ.get());
    EffectRig rig(*copy, 1);
    rig.src[0].assign(rig.src[0].size(), 0.1f);
    // Each block of one control step starts with the step, then renders its 32 frames: the ramp
    // starts in block 1 and the step of block 29 assigns the targets.
    for (int step = 1; step <= 29; ++step) {
        rig.run(BEffectBase::kControlStepFrames);
        const float* cur = copy->GetToolbox().current;
        for (int l = 0; l < BEffectYowlet::kNumLanes; ++l) {
            if (step == 29) {
                EXPECT_EQ(cur[l], to[l]) << "lane " << l;
            } else {
                const float expected = from[l] + (to[l] - from[l]) * static_cast<float>(step) / 28.0f;
                const float scale = std::max(std::fabs(from[l]), std::fabs(to[l])) + 1.0f;
                EXPECT_NEAR(cur[l], expected, 2e-4f * scale) << "lane " << l << " step " << step;
            }
        }
    }
    for (float v : rig.dst[0])
        ASSERT_TRUE(std::isfinite(v));
}

// With the switch on, every output carries the wah of the averaged input; with it off each
// channel is its own wah.
TEST(BEffectYowlet, MonoSwitch)
{
    const int frames = 4096;
    const Signal stereo = {noise(frames, 1), noise(frames, 2)};
    std::vector<float> average(frames);
    for (int i = 0; i < frames; ++i)
        average[i] = stereo[0][i] * 0.5f + stereo[1][i] * 0.5f;

    const auto mono = makeYowlet(44100.0f, 0.3f, true);
    const auto single = makeYowlet(44100.0f, 0.3f, true);
    const auto both = render(*mono, stereo, 2);
    const auto reference = render(*single, {average}, 1);
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(both[0][i], both[1][i]) << i;
        ASSERT_FLOAT_EQ(both[0][i], reference[0][i]) << i;
    }

    const auto apart = makeYowlet(44100.0f, 0.3f, false);
    const auto left = makeYowlet(44100.0f, 0.3f, false);
    const auto split = render(*apart, {stereo[0], std::vector<float>(frames, 0.0f)}, 2);
    const auto alone = render(*left, {stereo[0]}, 1);
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(split[0][i], alone[0][i]) << i;
        ASSERT_EQ(split[1][i], 0.0f) << i;
    }
}

// Two voice copies of one template, rendered block by block in turn with different inputs, each
// sound as if rendered alone.
TEST(BEffectYowlet, VoiceCopiesRenderIndependently)
{
    const int frames = 2048;
    const auto templ = makeYowlet(44100.0f, 0.8f, false);
    auto voice = [&] {
        auto v = makeYowlet(44100.0f, 0.0f, false);
        v->CopyCoefficients(templ.get());
        return v;
    };
    const auto a = voice(), b = voice(), soloA = voice();
    const auto inA = noise(frames, 7), inB = sine(1000.0, 44100.0, frames);
    const auto expected = render(*soloA, {inA}, 1, 256);
    EXPECT_EQ(tessora::test::pedals::renderTakingTurns(*a, *b, inA, inB), expected[0]);
}

// The modulated pedal is read per control step and clamped to 0..1 (not-a-number counts as 0);
// it then ramps to its targets like a set pedal.
TEST(BEffectYowlet, ModulatedPedalIsClamped)
{
    struct Row {
        float value, pedal;
    } const rows[] = {{0.25f, 0.25f}, {-3.0f, 0.0f}, {7.0f, 1.0f}, {NAN, 0.0f}};
    for (const Row& r : rows) {
        const auto fx = makeYowlet(44100.0f, 0.6f, false);
        std::vector<float> steps(EngineConfig::kMaxBlockFrames / BEffectBase::kControlStepFrames, r.value);
        fx->modPedal = steps.data();
        // Every step restarts the ramp toward the same targets, so the values close in on them.
        const auto out = render(*fx, {noise(44100, 3)}, 1, 256);
        float expected[BEffectYowlet::kNumLanes];
        BEffectYowlet::PedalTargets(r.pedal, expected);
        for (int l = 0; l < BEffectYowlet::kNumLanes; ++l)
            EXPECT_NEAR(fx->GetToolbox().current[l], expected[l], 1e-3f * (std::fabs(expected[l]) + 1.0f))
                << r.value << " lane " << l;
        EXPECT_EQ(fx->GetValues().pedal, r.pedal) << r.value;
        for (float v : out[0])
            ASSERT_TRUE(std::isfinite(v)) << r.value;
    }
}

// A rate change puts the pedal at 0 until the next update; the response then follows the new
// rate's design.
TEST(BEffectYowlet, SampleRateChangeReturnsThePedalToZero)
{
    const auto fx = makeYowlet(44100.0f, 1.0f, false);
    fx->UpdateSampleRate(96000.0f);
    float zero[BEffectYowlet::kNumLanes];
    BEffectYowlet::PedalTargets(0.0f, zero);
    for (int l = 0; l < BEffectYowlet::kNumLanes; ++l) {
        EXPECT_EQ(fx->GetToolbox().targets[l], zero[l]) << l;
        EXPECT_EQ(fx->GetToolbox().current[l], zero[l]) << l;
    }
    const auto out = render(*fx, {sine(461.6, 96000.0, 24000)}, 1);
    EXPECT_NEAR(amplitudeAt(out[0], 461.6, 96000.0, 12000) / 0.25 / analogGain(0.0f, 461.6, 96000.0), 1.0, 0.003);
}

// Full-scale noise at the pedal's ends, mono and not, at both rates: the output stays finite
// and bounded by the largest gain the chain has.
TEST(BEffectYowlet, OutputFiniteAtTheExtremes)
{
    for (const float rate : {44100.0f, 96000.0f})
        for (const float pedal : {0.0f, 1.0f})
            for (const bool mono : {false, true}) {
                const auto fx = makeYowlet(rate, pedal, mono);
                const auto out = render(*fx, {noise(16384, 11), noise(16384, 12)}, 2);
                for (const auto& ch : out)
                    for (float v : ch)
                        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 200.0f)
                            << rate << " " << pedal << " " << mono << " " << v;
            }
}
