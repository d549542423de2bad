#pragma once
// BArp32Step: the 32-step modulator: steps through up to 32 programmed values at a rate in steps
// per control tick, free-running or single-shot. The inherited phase is the step position
// (0..numSteps), phaseIncrement the steps per tick. Each step value may be modulated through its
// own input, bound by the renderer before each block. Threads as BContMod.

#include "Engine/Misc/BContModWithFreq.h"

#include <cstdint>

class BArp32Step : public BContModWithFreq {
public:
    static constexpr int kNumSteps = 32;

    bool IsArpeggiator() const noexcept override { return true; }
    bool IsRetriggerAware() const noexcept override { return true; }
    // [audio] Binds (or, with null, unbinds) the input of step `step` (0..31; others are ignored)
    // and recomputes hasStepInputs from all 32 inputs.
    void SetModDataStep(int step, float* buffer) noexcept;

    // [control] Set-up from the parameter set.
    void SetSingleTrigger(bool single) noexcept { singleTrigger = single; }
    // Held to 1..32, so the position always names a step.
    void SetNumSteps(int count) noexcept;
    // Indexes outside 0..31 are ignored.
    void SetStepValue(int index, float stepValue) noexcept;

    // Only clears coefficientsCopied: a voice starts at the position copied from its template.
    void Reset(int tick) override { BContMod::Reset(tick); }
    using BContMod::Reset;
    // Base copy, then the increment, the single-trigger flag and all 32 step values. The step
    // count stays: a playing voice keeps the sequence length it started with.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] One step value per tick; see the source for the three paths.
    void Generate(float* out, int count) override;

    // 0 until set up; read as at least 1.
    std::int32_t numSteps = 0;
    bool singleTrigger = false;
    float steps[kNumSteps] = {};
    float* stepInputs[kNumSteps] = {};
    bool hasStepInputs = false;

private:
    // Takes tick i of the bound inputs: the frequency and the modulated step values.
    void Modulate(int i) noexcept;
    // The value of the step at the current position.
    float CurrentStep() const noexcept;
    // Moves the position on by inc and wraps it (or, single-shot, stops on the last step).
    void StepOn(double inc) noexcept;
};
