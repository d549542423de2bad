// The saturating compressor: which inputs drive its gain (the audio pair, or the key pair once
// the side-chain switch is on), its read-outs, and the fixed settings of its effect form. (The
// transparent limiter's key is covered by HilbertLimiter_test.)
#include "dsp/Bramblor_CompXT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using OV::DSP::CSL::Bramblor_CompXT;
using OV::DSP::CSL::Bramblor_CompXTWrapper;
using OV::FXPLUGIN::IDSPCore;

struct Outcome {
    float outPeak;
    float readOut;
};

// 4096 frames in 32-frame steps, as the wrappers drive a core: audio at audioLevel, key at keyLevel.
Outcome run(IDSPCore& core, unsigned switchIndex, bool keyed, float audioLevel, float keyLevel, unsigned readOut)
{
    core.setParameter(switchIndex, keyed ? 1.0f : 0.0f);
    std::vector<float> audio(32), key(32), out0(32), out1(32);
    float peak = 0.0f;
    for (int block = 0; block < 128; ++block) {
        for (int i = 0; i < 32; ++i) {
            const float s = std::sin(0.05f * static_cast<float>(block * 32 + i));
            audio[i] = audioLevel * s;
            key[i] = keyLevel * s;
        }
        const float* in[4] = {audio.data(), audio.data(), key.data(), key.data()};
        float* out[2] = {out0.data(), out1.data()};
        core.processControlRate();
        core.processAudio(in, out, 32, nullptr, 0);
        if (block >= 64)
            for (int i = 0; i < 32; ++i)
                peak = std::max({peak, std::fabs(out0[i]), std::fabs(out1[i])});
    }
    return {peak, core.getParameter(readOut)};
}

struct CoreCase {
    const char* name;
    std::function<std::unique_ptr<IDSPCore>()> make;
    unsigned switchIndex, gainReduction;
};

const CoreCase kCores[] = {
    {"compressor, full compression, all wet",
     [] {
         auto core = std::make_unique<Bramblor_CompXTWrapper>();
         core->onInit();
         core->onSetSampleRate(44100.0f, 32);
         core->setParameter(Bramblor_CompXT::kInputTrim, 0.5f);
         core->setParameter(Bramblor_CompXT::kCompress, 1.0f);
         return core;
     },
     Bramblor_CompXT::kSideChain, Bramblor_CompXT::kGainReduction},
};

TEST(KeyedDynamicsCores, TheSwitchHandsTheGainToTheKeyInputs)
{
    for (const CoreCase& c : kCores) {
        SCOPED_TRACE(c.name);
        auto quiet = c.make();
        const Outcome unkeyed = run(*quiet, c.switchIndex, false, 0.01f, 1.0f, c.gainReduction);
        EXPECT_FLOAT_EQ(unkeyed.readOut, 0.0f) << "a loud key is ignored while the switch is off";

        auto keyedLoud = c.make();
        const Outcome loudKey = run(*keyedLoud, c.switchIndex, true, 0.01f, 1.0f, c.gainReduction);
        EXPECT_GT(loudKey.readOut, 6.0f);
        EXPECT_LT(loudKey.outPeak, 0.5f * unkeyed.outPeak) << "the key pulls the quiet audio down";

        auto keyedSilent = c.make();
        const Outcome silentKey = run(*keyedSilent, c.switchIndex, true, 1.0f, 0.0f, c.gainReduction);
        EXPECT_FLOAT_EQ(silentKey.readOut, 0.0f) << "loud audio is not limited by a silent key";
        EXPECT_GT(silentKey.outPeak, 0.9f);

        auto unkeyedLoud = c.make();
        EXPECT_GT(run(*unkeyedLoud, c.switchIndex, false, 1.0f, 0.0f, c.gainReduction).readOut, 6.0f);
    }
}

TEST(KeyedDynamicsCores, CompressorReadsItsInputLevelInDecibels)
{
    Bramblor_CompXTWrapper core;
    core.onInit();
    core.onSetSampleRate(48000.0f, 32);
    core.setParameter(Bramblor_CompXT::kInputTrim, 0.5f); // 0 dB
    core.processControlRate();
    EXPECT_FLOAT_EQ(core.getParameter(Bramblor_CompXT::kInputLevel), -100.0f) << "nothing processed yet";
    // The peak of the last call, whatever came before.
    std::vector<float> loud(32, 0.5f), silent(32, 0.0f), out0(32), out1(32);
    float* out[2] = {out0.data(), out1.data()};
    const float* loudIn[4] = {loud.data(), silent.data(), silent.data(), silent.data()};
    core.processAudio(loudIn, out, 32, nullptr, 0);
    EXPECT_NEAR(core.getParameter(Bramblor_CompXT::kInputLevel), -6.02f, 0.01f);
    const float* silentIn[4] = {silent.data(), silent.data(), silent.data(), silent.data()};
    core.processAudio(silentIn, out, 32, nullptr, 0);
    EXPECT_FLOAT_EQ(core.getParameter(Bramblor_CompXT::kInputLevel), -100.0f);
}

TEST(KeyedDynamicsCores, CompressorEffectFormTakesItsFixedSettings)
{
    Bramblor_CompXT plain;
    EXPECT_TRUE(plain.usesSteppedRelease());

    Bramblor_CompXTWrapper wrapped;
    EXPECT_FALSE(wrapped.usesSteppedRelease());
    const std::pair<unsigned, float> fixed[] = {{42, 0.1f}, {43, 0.1f}, {7, 0.0f}, {8, 1.0f},  {9, 0.0f},
                                                {46, 0.0f}, {48, 0.0f}, {51, 0.0f}, {54, 0.0f}, {22, 1.0f}};
    for (const auto& [index, value] : fixed)
        EXPECT_FLOAT_EQ(wrapped.getParameter(index), value) << "index " << index;
    EXPECT_FLOAT_EQ(wrapped.getParameter(20), 0.0f);
    ASSERT_TRUE(wrapped.onInit());
    EXPECT_FLOAT_EQ(wrapped.getParameter(20), 0.5f);
    // The built compress curve bends: half-way is gentler than the straight line's -20 dB.
    EXPECT_GT(wrapped.compressCurve().at(0.5f), plain.compressCurve().at(0.5f));
    EXPECT_FLOAT_EQ(wrapped.compressCurve().at(1.0f), -40.0f);
}

} // namespace
