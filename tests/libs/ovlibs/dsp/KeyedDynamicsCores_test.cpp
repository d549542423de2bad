// The saturating compressor: which inputs drive its gain (the audio pair, or the key pair once
// the side-chain switch is on), its read-outs, and the fixed settings of its effect form. (The
// transparent limiter's key is covered by HilbertLimiter_test.)
#include "dsp/Bramblor_CompXT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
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

// The effect sends all thirteen of its controls before the first block: here 0 dB trim and key
// gain, all wet, harmonics, dual channels.
void sendEffectControls(Bramblor_CompXT& core)
{
    const std::pair<unsigned, float> sent[] = {{25, 0.5f}, {49, 0.0f}, {52, 0.0f}, {4, 0.3f}, {3, 0.5f},
                                               {44, 0.0f}, {18, 0.0f}, {10, 0.0f}, {21, 0.5f}, {5, 0.0f},
                                               {12, 1.0f}, {15, 1.0f}, {11, 0.5f}};
    for (const auto& [index, value] : sent)
        core.setParameter(index, value);
}

struct CoreCase {
    const char* name;
    std::function<std::unique_ptr<IDSPCore>()> make;
    unsigned switchIndex, gainReduction;
    // Read-outs above clearReduction are a clear reduction, below noReduction none (the
    // compressor's largest gain is -0.17 dB); quietLevel is audio too quiet to be reduced.
    float clearReduction, noReduction, quietLevel;
};

const CoreCase kCores[] = {
    {"compressor, full compression, all wet",
     [] {
         auto core = std::make_unique<Bramblor_CompXTWrapper>();
         core->onInit();
         core->onSetSampleRate(44100.0f, 32);
         sendEffectControls(*core);
         core->setParameter(Bramblor_CompXT::kCompress, 1.0f);
         core->setParameter(Bramblor_CompXT::kAttack, 0.0f);
         core->onResume();
         return core;
     },
     Bramblor_CompXT::kSideChain, Bramblor_CompXT::kGainReduction, 0.3f, 0.01f, 1e-5f},
};

TEST(KeyedDynamicsCores, TheSwitchHandsTheGainToTheKeyInputs)
{
    for (const CoreCase& c : kCores) {
        SCOPED_TRACE(c.name);
        auto quiet = c.make();
        const Outcome unkeyed = run(*quiet, c.switchIndex, false, c.quietLevel, 1.0f, c.gainReduction);
        EXPECT_LT(unkeyed.readOut, c.noReduction) << "a loud key is ignored while the switch is off";

        auto keyedQuiet = c.make();
        const Outcome silentKeyQuiet = run(*keyedQuiet, c.switchIndex, true, c.quietLevel, 0.0f, c.gainReduction);
        auto keyedLoud = c.make();
        const Outcome loudKey = run(*keyedLoud, c.switchIndex, true, c.quietLevel, 1.0f, c.gainReduction);
        EXPECT_GT(loudKey.readOut, c.clearReduction);
        EXPECT_LT(loudKey.outPeak, 0.5f * silentKeyQuiet.outPeak) << "the key pulls the quiet audio down";

        auto keyedSilent = c.make();
        const Outcome silentKey = run(*keyedSilent, c.switchIndex, true, 1.0f, 0.0f, c.gainReduction);
        EXPECT_LT(silentKey.readOut, c.noReduction) << "loud audio is not reduced by a silent key";

        auto unkeyedLoud = c.make();
        EXPECT_GT(run(*unkeyedLoud, c.switchIndex, false, 1.0f, 0.0f, c.gainReduction).readOut, c.clearReduction);
    }
}

// The input meter is a mean-square follower: a steady 0.5 settles at -6.02 dB, and silence
// releases it slowly rather than at once.
TEST(KeyedDynamicsCores, CompressorReadsItsInputLevelInDecibels)
{
    Bramblor_CompXTWrapper core;
    core.onInit();
    core.onSetSampleRate(48000.0f, 32);
    sendEffectControls(core);
    core.onResume();
    EXPECT_FLOAT_EQ(core.getParameter(Bramblor_CompXT::kInputLevel), -100.0f) << "nothing processed yet";
    std::vector<float> loud(32, 0.5f), silent(32, 0.0f), out0(32), out1(32);
    float* out[2] = {out0.data(), out1.data()};
    const float* loudIn[4] = {loud.data(), silent.data(), silent.data(), silent.data()};
    for (int block = 0; block < 1500; ++block) { // 1 s
        core.processControlRate();
        core.processAudio(loudIn, out, 32, nullptr, 0);
    }
    EXPECT_NEAR(core.getParameter(Bramblor_CompXT::kInputLevel), -6.02f, 0.01f);
    const float* silentIn[4] = {silent.data(), silent.data(), silent.data(), silent.data()};
    core.processControlRate();
    core.processAudio(silentIn, out, 32, nullptr, 0);
    EXPECT_LT(core.getParameter(Bramblor_CompXT::kInputLevel), -6.02f);
    EXPECT_GT(core.getParameter(Bramblor_CompXT::kInputLevel), -7.0f);
}

// The effect form: attack and release between steps, the fixed settings, and 0 dB output once
// initialised.
TEST(KeyedDynamicsCores, CompressorEffectFormTakesItsFixedSettings)
{
    Bramblor_CompXT plain;
    EXPECT_TRUE(plain.steppedTimes());

    Bramblor_CompXTWrapper wrapped;
    EXPECT_FALSE(wrapped.steppedTimes());
    // Natural values through the records' ranges (0..10 for 42 and 43).
    const std::pair<unsigned, float> fixed[] = {{42, 1.0f}, {43, 1.0f}, {7, 0.0f},  {8, 1.0f},  {9, 0.0f},
                                                {46, 0.0f}, {48, 0.0f}, {51, 0.0f}, {54, 0.0f}, {22, 1.0f}};
    for (const auto& [index, value] : fixed)
        EXPECT_FLOAT_EQ(wrapped.getParameter(index), value) << "index " << index;
    ASSERT_TRUE(wrapped.onInit());
    EXPECT_FLOAT_EQ(wrapped.getParameter(20), 0.0f) << "0 dB";
    using State = OV::DSP::CSL::Bramblor_CompXT_State;
    EXPECT_DOUBLE_EQ(wrapped.state(0).m_afTarget[State::kOutputGain], 1.0);
    EXPECT_DOUBLE_EQ(wrapped.state(1).m_afTarget[State::kOutputGain], 1.0);
}

} // namespace
