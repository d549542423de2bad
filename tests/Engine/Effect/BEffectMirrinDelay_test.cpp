// The Mirrin delay over its core: the fixed defaults of every Initialize, and the block's values
// that go raw into the template's core and reach a running copy only when it copies the
// template's coefficients, audible in the copy's tail.

#include "Core/BOptions.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Parameters/BParFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "EffectRig.h"

namespace {

using tessora::test::EffectRig;

constexpr int kBlock = 256;
constexpr float kRate = 44100.0f;

struct Delay {
    Delay() : fx(std::make_unique<BEffectMirrinDelay>()), rig(*fx, 2)
    {
        fx->Initialize(kRate);
        fx->SetNumChannels(2);
    }
    // Frames the effect keeps reporting signal after one block of input, counted in blocks.
    int tail(int limit = 30 * 44100)
    {
        std::fill(rig.src[0].begin(), rig.src[0].end(), 0.25f);
        fx->SetHasSignal(true);
        rig.run(kBlock);
        std::fill(rig.src[0].begin(), rig.src[0].end(), 0.0f);
        int frames = 0;
        fx->SetHasSignal(false);
        while (fx->GetHasSignal() && frames < limit) {
            rig.run(kBlock);
            frames += kBlock;
        }
        return frames;
    }
    const OV::DSP::FXFDelay& core() const { return fx->GetCore(); }

    std::unique_ptr<BEffectMirrinDelay> fx;
    EffectRig rig;
};

BParFX block(std::int32_t model, float timeMs, float feedback)
{
    BParFX fx;
    fx.effectType = BParFX::typeMirrinDelay;
    auto& m = fx.mirrinDelay;
    m.model = model;
    m.mrd_time = timeMs;
    m.noteValue_time.synchronised = false;
    m.mrd_feedback = feedback;
    m.mrd_saturation = 0.31f;
    m.mrd_tapeage = 0.32f;
    m.mrd_tapeflutter = 0.33f;
    m.mrd_depth = 0.34f;
    m.mrd_rate = 0.35f;
    m.switch2 = true;
    return fx;
}

TEST(BEffectMirrinDelayTest, EveryInitializeSetsTheFixedDefaults)
{
    Delay d;
    for (unsigned i = 0; i < OV::DSP::FXFDelay::kNumRawParameters; ++i)
        d.fx->setParameter(i, 0.9f);
    d.fx->Initialize(48000.0f);

    struct Row {
        unsigned index;
        float value;
    };
    const Row rows[] = {
        {4, 1.0f},   {0, 0.76240498f}, {1, 0.76240498f}, {21, 0.3f},  {17, 0.5f},  {22, 0.5f}, {44, 1.0f},
        {66, 1.0f},  {76, 1.0f},       {80, 1.0f},       {93, 1.0f},  {112, 1.0f}, {13, 1.0f}, {46, 0.0f},
        {26, 0.0f},  {37, 0.0f},       {47, 0.0f},       {60, 0.0f},  {68, 0.0f},  {88, 0.0f}, {95, 0.0f},
        {100, 0.0f}, {107, 0.0f},      {91, 0.0f},
        // Not among the defaults: left as they were.
        {5, 0.9f},   {10, 0.9f},       {38, 0.9f},       {51, 0.9f},  {58, 0.9f},  {89, 0.9f}, {99, 0.9f},
        {108, 0.9f}, {116, 0.9f},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(d.fx->getParameter(r.index), r.value) << "stored, index " << r.index;
        EXPECT_EQ(d.core().getRawParameter(static_cast<int>(r.index)), r.value) << "in the core, index " << r.index;
    }
}

TEST(BEffectMirrinDelayTest, TheTemplatesRawValuesReachACopyThroughItsCoefficients)
{
    Delay model, copy;
    BParFX tape = block(2, 1000.0f, 0.0f);
    tape.SetObj(nullptr, model.fx.get());
    EXPECT_FLOAT_EQ(model.core().getRawParameter(10), 0.5f);
    EXPECT_FLOAT_EQ(model.fx->getParameter(10), 0.0f) << "raw values bypass the stored ones";
    EXPECT_FLOAT_EQ(copy.core().getRawParameter(10), 0.0f) << "nothing reaches the copy yet";

    copy.fx->CopyCoefficients(model.fx.get());
    for (int i = 0; i < OV::DSP::FXFDelay::kNumRawParameters; ++i)
        EXPECT_EQ(copy.core().getRawParameter(i), model.core().getRawParameter(i)) << i;
    EXPECT_EQ(copy.fx->GetCoreParameter(BEffectMirrinDelay::kTime), 0.5f) << "the values in tag order go along";
    // One second, no feedback: the core's estimate is twice the time plus the largest offset.
    const int oneRepeat = copy.tail();
    const int estimate = 2 * static_cast<int>(44100.0 * 1.025);
    EXPECT_GE(oneRepeat, estimate - kBlock);
    EXPECT_LT(oneRepeat, estimate + kBlock);

    // Back to the modern mode with feedback: the tape values stay in the raw store.
    BParFX modern = block(0, 1000.0f, 0.25f);
    modern.SetObj(nullptr, model.fx.get());
    copy.fx->CopyCoefficients(model.fx.get());
    EXPECT_EQ(copy.core().getRawParameter(89), 0.0f);
    EXPECT_FLOAT_EQ(copy.core().getRawParameter(92), 0.34f);
    EXPECT_FLOAT_EQ(copy.core().getRawParameter(100), 0.32f);
    EXPECT_FLOAT_EQ(copy.core().getRawParameter(101), 0.31f);
    EXPECT_FLOAT_EQ(copy.core().getRawParameter(102), 0.33f);
    EXPECT_EQ(copy.core().getRawParameter(103), 1.0f);
    EXPECT_GT(copy.tail(), 5 * oneRepeat) << "the feedback repeats it";
}

TEST(BEffectMirrinDelayTest, TimeGoesOverHalfTheLongestDelay)
{
    struct Row {
        float ms;
        float unity;
    };
    for (const Row& r : {Row{1000.0f, 0.5f}, Row{2500.0f, 1.0f}, Row{4000.0f, 1.0f}, Row{0.0f, 0.0f}}) {
        Delay d;
        block(0, r.ms, 0.0f).SetObj(nullptr, d.fx.get());
        EXPECT_FLOAT_EQ(d.core().getRawParameter(10), r.unity) << r.ms;
    }

    // Synced to one beat per count at an engine that reports 0 BPM: 120 BPM, 500 ms.
    const int savedTempo = BOptions::masterTempo;
    BOptions::masterTempo = 0;
    {
        BEngine engine;
        Delay d;
        BParFX synced = block(0, 1.0f, 0.0f);
        synced.mirrinDelay.noteValue_time.synchronised = true;
        synced.mirrinDelay.noteValue_time.beatsPerUnit = 1.0f;
        synced.mirrinDelay.noteValue_time.lower = 0.0f;
        synced.mirrinDelay.noteValue_time.upper = 4000.0f;
        synced.SetObj(&engine, d.fx.get());
        EXPECT_FLOAT_EQ(d.core().getRawParameter(10), 0.25f);
    }
    BOptions::masterTempo = savedTempo;
}

} // namespace
