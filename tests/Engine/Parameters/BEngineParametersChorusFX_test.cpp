// The Core DSP, chorus, flanger, phaser and gainer tags through the dispatchers on bus and send
// slots, their tempo-synchronised speeds, and what the chorus and phaser objects compute from
// their blocks.

#include "Engine/Model/BBank.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectPhaser.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace tessora::test::params;

class BEngineParameterChorusFXTest : public BEngineParametersTest {
protected:
    BParFX& mainSlot(int slot) { return *program->GetMainBus()->fxParams.Get(slot); }
};

TEST_F(BEngineParameterChorusFXTest, KnobsNeedABusSlotTheOthersTakeTheSendSlot)
{
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 0, BParFX::typeFilter, 0), BEngine::kOk);
    mainSlot(0).effectType = BParFX::typeCoreCell; // offered only where the product allows it
    mainSlot(0).coreCell.coredsp_knob[0] = 0.3f;
    EXPECT_FLOAT_EQ(get(0, 275, kNat, 0, -1, kMainBus).GetF(), 0.3f);
    EXPECT_FALSE(get(0, 275, kExists, 0, -1, 2).GetB()) << "generic index 2 names no bus";

    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 0, BParFX::typeChorus), BEngine::kOk);
    ASSERT_EQ(set(0, 333, kNat, BParVal(0.4f), 0, -1, 2), 0);
    EXPECT_FLOAT_EQ(program->sendFXPars.Get(0)->chorus.depth, 0.4f) << "generic index 2: the send slot";
    EXPECT_FLOAT_EQ(get(0, 333, kNat, 0, -1, 2).GetF(), 0.4f);

    // A flanger in the main bus's slot: a chorus value is not written, a send level is.
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 1, BParFX::typeFlanger, 0), BEngine::kOk);
    const float depth = mainSlot(1).chorus.depth;
    ASSERT_EQ(set(0, 333, kNat, BParVal(0.9f), 1, -1, kMainBus), 0);
    EXPECT_EQ(mainSlot(1).chorus.depth, depth);
    ASSERT_EQ(set(0, 287, kNat, BParVal(0.9f), 1, -1, kMainBus), 0);
    EXPECT_FLOAT_EQ(mainSlot(1).sendLevels.levels[0], 0.9f);
    ASSERT_EQ(set(0, 342, kNat, BParVal(2.5f), 1, -1, kMainBus), 0);
    EXPECT_FLOAT_EQ(mainSlot(1).flanger.color, 2.5f);
}

TEST_F(BEngineParameterChorusFXTest, GainReadsOnTwoScales)
{
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 3, BParFX::typeGainer), BEngine::kOk);
    program->sendFXPars.Get(3)->gainer.gain = 8.0f;
    EXPECT_FLOAT_EQ(get(0, 352, kNat, 3, -1, 0).GetF(), 4.0f);
    EXPECT_FLOAT_EQ(get(0, 352, kUni, 3, -1, 0).GetF(), 1.0f);
    EXPECT_FLOAT_EQ(get(0, 351, kNat, 3, -1, 0).GetF(), 8.0f);
    ASSERT_EQ(set(0, 351, kUni, BParVal(1.0f), 3, -1, 0), 0);
    EXPECT_FLOAT_EQ(program->sendFXPars.Get(3)->gainer.gain, 16.0f) << "+24 dB";
    ASSERT_EQ(set(0, 352, kUni, BParVal(1.0f), 3, -1, 0), 0);
    EXPECT_FLOAT_EQ(program->sendFXPars.Get(3)->gainer.gain, 4.0f) << "+12 dB";
}

TEST_F(BEngineParameterChorusFXTest, SynchronisedSpeedsBecomeRatesAtTheTempo)
{
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 0, BParFX::typeChorus, 0), BEngine::kOk);
    BParFXChorus& block = mainSlot(0).chorus;
    float count = 1.0f;
    block.noteValue_speed.setNoteValue2(9, count); // one beat per unit
    EXPECT_EQ(text(get(0, 334, kText, 0, -1, kMainBus)), "   1");
    struct Row {
        float count;
        std::int32_t tempo; // thousandths of a bpm
        float rate;
    };
    const Row rows[] = {{1.0f, 120000, 2.0f}, {1.0f, 30000, 0.5f}, {1.0f, 1200000, 8.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tempo);
        engine->GetBank()->masterTempo = row.tempo;
        ASSERT_EQ(set(0, 334, kNat, BParVal(row.count), 0, -1, kMainBus), 0); // rebuilds the bus
        auto* running = dynamic_cast<BEffectChorus*>(program->GetMainBus()->templateObjects[0].object);
        ASSERT_NE(running, nullptr);
        EXPECT_NEAR(running->GetLFO(0).rate, row.rate, 1e-5f);
    }
}

TEST(BEffectChorusSetter, DelayLineAndDepthFollowTheSampleRate)
{
    BEffectChorus chorus;
    chorus.Initialize(44100.0f);
    chorus.SetChorus(20.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(chorus.DelaySamples(), 882);
    EXPECT_EQ(chorus.Centre(), 441);
    EXPECT_FLOAT_EQ(chorus.DepthSamples(), 75.0f);
    EXPECT_NEAR(chorus.GetLFO(3).step, 2.0 * std::sin(std::numbers::pi / 44100.0), 1e-9);

    chorus.Initialize(250000.0f);
    chorus.SetChorus(20.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(chorus.DelaySamples(), 4096);

    chorus.Initialize(2000.0f);
    chorus.SetChorus(20.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(chorus.DelaySamples(), 40);
    EXPECT_FLOAT_EQ(chorus.DepthSamples(), 39.0f) << "the depth stays inside the line";
    EXPECT_FLOAT_EQ(chorus.PhaseOffset(), 0.25f);
}

// From the first LFO's phase f (1 at its start: cosine 1, sine 0) the other three take frac(s + f),
// frac(f + 0.015) and frac(s + that), with s a quarter of the phase value.
TEST(BEffectChorusSetter, TheOtherLFOsFollowTheFirstOnesPhase)
{
    const auto frac = [](double v) { return v - std::floor(v); };
    // An oscillator at phase p holds sin and cos of 2 pi (1 - p).
    const auto phaseOf = [&](const BEffectChorus::LFO& lfo) {
        return frac(1.0 - std::atan2(lfo.sine, lfo.cosine) / (2.0 * std::numbers::pi));
    };
    for (float phase : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(phase);
        BEffectChorus chorus;
        chorus.Initialize(44100.0f);
        chorus.SetChorus(20.0f, 0.5f, 1.0f, phase);
        const double s = phase * 0.25;
        const double expected[] = {frac(s + 1.0), 0.015, frac(s + 0.015)};
        for (int i = 1; i < BEffectChorus::kNumLFOs; ++i) {
            const double diff = frac(phaseOf(chorus.GetLFO(i)) - expected[i - 1] + 0.5) - 0.5;
            EXPECT_NEAR(diff, 0.0, 1e-6) << "LFO " << i;
        }
        EXPECT_FLOAT_EQ(chorus.GetLFO(0).cosine, 1.0f) << "the first LFO is the reference";
    }
}

TEST(BEffectPhaserSetter, TheSecondLFORunsThePhaseOffsetAway)
{
    for (float phase : {0.0f, 1.0f}) {
        SCOPED_TRACE(phase);
        BEffectPhaser phaser;
        phaser.Initialize(48000.0f);
        phaser.SetPhaser(0.5f, 2.0f, phase, 0.5f);
        EXPECT_FLOAT_EQ(phaser.Feedback(), 0.425f);
        // The first LFO stands at angle 0; the second starts the offset behind it in the cycle.
        const double angle = std::atan2(phaser.GetLFO(1).sine, phaser.GetLFO(1).cosine);
        const double expected = phase == 0.0f ? 0.0 : -std::numbers::pi / 2.0;
        EXPECT_NEAR(std::remainder(angle - expected, 2.0 * std::numbers::pi), 0.0, 1e-5);
    }
}

} // namespace
