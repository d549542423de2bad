#pragma once
// BEngine: the sampler's processing engine. So far its process-wide product queries and the
// block counter and meters of the level read-outs; the rest of the engine state comes with the
// engine core. Static members are readable from any thread.

#include <cstdint>
#include <vector>

#include "Core/BLevelInformation.h"

class BEngine {
public:
    // The application's name ("Tessora") from the product record; static text, never null.
    static const char* GetApplicationName() noexcept;

    // [audio] Starts a new ring entry in every meter the engine owns.
    void AdvanceLevelRingBuf() noexcept;

    // [audio] Incremented by RunMIDIInEvents at the start of every processed block. Read without
    // synchronisation by the LevelInformation meters; a stale value shifts a reading by a block.
    std::uint32_t blockCounter = 0;
    // Group output meters and effect read-outs, sized by the engine before rendering starts.
    std::vector<BLevelInformation> groupOutputLevels;
    std::vector<BLevelInformation> effectLevels;
};
