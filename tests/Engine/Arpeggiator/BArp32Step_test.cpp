/*
 * Checks the 32-step modulator on its own, without targets or an engine. The position, phase,
 * counts in steps: Generate writes the value of the step it stands on for each tick, moves on by
 * phaseIncrement and wraps or stops at the end of the sequence. Inputs for single steps or for the
 * rate are attached before Generate and read tick by tick. Copying coefficients and handing over
 * the position are separate operations, checked last.
 */
#include "Engine/Arpeggiator/BArp32Step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kControlRate = 1000.0f;

// Writes the values of all 32 steps whatever the count, so a read beyond a shorter sequence shows
// as a value above numSteps.
void setUp(BArp32Step& s, int numSteps, bool single, double increment)
{
    s.Initialize(kControlRate);
    s.SetNumSteps(numSteps);
    s.SetSingleTrigger(single);
    for (int i = 0; i < BArp32Step::kNumSteps; ++i)
        s.SetStepValue(i, static_cast<float>(i + 1)); // step i reads i + 1
    s.phaseIncrement = increment;
}

struct SequenceCase {
    const char* name;
    int numSteps;
    bool single;
    double increment;
    double startPhase;
    // In frames, at 32 to a tick, taken back from the end position after the values are written: 8
    // ticks of 0.25 reach 2.0, and 16 frames are half a tick, so the phase ends at 2.0 - 0.125 =
    // 1.875.
    int shortfall;
    std::vector<float> expected;
    double endPhase;
};

class BArp32StepSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(BArp32StepSequence, StepsThroughItsValuesAtItsRate)
{
    const SequenceCase& c = GetParam();
    BArp32Step s;
    setUp(s, c.numSteps, c.single, c.increment);
    s.phase = c.startPhase;
    s.blockShortfall = c.shortfall;
    std::vector<float> out(c.expected.size());
    s.Generate(out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(out, c.expected);
    EXPECT_DOUBLE_EQ(s.phase, c.endPhase);
}

// Wrapping takes off whole sequences, not just one: with 4 steps and an increment of 9.5 the
// positions are 0, 1.5 and 3, which read 1, 2 and 4, and 12.5 leaves 0.5. With single trigger the
// phase is held at the last step, 2.0 for 3 steps.
INSTANTIATE_TEST_SUITE_P(
    Cases, BArp32StepSequence,
    ::testing::Values(
        SequenceCase{"FreeRunningWrapsToTheFirstStep", 3, false, 0.5, 0.0, 0, {1, 1, 2, 2, 3, 3, 1, 1}, 1.0},
        SequenceCase{"SingleTriggerStopsOnTheLastStep", 3, true, 0.5, 0.0, 0, {1, 1, 2, 2, 3, 3, 3, 3, 3}, 2.0},
        SequenceCase{"ShortfallMovesBackToTheTrueBlockEnd", 4, false, 0.25, 0.0, 16, {1, 1, 1, 1, 2, 2, 2, 2},
                     1.875},
        SequenceCase{"ShortfallBeforeTheStartWrapsToTheEnd", 4, false, 0.5, 3.0, 32, {4, 4}, 3.5},
        SequenceCase{"IncrementOfSeveralSequencesStaysInside", 4, false, 9.5, 0.0, 0, {1, 2, 4}, 0.5},
        SequenceCase{"PositionBeyondTheSequenceReadsItsLastStep", 2, false, 0.0, 7.0, 0, {2, 2}, 1.0},
        SequenceCase{"NoStepsMeansOne", 0, false, 0.5, 0.0, 0, {1, 1, 1}, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BArp32StepInputs, StepInputsOverrideTheirStepsTickByTick)
{
    BArp32Step s;
    setUp(s, 2, false, 1.0);
    // Indexed by tick, not by visits to the step: 10 and 30 fall on ticks that play step 0 and
    // must not come out.
    float second[4] = {10, 20, 30, 40};
    s.SetModDataStep(1, second);
    ASSERT_TRUE(s.hasStepInputs);
    float out[4];
    s.Generate(out, 4);
    // Steps alternate 0, 1, 0, 1; step 1 reads its input at the tick it is played.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 20.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 40.0f);

    s.SetModDataStep(1, nullptr);
    EXPECT_FALSE(s.hasStepInputs);
}

TEST(BArp32StepInputs, FrequencyInputSetsTheRateOnTheModulationScale)
{
    // Inputs below 0 and above 1 give the rates of 0 and 1.
    const struct {
        float input;
        double hz;
    } rows[] = {{0.0f, 0.0104}, {-3.0f, 0.0104}, {1.0f, 212.6}, {7.0f, 212.6}};
    for (const auto& row : rows) {
        // The rate must come out the same whether or not a step input is attached as well.
        for (bool withStepInputs : {false, true}) {
            BArp32Step s;
    setUp(s, 32, false, 0.0);
            float step0[8] = {};
            if (withStepInputs)
                s.SetModDataStep(0, step0);
            float freq[8];
            std::fill(std::begin(freq), std::end(freq), row.input);
            s.freqModInput = freq;
            float out[8];
            s.Generate(out, 8);
            EXPECT_NEAR(s.phaseIncrement * kControlRate, row.hz, row.hz * 0.01) << row.input;
            // The new rate holds from the first tick. At 212.6 Hz it is 0.2126 steps a tick, about
            // 1.7 after 8, far from the wrap at 32.
            EXPECT_NEAR(s.phase, 8 * s.phaseIncrement, 1e-9) << row.input;
        }
    }
}

TEST(BArp32StepState, VoiceTakesTheTemplatesCoefficientsAndKeepsItsPosition)
{
    BArp32Step tmpl;
    setUp(tmpl, 5, true, 0.125);
    tmpl.SetStepValue(4, -0.5f);
    BArp32Step voice;
    voice.Initialize(kControlRate);
    voice.phase = 2.5;
    // Differs from the template's 5, so a copied count would show.
    voice.numSteps = 8;
    voice.CopyCoefficients(&tmpl);
    voice.Reset(0);
    EXPECT_EQ(voice.phase, 2.5) << "the position comes with the voice's copy, not from Reset";
    EXPECT_EQ(voice.phaseIncrement, 0.125);
    EXPECT_EQ(voice.numSteps, 8) << "a playing voice keeps its sequence length";
    EXPECT_TRUE(voice.singleTrigger);
    EXPECT_EQ(voice.steps[4], -0.5f);

    BCMPhase record;
    tmpl.phase = 1.5;
    tmpl.GetPhase(record);
    voice.SetPhase(record);
    EXPECT_EQ(voice.phase, 1.5);
}

} // namespace
