// Song-tempo changes. The templates that hold tempo-synchronised values are rebuilt with the
// modulation system's template updates; until those follow the tempo, a change is only counted.

#include "Engine/BEngine.h"

void BEngine::SongTempoChanged()
{
    songTempoChanges.fetch_add(1, std::memory_order_relaxed);
}
