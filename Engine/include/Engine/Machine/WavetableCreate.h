#pragma once
// A sample's mip-mapped wavetable: the sample cut into single cycles (frames) of 2048 samples,
// each frame stored as 29 band-limited levels, one for each range of playback periods, so that
// the oscillator plays any pitch without aliasing by blending the two levels that bracket the
// period. A quadrature copy (every partial turned by a quarter cycle) serves the inharmonic
// rendering, which shifts all partials by one frequency.
// Built on a control thread (createWaveTable allocates and plans FFTs); read-only afterwards, so
// render threads read a built table without synchronisation.

#include "Engine/Machine/Wavetable/WavetableLevels.h"
#include "dsp/AlignedVector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov::moldari::dsp::wavetable {

inline constexpr std::size_t kFrameLength = 2048;
// Frames taken from one sample at most; the rest of a longer sample is ignored.
inline constexpr std::size_t kMaxFrames = 256;

// Copyable and movable. Every mip-map entry holds kMipMapLength values.
struct WavetableData {
    FrameList frameTables;
    FrameList quadratureFrameTables;
    OV::DSP::AlignedVector<float, 64> frameDC;

    std::size_t NumFrames() const noexcept { return frameTables.size(); }
};

// [control] The wavetable of one channel of 32-bit float audio (samples[0 .. count)). Null gives
// three empty arrays; fewer than 2048 samples one zero-padded frame; a trailing partial frame is
// ignored; at most 256 frames. A sample value that is not finite reads as 0, one beyond
// +-1e6 as that limit (so no transform overflows). Throws std::bad_alloc when memory runs out.
WavetableData createWaveTable(const float* samples, std::uint64_t count);

} // namespace ov::moldari::dsp::wavetable
