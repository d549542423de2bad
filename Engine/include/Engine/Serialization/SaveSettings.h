#pragma once
// SaveSettings: how a slot or a multi was saved (save path and recorded folder, save mode and
// the path and sample flags), kept so the next save and the scripts' base path can follow it.
// A value type owned by the multi and the slot containers; control threads only.

#include <cstdint>
#include <string>

struct SaveSettings {
    std::string savePath;       // file the object was last saved to, empty when never
    std::string origSubDir;     // recorded save folder, in the stored path form
    std::int32_t saveMode = 0;  // "origSaveMode"
    bool absolutePaths = false; // "origAbsolutePaths"
    bool compressedSamples = false; // "origCompressedSamples"
    bool hasBeenSaved = false;
};
