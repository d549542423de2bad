/*
 * Limits the configured CPU count to between 1 and kMaxRenderThreads.
 */
#include "Engine/EngineCore/EngineConfig.h"

#include "Core/BOptions.h"

#include <algorithm>

int EngineConfig::RenderThreadCount() noexcept
{
    return std::clamp(BOptions::numCPUsUsed, 1, kMaxRenderThreads);
}
