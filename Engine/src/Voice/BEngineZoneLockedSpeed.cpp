// Zone-locked machine speed: instead of one speed synchronised to a note length, each zone plays
// at its own tempo (BZone::GetEffectiveRefTempo), which the machines follow. Only fields of the
// group's source-mode block change, so the parameter writer may call it on the audio thread.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"

namespace {

// The tone, time, beat, S1200, MP60 and pro machines and the wavetable oscillator.
bool hasMachine(std::int32_t mode) noexcept
{
    return mode >= BParSrcMode::srcToneMachine && mode <= BParSrcMode::srcTimeMachinePro &&
           mode != BParSrcMode::srcDFD;
}

} // namespace

void BEngine::ConvertNVSpeedToZoneLocked(int programIndex, int groupIndex) noexcept
{
    BProgram* program = GetProgram(programIndex);
    BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return;
    BParSrcMode& src = group->srcMode;
    if (!hasMachine(src.mode) || src.zoneLockedSpeed)
        return;
    // The zones carry the tempo now: the note value runs free and the speed is the zones' own.
    src.speedNote.setNoteValue2(0, src.speed);
    src.speed = 1.0f;
    src.zoneLockedSpeed = true;
}
