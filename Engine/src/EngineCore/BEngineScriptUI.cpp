// What the UI statements of scripts leave in the instrument and the multi: script titles, the
// host names of dynamic group parameters and the mark of a zone bound to a waveform control.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"

#include <cstddef>

namespace {

constexpr int kNumDynGroupParNames = 64;

} // namespace

void BEngine::IO_SetScriptDescription(int programIdx, int scriptSlot, const char* text)
{
    const char* title = text != nullptr ? text : "";
    if (programIdx < 0) {
        BBank* multi = GetBank();
        if (multi != nullptr && scriptSlot >= 0 && scriptSlot < BBank::kNumScriptSlots)
            multi->scriptPars[scriptSlot].description = title;
        return;
    }
    BProgram* program = GetProgram(programIdx);
    if (program != nullptr && scriptSlot >= 0 && scriptSlot < BProgram::kNumScriptSlots)
        program->scriptPars[scriptSlot].description = title;
}

void BEngine::ScriptSetGroupDynParName(int programIdx, int index, const char* text)
{
    if (index < 0 || index >= kNumDynGroupParNames || programIdx < 0)
        return;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    auto& names = program->dynamicParameterNames;
    if (names.size() < static_cast<std::size_t>(kNumDynGroupParNames))
        names.resize(kNumDynGroupParNames);
    names[static_cast<std::size_t>(index)] = text != nullptr ? text : "";
}

void BEngine::ScriptMarkZoneAttached(int programIdx) noexcept
{
    if (programIdx < 0)
        return;
    if (BProgram* program = GetProgram(programIdx))
        program->zoneAttachChanged.exchange(1, std::memory_order_acq_rel);
}
