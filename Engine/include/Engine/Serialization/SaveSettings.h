#pragma once
// SaveSettings: how a slot or a multi was saved (save path and recorded folder, save mode and
// the path and sample flags), kept so the next save and the scripts' base path can follow it.
// A value type owned by the multi and the slot containers; control threads only.

#include "Core/BFileName.h"

#include <cstdint>

struct SaveSettings {
    BFileName savePath;   // file the object was last saved to, empty when never
    BFileName origSubDir; // "origSubDir": the recorded save folder
    std::int32_t saveMode = 0;      // "origSaveMode"
    bool absolutePaths = false;     // "origAbsolutePaths"
    bool compressedSamples = false; // "origCompressedSamples"
    bool hasBeenSaved = false;      // "hasBeenSaved"
};
