#pragma once
// SaveSettings: how a slot or a multi was saved (save path and recorded folder, save mode and
// the path and sample flags), kept so the next save and the scripts' base path can follow it.
// A value type owned by the multi and the slot containers; control threads only.

#include "Core/BFileName.h"
#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

struct SaveSettings : public SER::BSerializable {
    // Chunk body
    static constexpr std::uint16_t kChunkId = 0x47;
    static constexpr std::uint16_t kStructVersion = 0x10;
    enum eSavePatchMode : std::int32_t { ePatchOnly = 0, ePatchWithSamples = 1, ePatchMonolith = 2 };

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // The save path by the pass's path mode, the recorded folder as it is, then the mode and flags.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    BFileName savePath;   // file the object was last saved to, empty when never
    BFileName origSubDir; // "origSubDir": the recorded save folder
    std::int32_t saveMode = 0;      // "origSaveMode", an eSavePatchMode
    bool absolutePaths = true;      // "origAbsolutePaths"
    bool compressedSamples = false; // "origCompressedSamples"
    bool hasBeenSaved = false;      // "hasBeenSaved"
};
