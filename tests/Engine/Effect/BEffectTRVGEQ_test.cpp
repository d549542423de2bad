// The console equaliser: its response curve, the output that follows it (also from a copy made
// by CopyCoefficients), and the modulation targets that reach the core at control steps.
#include "Engine/Effect/BEffectTRVGEQ.h"

#include "EffectRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

using Biquad = OV::DSP::CSL::G_EQ::Biquad;

std::vector<double> response(BEffectTRVGEQ& eq, int count)
{
    std::vector<double> values(static_cast<std::size_t>(count), -1.0);
    eq.GetMagnitudeResponse(values.data(), count);
    return values;
}

double frequencyOf(int j, int count)
{
    return std::exp2(10.0 * j / count + 4.4285);
}

TEST(BEffectTRVGEQTest, NoActiveSectionLeavesEveryValueOne)
{
    BEffectTRVGEQ eq;
    for (double v : response(eq, 64))
        EXPECT_EQ(v, 1.0);
}

// A one-pole low pass y = (1-p) x + p y[-1] has |H| = (1-p) / |1 - p e^{-iw}|: the response must
// follow it over the ten octaves, fall monotonically, and two sections must multiply.
TEST(BEffectTRVGEQTest, TheResponseIsTheProductOfTheSectionsMagnitudes)
{
    constexpr double p = 0.9;
    const Biquad lowPass{1.0 - p, 0.0, 0.0, -p, 0.0};
    BEffectTRVGEQ eq;
    eq.sampleRate = 48000.0f;
    eq.GetCore().setActiveBiquadCoeffs(0, &lowPass, 1);
    constexpr int kCount = 50;
    const std::vector<double> one = response(eq, kCount);
    for (int j = 0; j < kCount; ++j) {
        const double w = 2.0 * M_PI * frequencyOf(j, kCount) / 48000.0;
        const double expected = (1.0 - p) / std::abs(1.0 - p * std::polar(1.0, -w));
        EXPECT_NEAR(one[static_cast<std::size_t>(j)], expected, 1e-9) << j;
        if (j > 0) {
            EXPECT_LT(one[static_cast<std::size_t>(j)], one[static_cast<std::size_t>(j - 1)]);
        }
    }

    const Biquad twice[] = {lowPass, {2.0, 0.0, 0.0, 0.0, 0.0}};
    eq.GetCore().setActiveBiquadCoeffs(0, twice, 2);
    const std::vector<double> two = response(eq, kCount);
    for (int j = 0; j < kCount; ++j)
        EXPECT_NEAR(two[static_cast<std::size_t>(j)], 2.0 * one[static_cast<std::size_t>(j)], 1e-9);
}

TEST(BEffectTRVGEQTest, TheCoreHandsOutAtMostThirteenSectionsPerChannel)
{
    OV::DSP::CSL::G_EQ core;
    std::vector<Biquad> many(20, Biquad{0.5, 0.0, 0.0, 0.0, 0.0});
    core.setActiveBiquadCoeffs(1, many.data(), 20);
    core.setActiveBiquadCoeffs(7, many.data(), 3); // no such channel
    Biquad out[OV::DSP::CSL::G_EQ::kMaxSections];
    unsigned count = 99;
    core.getActiveBiquadCoeffs(1, out, count);
    EXPECT_EQ(count, 13u);
    EXPECT_EQ(out[12].b0, 0.5);
    core.getActiveBiquadCoeffs(0, out, count);
    EXPECT_EQ(count, 0u);
    core.getActiveBiquadCoeffs(7, out, count);
    EXPECT_EQ(count, 0u);
}

// The standard peaking section: +12 dB at 1 kHz, Q 1.
Biquad peaking(double rate)
{
    const double a = std::pow(10.0, 12.0 / 40.0);
    const double w0 = 2.0 * M_PI * 1000.0 / rate;
    const double alpha = std::sin(w0) / 2.0;
    const double a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos(w0) / a0,
            (1.0 - alpha / a) / a0};
}

// Amplitude of the component at `hz` over the samples from `from` on: the projection onto the
// complex exponential (the window holds dozens of periods, so the image term stays below 0.5 %).
double amplitudeAt(const std::vector<float>& x, std::size_t from, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = from; n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(n) / rate);
    return 2.0 * std::abs(sum) / static_cast<double>(x.size() - from);
}

// Sines through the effect in full blocks: the gain of channel 0 at each point must be the
// displayed response there, channel 1 (no section) passes unchanged. The effect under test is
// either the object that holds the section or a copy that took it through CopyCoefficients.
TEST(BEffectTRVGEQTest, TheOutputFollowsTheDisplayedResponse)
{
    constexpr double kRate = 48000.0;
    constexpr int kCount = 64;
    constexpr int kBlocks = 16;
    const Biquad section = peaking(kRate);
    for (const bool throughCopy : {false, true}) {
        SCOPED_TRACE(throughCopy ? "copy" : "template");
        auto templ = std::make_unique<BEffectTRVGEQ>();
        templ->Initialize(static_cast<float>(kRate));
        templ->GetCore().setActiveBiquadCoeffs(0, &section, 1);
        auto copy = std::make_unique<BEffectTRVGEQ>();
        copy->Initialize(static_cast<float>(kRate));
        if (throughCopy)
            copy->CopyCoefficients(templ.get());
        BEffectTRVGEQ& eq = throughCopy ? *copy : *templ;
        const std::vector<double> curve = response(eq, kCount);
        ASSERT_EQ(eq.numDisplayBiquads, 1u);
        EXPECT_DOUBLE_EQ(eq.displayBiquads[0].b1, section.b1);

        for (const int j : {20, 35, 42, 50}) {
            const double hz = frequencyOf(j, kCount);
            SCOPED_TRACE(hz);
            tessora::test::EffectRig rig(eq, 2);
            eq.Reset();
            eq.SetHasSignal(true);
            std::vector<float> in, out0, out1;
            for (int b = 0; b < kBlocks; ++b) {
                for (int n = 0; n < rig.kFrames; ++n) {
                    const double t = static_cast<double>(b * rig.kFrames + n);
                    rig.src[0][n] = rig.src[1][n] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * t / kRate));
                }
                in.insert(in.end(), rig.src[0].begin(), rig.src[0].end());
                rig.run(rig.kFrames);
                out0.insert(out0.end(), rig.dst[0].begin(), rig.dst[0].end());
                out1.insert(out1.end(), rig.dst[1].begin(), rig.dst[1].end());
            }
            const std::size_t settled = 4 * rig.kFrames;
            const double gain = amplitudeAt(out0, settled, hz, kRate) / amplitudeAt(in, settled, hz, kRate);
            EXPECT_NEAR(gain, curve[static_cast<std::size_t>(j)], 0.01 * curve[static_cast<std::size_t>(j)]);
            EXPECT_EQ(out1, in) << "a channel without sections passes unchanged";
        }
        EXPECT_GT(curve[35], 3.5) << "the peak near 1 kHz is in the curve";
    }
}

// Modulation target t drives its core index at each control step, clamped to 0..1, while the
// stored value stays what the block set; a disconnected target no longer drives it.
TEST(BEffectTRVGEQTest, ModulationTargetsReachTheirCoreIndexesAtControlSteps)
{
    const int expectedIndex[BEffectTRVGEQ::kNumModulationTargets] = {9, 10, 6, 7, 8, 3, 4, 5, 0, 1};
    for (int t = 0; t < BEffectTRVGEQ::kNumModulationTargets; ++t) {
        SCOPED_TRACE(t);
        const auto index = static_cast<unsigned>(expectedIndex[t]);
        ASSERT_EQ(BEffectTRVGEQ::ModulationTargetIndex(t), expectedIndex[t]);
        auto eq = std::make_unique<BEffectTRVGEQ>();
        eq->Initialize(44100.0f);
        tessora::test::EffectRig rig(*eq, 2);
        for (unsigned i = 0; i < BEffectTRVGEQ::kNumMirrored; ++i)
            eq->setParameter(i, 0.4f);
        const float steps[] = {0.25f, 1.3f, -0.2f};
        eq->SetModulationTarget(t, steps);
        rig.run(64); // control steps at frames 0 and 32: entries 0 and 1
        EXPECT_FLOAT_EQ(eq->GetCore().getParameter(index), 1.0f);
        EXPECT_FLOAT_EQ(eq->getParameter(index), 0.4f);
        for (unsigned i = 0; i < BEffectTRVGEQ::kNumMirrored; ++i) {
            if (i != index) {
                EXPECT_FLOAT_EQ(eq->GetCore().getParameter(i), 0.4f) << "untouched index " << i;
            }
        }
        rig.run(32); // entry 0 of the next block
        EXPECT_FLOAT_EQ(eq->GetCore().getParameter(index), 0.25f);
        eq->SetModulationTarget(t, nullptr);
        eq->setParameter(index, 0.6f);
        rig.run(64);
        EXPECT_FLOAT_EQ(eq->GetCore().getParameter(index), 0.6f);
    }
    EXPECT_EQ(BEffectTRVGEQ::ModulationTargetIndex(10), -1);
    EXPECT_EQ(BEffectTRVGEQ::ModulationTargetIndex(-1), -1);
}

} // namespace
