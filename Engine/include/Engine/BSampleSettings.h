#pragma once
// BSampleSettings: how a sample is to be loaded: its format as far as known before reading
// (used instead of examining the file while marked valid) and the direct-from-disk preload
// information. A value type filled on the loading or control thread.

#include "Engine/BSampleEnums.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OV::GP {
class Stream;
}

class BGroup;
class BProgram;
class BZone;

class BSampleSettings {
public:
    BSampleSettings() = default;
    // Settings for loading zone's sample, bound to its instrument and group; nothing known yet.
    BSampleSettings(const BProgram& program, const BGroup& group, BZone& zone) noexcept;

    // Frames kept in memory ahead of streaming, per direct-from-disk sample.
    static constexpr std::int32_t kDFDPreloadFrames = 60000;

    // [control] Preload frames and bytes for a streamed sample: min(frames, preload) frames of
    // `channels` channels of `bitsPerSample` bits. False (and zeros) for a non-positive shape.
    bool CalculateDFDInfo(int bitsPerSample, int channels, std::int64_t frames);
    // Bits per sample of a sample data type code; 0 for codes without a fixed depth.
    static int GetBitDepthFromSampleDataType(std::int32_t dataType) noexcept;
    // The format of an extension without its dot, compared exactly: callers pass the virtual
    // extension, which is upper case ("aiff" is no AIFF).
    static BSampleEnums::eFormat GetFormatFromExt(std::string_view extension) noexcept;

    // Stored form, written with a zone's sample reference: the format fields with the audio
    // offset relative to containerOffset. Retrieve reads the layout of the given zone version
    // (up to 149 it holds the container offset itself), marks the settings valid and computes
    // the preload unless one is held. Callers check the stream afterwards.
    void Store(OV::GP::Stream& stream) const;
    void Retrieve(OV::GP::Stream& stream, std::uint16_t zoneVersion);

    bool valid = false;
    std::int32_t dataType = -1;
    std::int32_t sampleRate = 0;
    std::int32_t numChannels = 0;
    std::int64_t numFrames = 0;
    std::int64_t dataOffset = 0;
    // Offset of the audio data within the sample's container; -1 when not recorded.
    std::int64_t containerOffset = -1;
    std::int64_t expectedSize = 0;
    std::int32_t rootNote = 60;
    float tuning = 1.0f;
    bool littleEndian = true;

    std::int32_t dfdPreloadFrames = 0;
    std::int64_t dfdPreloadBytes = 0;

    // The objects the sample is loaded for; null for settings made without them.
    const BProgram* program = nullptr;
    const BGroup* group = nullptr;
    BZone* zone = nullptr;
    // Extra data block of the sample's format; none until a reader supplies one.
    const void* extraData = nullptr;
    std::size_t extraDataSize = 0;
};
