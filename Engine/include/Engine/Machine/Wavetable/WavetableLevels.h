#pragma once
// The mip-map levels of a wavetable frame and the choice of the two levels that bracket a
// playback period. Every frame is stored as 29 band-limited copies of one cycle (level 0 keeps
// the most harmonics), back to back in one array, each cycle between 20 samples of periodic
// continuation on either side, so that the reads need neither index wrapping nor bounds checks.
// The tables are constants shared by the table builder and every oscillator on any thread.
// [audio] selectMipMapLevels allocates nothing and takes no lock.

#include "dsp/AlignedVector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov::moldari::dsp::wavetable {

inline constexpr std::size_t kNumLevels = 29;
inline constexpr std::uint64_t kLastLevel = kNumLevels - 1;
inline constexpr std::size_t kGuardSamples = 20;

// Samples in one cycle of level L: 4096 >> (L / 3).
inline constexpr std::array<std::uint64_t, kNumLevels> WTsize = [] {
    std::array<std::uint64_t, kNumLevels> size{};
    for (std::size_t i = 0; i < kNumLevels; ++i)
        size[i] = std::uint64_t{4096} >> (i / 3);
    return size;
}();

// Element of a frame's array that holds sample 0 of level L; element WTstartPos[L] + i holds
// sample (i mod WTsize[L]) for i from -20 to WTsize[L] + 19.
inline constexpr std::array<std::uint64_t, kNumLevels> WTstartPos = [] {
    std::array<std::uint64_t, kNumLevels> start{};
    start[0] = kGuardSamples;
    for (std::size_t i = 0; i + 1 < kNumLevels; ++i)
        start[i + 1] = start[i] + WTsize[i] + 2 * kGuardSamples;
    return start;
}();

// Elements of one frame's array: the trailing guard of level 28 ends it.
inline constexpr std::size_t kMipMapLength = WTstartPos[kLastLevel] + WTsize[kLastLevel] + kGuardSamples;
static_assert(kMipMapLength == 25704);

// The longest period (output samples per cycle) read from level L alone; a level keeps about
// Cutoff[L] / 2 harmonics. The last three are 4, 3, 2 rather than the 5, 4, 3 of the
// 2048 * 2^(-L/3) rule the others follow.
inline constexpr std::array<float, kNumLevels> Cutoff = {2048, 1625, 1290, 1024, 812, 645, 512, 406, 322, 256,
                                                         203,  161,  128,  101,  80,  64,  50,  40,  32,  25,
                                                         20,   16,   12,   10,   8,   6,   4,   3,   2};

// The blend weight per sample of period below Cutoff[L]: near 1 / (Cutoff[L] - Cutoff[L + 1]),
// but these decimals (entry 0 is 0.00236406, not 1/423), which keep the blend just below 1 at the
// lower end of every interval.
inline constexpr std::array<float, kNumLevels> InvertedCutoffRanges = {
    0.00236406f, 0.00298507f, 0.00375939f, 0.00471698f, 0.00598802f, 0.00751879f, 0.00943396f, 0.01190476f,
    0.01515151f, 0.01886792f, 0.02380952f, 0.03030303f, 0.03703703f, 0.04761904f, 0.0625f,     0.07142857f,
    0.1f,        0.125f,      0.1428571f,  0.2f,        0.25f,       0.25f,       0.5f,        0.5f,
    0.5f,        0.5f,        1.0f,        1.0f,        0.0f};

// One frame's array of kMipMapLength values, and the frames of one table in wavetable order.
using MipMap = OV::DSP::AlignedVector<float, 64>;
using FrameList = std::vector<MipMap>;

// [audio] The level j of the pair (j - 1, j) whose interval Cutoff[j] < period <= Cutoff[j - 1]
// holds the period; for 2 < period < 2047 only (j is then 1..28). At most five comparisons.
std::uint64_t findMipLevel(float period) noexcept;

// [audio] Chooses the two levels read for a period of `period` output samples per cycle and the
// weight of the second: (28, 28, 0) at 2 and below (and for a NaN), (0, 0, 0) from 2047 up, else
// (L, L + 1, (Cutoff[L] - period) * InvertedCutoffRanges[L]). The stored pair is kept while
// it still brackets the period, so the search runs only when the period leaves its interval.
[[gnu::always_inline]] inline void selectMipMapLevels(float period, std::uint64_t& mipLevel,
                                                      std::uint64_t& mipLevelNext, float& mipFraction) noexcept
{
    if (!(period > 2.0f)) {
        mipLevel = kLastLevel;
        mipLevelNext = kLastLevel;
        mipFraction = 0.0f;
        return;
    }
    if (period >= 2047.0f) {
        mipLevel = 0;
        mipLevelNext = 0;
        mipFraction = 0.0f;
        return;
    }
    if (!(Cutoff[mipLevel] >= period && period > Cutoff[mipLevelNext])) {
        mipLevelNext = findMipLevel(period);
        mipLevel = mipLevelNext - 1;
    }
    mipFraction = (Cutoff[mipLevel] - period) * InvertedCutoffRanges[mipLevel];
}

} // namespace ov::moldari::dsp::wavetable
