#pragma once
// The engine-facing entry points of the core's block-stamped meters (LevelInformation): they read
// the engine's block counter, which the core services cannot see, and hand it to the meter.

class BEngine;
class LevelInformation;

// [audio] Records the block's peak in `meter`, stamped with the engine's block counter; count >= 1.
void CollectLevel(LevelInformation& meter, const BEngine& engine, const float* samples, int count, int frames,
                  float gain) noexcept;
// [main] The meter's reading of the oldest entry still among the engine's recent blocks, or 0.
float EngineLevel(LevelInformation& meter, const BEngine& engine) noexcept;
