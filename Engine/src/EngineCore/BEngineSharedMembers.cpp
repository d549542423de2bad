// Small engine members shared by several subsystems: the master tune and the slots whose purged
// samples were touched.
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"

float BEngine::GetMasterTune() const noexcept
{
    if (glueInfo.hostKind == 1)
        return BOptions::masterTune;
    return bank != nullptr ? bank->masterTune : 1.0f; // a ratio: 1 leaves the pitch alone
}

bool BEngine::TakePurgedSampleTouched(int slot) noexcept
{
    if (slot < 0 || slot >= 64)
        return false;
    const std::uint32_t bit = 1u << (slot % 32);
    return (purgedSampleSlots[slot / 32].fetch_and(~bit, std::memory_order_relaxed) & bit) != 0;
}
