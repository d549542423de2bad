// An instrument's change to the engine's sample rate. Control thread.

#include "Engine/Model/BProgram.h"

#include "Engine/Effect/BEffectBase.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"

#include <cmath>

// Takes the engine's rate, or 44100 without an engine, and passes it on to everything in the
// instrument that depends on it. The resource manager is updated only if its rate differs by more
// than 0.01, and the suspension lasts just for that block; groups, buses and active send effects
// are updated on every call. The send templates come last, once the effects have the new rate.
void BProgram::UpdateSampleRate()
{
    const float rate = engine != nullptr ? engine->sampleRate : 44100.0f;
    if (tm3ResourceManager != nullptr && std::fabs(tm3ResourceManager->getSampleRate() - rate) > 0.01f) {
        BEngine::AutoSuspend suspended(engine, BEngine::AutoSuspend::SlotForProgram(programIdx));
        tm3ResourceManager->updateSampleRate(rate);
    }
    for (int g = 0; g < GetNumGroups(); ++g)
        if (BGroup* group = GetGroup(g))
            group->UpdateSampleRate();
    for (BInsertBus* bus : insertBuses)
        if (bus != nullptr)
            bus->UpdateSampleRate();
    if (mainBus != nullptr)
        mainBus->UpdateSampleRate();
    // The templates (entries 0..7) and the objects the audio path runs (8..15).
    for (const SendFXEntry& entry : sendFX)
        if (entry.active && entry.effect != nullptr)
            entry.effect->UpdateSampleRate(rate);
    UpdateTemplatesSFX(true, false, true, -1);
}
