/*
 * Steps the engine's level rings together, and passes the engine's block counter both when levels
 * are collected and when they are read, so that writer and reader share one time base.
 */
#include "Engine/Voice/BEngineLevels.h"

#include "Engine/EngineCore/BEngine.h"

#include "Core/BLevelInformation.h"

void BEngine::AdvanceLevelRingBuf() noexcept
{
    BDsp::AdvanceLevelRingBuf();
    for (BLevelInformation& meter : groupOutputLevels)
        meter.AdvanceRing();
    for (BLevelInformation& meter : effectLevels)
        meter.AdvanceRing();
}

float BEngine::GetPreviewVolume() const noexcept { return previewGain; }

// Yields null for a channel outside the array, negative ones included, so callers must test the
// pointer before they use the meter.
BLevelInformation* BEngine::GroupOutLevelMeter(int channel) noexcept
{
    return channel >= 0 && static_cast<std::size_t>(channel) < groupOutputLevels.size() ? &groupOutputLevels[channel]
                                                                                        : nullptr;
}

void CollectLevel(LevelInformation& meter, const BEngine& engine, const float* samples, int count, int frames,
                  float gain) noexcept
{
    meter.collectAt(engine.blockCounter.load(std::memory_order_relaxed), samples, count, frames, gain);
}

float EngineLevel(LevelInformation& meter, const BEngine& engine) noexcept
{
    return meter.getLevelAt(engine.blockCounter.load(std::memory_order_relaxed));
}
