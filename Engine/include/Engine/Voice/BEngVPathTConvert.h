#pragma once
// The callbacks the engine hands to the foreign-format conversion library when it lists the
// content of a foreign sampler file or folder, and the list they fill. The lister owns the
// context and its entries and runs on one control thread; the library calls back on that thread
// during getSamplerObject.

#include "Core/BFileName.h"
#include "Core/TConvert/SamplerObject.h"

#include <cstdint>

// One listed object: its name in the system code page (zero-terminated) and its path.
struct BVPathElement {
    static constexpr int kNameBytes = 128;
    char name[kNameBytes] = {};
    BFileName path;
};

// What the finish callback fills. elements holds capacity entries (none are written past it);
// count is the number of objects listed (in countOnly mode all objects, nothing written).
struct BEngVP_TCVContext {
    BVPathElement* elements = nullptr;
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    bool foldersOnly = false;
    bool countOnly = false;
};

// [control] Return 1 to let the library go on; prepare and progress only do that.
int BEngVP_TCVPrepareFunc(PrepareInfo* info, void* context);
int BEngVP_TCVProgressFunc(ProgressInfo* info, int done, int total, void* context);
// [control] Collects `count` objects into the BEngVP_TCVContext that `context` points to.
int BEngVP_TCVFinishFunc(SamplerObject* objects, int count, void* context);
