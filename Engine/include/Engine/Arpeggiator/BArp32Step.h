#pragma once
// BArp32Step: the 32-step modulator. So far its modulation inputs: one per step value, bound by
// the renderer before each block. Threads as BContMod.

#include "Engine/Misc/BContModWithFreq.h"

class BArp32Step : public BContModWithFreq {
public:
    static constexpr int kNumSteps = 32;

    bool IsArpeggiator() const noexcept override { return true; }
    bool IsRetriggerAware() const noexcept override { return true; }
    // [audio] Binds (or, with null, unbinds) the input of step `step` (0..31; others are ignored)
    // and recomputes hasStepInputs from all 32 inputs.
    void SetModDataStep(int step, float* buffer) noexcept;

    float* stepInputs[kNumSteps] = {};
    bool hasStepInputs = false;
};
