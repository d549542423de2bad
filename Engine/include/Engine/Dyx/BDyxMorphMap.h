#pragma once
// BDyxMorphMap: one morph map of an instrument: its kind (velocity or automation), its id, the
// morph groups it is computed from and the computed data. The instrument keeps its maps in a
// vector and owns them; a map owns its data. Identity and group list persist; the data is
// recomputed as a whole on the control thread with the slot suspended.

#include "Engine/Dyx/BDyxMorphMapData.h"

#include <cstdint>
#include <memory>

class BDyxMorphMap {
public:
    enum Type : std::int32_t { typeVelocity = 1, typeAutomation = 2 };
    static constexpr int kNumMorphGroups = 64;

    BDyxMorphMap() noexcept;
    BDyxMorphMap(BDyxMorphMap&&) noexcept = default;
    BDyxMorphMap& operator=(BDyxMorphMap&&) noexcept = default;

    // Leading non-negative entries of the morph group list (0..64).
    int GetNumMorphGroups() const noexcept;
    // [control] Makes the map data when it is missing; null when the heap has no memory.
    BDyxMorphMapData* EnsureData();

    std::int32_t type = typeVelocity;
    std::int32_t id = -1;
    // Morph group indexes; the list ends at the first negative entry.
    std::int32_t morphGroups[kNumMorphGroups];
    std::unique_ptr<BDyxMorphMapData> mapData;
};
