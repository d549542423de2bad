#pragma once
// BSampleSettings: how a sample is to be loaded: its format as far as known before reading
// (used instead of examining the file while marked valid) and the direct-from-disk preload
// information. A value type filled on the loading or control thread.

#include <cstdint>

class BSampleSettings {
public:
    // Frames kept in memory ahead of streaming, per direct-from-disk sample.
    static constexpr std::int32_t kDFDPreloadFrames = 60000;

    // [control] Preload frames and bytes for a streamed sample: min(frames, preload) frames of
    // `channels` channels of `bitsPerSample` bits. False (and zeros) for a non-positive shape.
    bool CalculateDFDInfo(int bitsPerSample, int channels, std::int64_t frames);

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
};
