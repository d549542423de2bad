#pragma once
// A sample's mip-mapped wavetable: the sample cut into single cycles (frames) of 2048 samples,
// each frame stored as 29 band-limited levels, one for each range of playback periods, so that
// the oscillator plays any pitch without aliasing by blending the two levels that bracket the
// period. A quadrature copy (every partial turned by a quarter cycle) serves the inharmonic
// rendering, which shifts all partials by one frequency.
// Built on a control thread (createWaveTable allocates and plans FFTs); read-only afterwards, so
// render threads read a built table without synchronisation.

#include "dsp/AlignedVector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov::moldari::dsp::wavetable {

inline constexpr std::size_t kFrameLength = 2048;
inline constexpr std::size_t kNumLevels = 29;
inline constexpr std::size_t kGuardSamples = 20;
// Frames taken from one sample at most; the rest of a longer sample is ignored.
inline constexpr std::size_t kMaxFrames = 256;

// Length of level i in samples: 4096 three times, 2048 three times, ... 16 three times, 8 twice.
inline constexpr std::array<std::uint64_t, kNumLevels> WTsize = [] {
    std::array<std::uint64_t, kNumLevels> size{};
    for (std::size_t i = 0; i < kNumLevels; ++i)
        size[i] = std::uint64_t{4096} >> (i / 3);
    return size;
}();

// Offset of level i's first sample in a frame's array: each level sits between 20 guard samples
// on either side.
inline constexpr std::array<std::uint64_t, kNumLevels> WTstartPos = [] {
    std::array<std::uint64_t, kNumLevels> start{};
    start[0] = kGuardSamples;
    for (std::size_t i = 0; i + 1 < kNumLevels; ++i)
        start[i + 1] = start[i] + WTsize[i] + 2 * kGuardSamples;
    return start;
}();

inline constexpr std::size_t kMipMapLength = WTstartPos[kNumLevels - 1] + WTsize[kNumLevels - 1] + kGuardSamples;
static_assert(kMipMapLength == 25704);

// The shortest period (output samples) level i serves, and twice the harmonics it keeps.
inline constexpr std::array<float, kNumLevels> Cutoff = {2048, 1625, 1290, 1024, 812, 645, 512, 406, 322, 256,
                                                         203,  161,  128,  101,  80,  64,  50,  40,  32,  25,
                                                         20,   16,   12,   10,   8,   6,   4,   3,   2};

// 1 / (Cutoff[i] - Cutoff[i + 1]); 0 for the last level.
inline constexpr std::array<float, kNumLevels> InvertedCutoffRanges = [] {
    std::array<float, kNumLevels> inverse{};
    for (std::size_t i = 0; i + 1 < kNumLevels; ++i)
        inverse[i] = 1.0f / (Cutoff[i] - Cutoff[i + 1]);
    return inverse;
}();

using MipMap = OV::DSP::AlignedVector<float, 64>;

// Copyable and movable. Every mip-map entry holds kMipMapLength values.
struct WavetableData {
    std::vector<MipMap> mipMaps;
    std::vector<MipMap> quadratureMipMaps;
    OV::DSP::AlignedVector<float, 64> dcOffsets;

    std::size_t NumFrames() const noexcept { return mipMaps.size(); }
};

// [control] The wavetable of one channel of 32-bit float audio (samples[0 .. count)). Null gives
// three empty arrays; fewer than 2048 samples one zero-padded frame; a trailing partial frame is
// ignored; at most 256 frames. A sample value that is not finite reads as 0, one beyond
// +-1e6 as that limit (so no transform overflows). Throws std::bad_alloc when memory runs out.
WavetableData createWaveTable(const float* samples, std::uint64_t count);

} // namespace ov::moldari::dsp::wavetable
