/*
 * Sets up a morph map's group slots and creates its data on first use.
 */
#include "Engine/Dyx/BDyxMorphMap.h"

#include <new>

BDyxMorphMap::BDyxMorphMap() noexcept
{
    for (std::int32_t& g : morphGroups)
        g = -1;
}

int BDyxMorphMap::GetNumMorphGroups() const noexcept
{
    // Counting stops at the first negative id: 5, 7, -1, 9 gives 2.
    int n = 0;
    while (n < kNumMorphGroups && morphGroups[n] >= 0)
        ++n;
    return n;
}

BDyxMorphMapData* BDyxMorphMap::EnsureData()
{
    if (!mapData)
        mapData.reset(new (std::nothrow) BDyxMorphMapData());
    return mapData.get();
}
