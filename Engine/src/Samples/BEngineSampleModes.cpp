// The preview voices' volume and the instruments' auto-load mode, as the option pages set them.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include <algorithm>
#include <cmath>
#include <limits>

void BEngine::IO_SetPreviewVolume(float gain)
{
    if (std::isnan(gain))
        return;
    gain = std::max(gain, 0.0f);
    previewGain = gain;
    // Hundredths of a dB of attenuation: 6 dB (600) halve the gain. Silence is the largest
    // attenuation the option holds, which reads back as a gain of 0.
    const double attenuation = gain > 0.0f ? -600.0 * std::log2(static_cast<double>(gain)) : HUGE_VAL;
    constexpr double kMost = std::numeric_limits<int>::max();
    constexpr double kLeast = std::numeric_limits<int>::min();
    BOptions::previewVolume = static_cast<int>(std::lround(std::clamp(attenuation, kLeast, kMost)));
}

void BEngine::IO_SetAutoLoadMode(int programIdx, bool thisInstrumentOnly, bool on)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    if (thisInstrumentOnly) {
        program->autoLoadMode = on;
        return;
    }
    const BProgramContainer* container = GetContainer(programIdx / kProgramsPerSlot);
    if (container == nullptr)
        return;
    for (std::int16_t position : container->programList)
        if (BProgram* member = container->GetProgram(position))
            member->autoLoadMode = on;
}

bool BEngine::IO_IsAutoLoadMode(int programIdx) const
{
    const BProgram* program = GetProgram(programIdx);
    return program != nullptr && program->autoLoadMode;
}
