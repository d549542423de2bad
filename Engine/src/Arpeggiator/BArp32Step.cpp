#include "Engine/Arpeggiator/BArp32Step.h"

void BArp32Step::SetModDataStep(int step, float* buffer) noexcept
{
    if (step < 0 || step >= kNumSteps)
        return;
    stepInputs[step] = buffer;
    hasStepInputs = false;
    for (const float* input : stepInputs)
        hasStepInputs = hasStepInputs || input != nullptr;
}
