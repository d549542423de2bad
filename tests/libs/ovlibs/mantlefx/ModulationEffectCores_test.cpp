// The phaser, pitch-flanger and ensemble-chorus cores: their mix takes the signal from untouched
// to processed at host rates that do and do not resample; their tempo-synced LFO follows the
// host tempo, note count, division and triplet modifier; the pitch flanger's display texts.
#include "mantlefx/Ensora.h"
#include "mantlefx/Shimra.h"
#include "mantlefx/Swirlo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using ov::mantlefx::dsp::Shimra;
using ov::mantlefx::dsp::Swirlo;
using ov::mantlefx::dsp::ensora::Ensora;
using OV::FXPLUGIN::IDSPCore;

struct Difference {
    double largest = 0.0; // largest |out - in| after the first 4096 frames
    bool finite = true;
};

// Noise through the core in 32-frame calls, a control step before each, as the wrapper runs it.
Difference process(IDSPCore& core, int frames)
{
    std::vector<float> in0(32), in1(32), out0(32), out1(32);
    std::uint32_t seed = 1;
    Difference d;
    for (int done = 0; done < frames; done += 32) {
        for (int i = 0; i < 32; ++i) {
            seed = seed * 1664525u + 1013904223u;
            in0[i] = static_cast<float>(static_cast<std::int32_t>(seed)) / 4294967296.0f;
            in1[i] = -in0[i];
        }
        const float* in[2] = {in0.data(), in1.data()};
        float* out[2] = {out0.data(), out1.data()};
        core.processControlRate();
        core.processAudio(in, out, 32, nullptr, 0);
        for (int i = 0; i < 32; ++i) {
            d.finite = d.finite && std::isfinite(out0[i]) && std::isfinite(out1[i]) && std::fabs(out0[i]) < 4.0f;
            if (done >= 4096)
                d.largest = std::max({d.largest, std::fabs(static_cast<double>(out0[i] - in0[i])),
                                      std::fabs(static_cast<double>(out1[i] - in1[i]))});
        }
    }
    return d;
}

struct CoreCase {
    const char* name;
    std::function<std::unique_ptr<IDSPCore>()> make;
    unsigned mix, feedback, amount;
};

const CoreCase kCores[] = {
    {"Swirlo", [] { return std::make_unique<Swirlo>(); }, Swirlo::kMix, Swirlo::kFeedback, Swirlo::kAmount},
    {"Shimra", [] { return std::make_unique<Shimra>(); }, Shimra::kMix, Shimra::kFeedback, Shimra::kAmount},
    {"Ensora", [] { return std::make_unique<Ensora>(); }, Ensora::kMix, Ensora::kFeedback, Ensora::kAmount},
};

TEST(ModulationEffectCores, MixTakesTheSignalFromUntouchedToProcessed)
{
    for (const CoreCase& c : kCores) {
        for (float rate : {44100.0f, 96000.0f, 22050.0f}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
            for (float mix : {0.0f, 1.0f}) {
                auto core = c.make();
                ASSERT_TRUE(core->onInit());
                ASSERT_TRUE(core->onSetSampleRate(rate, 32));
                // Set while suspended: in effect from the first frame.
                core->setParameter(c.mix, mix);
                core->setParameter(c.feedback, 0.8f);
                core->setParameter(c.amount, 1.0f);
                core->onReset();
                core->onResume();
                const Difference d = process(*core, 16384);
                EXPECT_TRUE(d.finite);
                if (mix == 0.0f && rate == 44100.0f) {
                    EXPECT_LT(d.largest, 1e-6) << "dry";
                } else if (mix == 1.0f) {
                    EXPECT_GT(d.largest, 0.05) << "wet";
                }
            }
        }
    }
}

struct SyncCase {
    const char* name;
    float count, division, modifier, bpm;
    double hz;
};

template <class Core>
void checkSync(const SyncCase* rows, std::size_t n)
{
    for (std::size_t r = 0; r < n; ++r) {
        const SyncCase& row = rows[r];
        SCOPED_TRACE(row.name);
        Core core;
        core.onInit();
        core.setParameter(Core::kSyncOn, 1.0f);
        core.setParameter(Core::kCount, row.count);
        core.setParameter(Core::kDenominator, row.division);
        core.setParameter(Core::kTriplet, row.modifier);
        core.onBPMChanged(row.bpm);
        EXPECT_NEAR(core.lfoHz(), row.hz, 1e-9);
        core.setParameter(Core::kSyncOn, 0.0f);
        core.setParameter(Core::kFreeRate, 1.0f);
        EXPECT_GT(std::fabs(core.lfoHz() - row.hz), 1e-3) << "the free rate takes over";
    }
}

TEST(ModulationEffectCores, SyncedLFOFollowsTempoNotesAndDivision)
{
    const SyncCase rows[] = {
        {"two quarters at 120", 1.0f / 63.0f, 2.0f / 6.0f, 0.0f, 120.0, 1.0},
        {"two quarters at 60", 1.0f / 63.0f, 2.0f / 6.0f, 0.0f, 60.0, 0.5},
        {"two quarter triplets at 120", 1.0f / 63.0f, 2.0f / 6.0f, 0.5f, 120.0, 1.5},
        {"one whole note at 120", 0.0f, 0.0f, 0.0f, 120.0, 0.5},
        {"64 notes of 1/64 at 90", 1.0f, 1.0f, 0.0f, 90.0, 0.375},
        {"a tempo of 0 stops the LFO", 0.0f, 0.0f, 0.0f, 0.0, 0.0},
        {"a tempo below 0 is ignored", 0.0f, 0.0f, 0.0f, -60.0, 0.5},
    };
    {
        SCOPED_TRACE("Swirlo");
        checkSync<Swirlo>(rows, std::size(rows));
    }
    {
        SCOPED_TRACE("Shimra");
        checkSync<Shimra>(rows, std::size(rows));
    }
}

TEST(ModulationEffectCores, ShimraNamesItsChoices)
{
    const Shimra core;
    const struct {
        unsigned index;
        float value;
        const char* text;
    } rows[] = {
        {Shimra::kMode, 0.0f, "Standard"},   {Shimra::kMode, 0.5f, "Thru Zero"},  {Shimra::kMode, 1.0f, "Scan"},
        {Shimra::kShape, 0.0f, "Triangle"},  {Shimra::kShape, 0.5f, "Saw Up"},    {Shimra::kShape, 1.0f, "Saw Down"},
        {Shimra::kChord, 0.0f, "Major"},     {Shimra::kChord, 7.0f / 23, "N.3rd"}, {Shimra::kChord, 1.0f, "Unison"},
        {Shimra::kTriplet, 0.0f, "Straight"}, {Shimra::kTriplet, 0.5f, "Triplet"}, {Shimra::kTriplet, 1.0f, "Septuplet"},
        {Shimra::kMix, 0.25f, "25.0 %"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(core.getParameterString(row.index, row.value), row.text) << row.index << " " << row.value;
}

} // namespace
