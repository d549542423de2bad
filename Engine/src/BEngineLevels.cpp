#include "Engine/BEngine.h"

#include "Core/BLevelInformation.h"

void BEngine::AdvanceLevelRingBuf() noexcept
{
    for (BLevelInformation& meter : groupOutputLevels)
        meter.AdvanceRing();
    for (BLevelInformation& meter : effectLevels)
        meter.AdvanceRing();
}

// The meters live in the core services; their engine-facing entry points read the engine's
// block counter here, so the core services never depend on the engine.
void LevelInformation::collect(const BEngine* engine, const float* samples, int count, int frames,
                               float gain) noexcept
{
    collectAt(engine->blockCounter.load(std::memory_order_relaxed), samples, count, frames, gain);
}

float LevelInformation::getLevel(const BEngine* engine) noexcept
{
    return getLevelAt(engine->blockCounter.load(std::memory_order_relaxed));
}
