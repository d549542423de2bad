// The console equaliser effect: its response curve from the core's active sections, the output
// that follows it (also from a copy made by CopyCoefficients), and the modulation targets that
// reach the core at control steps.
#include "Engine/Effect/BEffectTRVGEQ.h"

#include "EffectRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

using Biquad = OV::DSP::CSL::G_EQ::Biquad;
using OV::DSP::CSL::G_EQ;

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

TEST(BEffectTRVGEQTest, AnEffectNotYetInitialisedIsFlat)
{
    BEffectTRVGEQ eq;
    for (double v : response(eq, 64))
        EXPECT_EQ(v, 1.0);
    EXPECT_EQ(eq.numDisplayBiquads, 4u) << "the four bells of the G mode";
}

// The HMF bell at +11 dB (position 0.8), the rest flat.
void boostHmf(BEffectTRVGEQ& eq)
{
    eq.GetCore().setGModeParameters(0.5f, 0.5f, true, 0.5f, 0.5f, 0.5f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, true);
}

// The curve is the product of |H| of the active sections of channel 0 at each point.
TEST(BEffectTRVGEQTest, TheResponseIsTheProductOfTheActiveSections)
{
    BEffectTRVGEQ eq;
    eq.Initialize(48000.0f);
    boostHmf(eq);
    constexpr int kCount = 50;
    const std::vector<double> curve = response(eq, kCount);
    ASSERT_EQ(eq.numDisplayBiquads, 4u);
    for (int j = 0; j < kCount; ++j) {
        const double w = 2.0 * M_PI * frequencyOf(j, kCount) / 48000.0;
        const std::complex<double> z = std::polar(1.0, -w);
        double expected = 1.0;
        for (unsigned s = 0; s < eq.numDisplayBiquads; ++s) {
            const Biquad& q = eq.displayBiquads[s];
            expected *= std::abs((q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z));
        }
        EXPECT_NEAR(curve[static_cast<std::size_t>(j)], expected, 1e-12) << j;
    }
    const auto peak = std::max_element(curve.begin(), curve.end());
    EXPECT_NEAR(20.0 * std::log10(*peak), 11.0 * 1.0165 * 0.9945, 0.5);
    const double peakHz = frequencyOf(static_cast<int>(peak - curve.begin()), kCount);
    EXPECT_GT(peakHz, 2000.0);
    EXPECT_LT(peakHz, 3300.0);
}

// Amplitude of the component at `hz` over the samples from `from` on.
double amplitudeAt(const std::vector<float>& x, std::size_t from, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = from; n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(n) / rate);
    return 2.0 * std::abs(sum) / static_cast<double>(x.size() - from);
}

// Sines through the effect in full blocks: the gain of both channels at each point is the
// displayed response there. The effect under test is either the object that was set or a copy
// that took the settings through CopyCoefficients.
TEST(BEffectTRVGEQTest, TheOutputFollowsTheDisplayedResponse)
{
    constexpr double kRate = 48000.0;
    constexpr int kCount = 64;
    constexpr int kBlocks = 16;
    for (const bool throughCopy : {false, true}) {
        SCOPED_TRACE(throughCopy ? "copy" : "template");
        auto templ = std::make_unique<BEffectTRVGEQ>();
        templ->Initialize(static_cast<float>(kRate));
        boostHmf(*templ);
        auto copy = std::make_unique<BEffectTRVGEQ>();
        copy->Initialize(static_cast<float>(kRate));
        if (throughCopy)
            copy->CopyCoefficients(templ.get());
        BEffectTRVGEQ& eq = throughCopy ? *copy : *templ;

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
            const std::vector<double> curve = response(eq, kCount);
            const std::size_t settled = 4 * rig.kFrames;
            const double gain = amplitudeAt(out0, settled, hz, kRate) / amplitudeAt(in, settled, hz, kRate);
            EXPECT_NEAR(gain, curve[static_cast<std::size_t>(j)], 0.01 * curve[static_cast<std::size_t>(j)]);
            EXPECT_EQ(out1, out0) << "every channel runs the same sections";
            if (j == 42) {
                EXPECT_GT(curve[static_cast<std::size_t>(j)], 3.0) << "the HMF boost is in the curve";
            }
        }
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
        // The core glides toward what it was given last: its smoother's target.
        const G_EQ& core = eq->GetCore();
        auto target = [&core](unsigned i) { return core.smoother().targets[G_EQ::slotOf(i)]; };
        EXPECT_FLOAT_EQ(target(index), 1.0f);
        EXPECT_FLOAT_EQ(eq->getParameter(index), 0.4f);
        for (unsigned i = 0; i < BEffectTRVGEQ::kNumMirrored; ++i) {
            if (i != index && G_EQ::slotOf(i) >= 0) {
                EXPECT_FLOAT_EQ(target(i), 0.4f) << "untouched index " << i;
            }
        }
        rig.run(32); // entry 0 of the next block
        EXPECT_FLOAT_EQ(target(index), 0.25f);
        eq->SetModulationTarget(t, nullptr);
        eq->setParameter(index, 0.6f);
        rig.run(64);
        EXPECT_FLOAT_EQ(target(index), 0.6f);
    }
    EXPECT_EQ(BEffectTRVGEQ::ModulationTargetIndex(10), -1);
    EXPECT_EQ(BEffectTRVGEQ::ModulationTargetIndex(-1), -1);
}

} // namespace
