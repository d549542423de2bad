#include "Engine/Envelope/BEnvelopeQZ7.h"

void BEnvelopeQZ7::SetModDataTime(int stage, float* buffer) noexcept
{
    if (stage < 0 || stage >= kNumModStages)
        return;
    timeInput[stage] = buffer;
    RaiseHasInputs();
}

void BEnvelopeQZ7::SetModDataLevel(int stage, float* buffer) noexcept
{
    if (stage < 0 || stage >= kNumModStages)
        return;
    levelInput[stage] = buffer;
    RaiseHasInputs();
}

void BEnvelopeQZ7::RaiseHasInputs() noexcept
{
    for (int s = 0; s < kNumModStages; ++s)
        if (levelInput[s] != nullptr || timeInput[s] != nullptr)
            hasInputs = true;
}
