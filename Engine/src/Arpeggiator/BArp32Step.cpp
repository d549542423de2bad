/*
 * Plays a table of up to kNumSteps values as a control signal, one value per tick. Generate reads
 * the step under phase, and StepOn then moves phase by phaseIncrement and either wraps it or holds
 * it on the last step. Connected modulation buffers overwrite the increment and the steps tick by
 * tick, and the last values written stay in the fields after the block.
 */
#include "Engine/Arpeggiator/BArp32Step.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void BArp32Step::SetModDataStep(int step, float* buffer) noexcept
{
    if (step < 0 || step >= kNumSteps)
        return;
    stepInputs[step] = buffer;
    // Recomputed over all inputs, so disconnecting one step keeps the flag set while another is
    // still connected.
    hasStepInputs = false;
    for (const float* input : stepInputs)
        hasStepInputs = hasStepInputs || input != nullptr;
}

void BArp32Step::SetNumSteps(int count) noexcept { numSteps = std::clamp(count, 1, kNumSteps); }

void BArp32Step::SetStepValue(int index, float stepValue) noexcept
{
    if (index >= 0 && index < kNumSteps)
        steps[index] = stepValue;
}

void BArp32Step::CopyCoefficients(BSoundObj* from)
{
    BContMod::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BArp32Step*>(from)) {
        phaseIncrement = other->phaseIncrement;
        singleTrigger = other->singleTrigger;
        std::copy(std::begin(other->steps), std::end(other->steps), steps);
    }
}

void BArp32Step::Modulate(int i) noexcept
{
    if (freqModInput != nullptr)
        phaseIncrement = static_cast<double>(UnityToNat_Freq(freqModInput[i]) * invSampleRate);
    for (int j = 0; j < kNumSteps; ++j)
        if (stepInputs[j] != nullptr)
            steps[j] = stepInputs[j][i];
}

float BArp32Step::CurrentStep() const noexcept
{
    const int count = std::clamp<int>(numSteps, 1, kNumSteps);
    // A position copied from a longer sequence, or not a number, still reads a step of this one.
    const int index = phase >= 0.0 ? static_cast<int>(std::min(phase, static_cast<double>(count - 1))) : 0;
    return steps[index];
}

void BArp32Step::StepOn(double inc) noexcept
{
    const double count = std::clamp<int>(numSteps, 1, kNumSteps);
    phase += inc;
    if (!(phase >= count))
        return;
    if (singleTrigger) {
        // Parks on the last step; with the increment at zero later ticks stay there until
        // something sets it again.
        phase = count - 1.0;
        phaseIncrement = 0.0;
        return;
    }
    // Keeps the fraction so timing does not drift: with 8 steps, 7.75 plus 0.5 gives 8.25 and
    // continues at 0.25.
    phase -= count;
    // More than a whole sequence in one tick (or a lost position) still lands inside it.
    if (!(phase < count))
        phase = std::isfinite(phase) ? std::fmod(phase, count) : 0.0;
}

void BArp32Step::Generate(float* out, int count)
{
    if (hasStepInputs) {
        for (int i = 0; i < count; ++i) {
            // Runs before the read, so a tick already outputs the step value its own input
            // delivers.
            Modulate(i);
            out[i] = CurrentStep();
            StepOn(phaseIncrement);
        }
    } else if (freqModInput != nullptr) {
        for (int i = 0; i < count; ++i) {
            out[i] = CurrentStep();
            phaseIncrement = static_cast<double>(UnityToNat_Freq(freqModInput[i]) * invSampleRate);
            StepOn(phaseIncrement);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            out[i] = CurrentStep();
            StepOn(phaseIncrement);
        }
    }
    // The block was generated for whole ticks: move back to its true end.
    phase += blockShortfall * -0.03125 * phaseIncrement;
    // Moving back can cross the start: with 4 steps, -0.25 becomes 3.75.
    if (phase < 0.0)
        phase += std::clamp<int>(numSteps, 1, kNumSteps);
}
