#include "Engine/Machine/Wavetable/WavetableLevels.h"

namespace ov::moldari::dsp::wavetable {

std::uint64_t findMipLevel(float period) noexcept
{
    // Lower bound over Cutoff read from its end (ascending): the first entry not below the
    // period is the largest L with Cutoff[L] >= period; the answer is L + 1.
    std::uint64_t first = 0; // ascending position: entry kLastLevel - first
    std::uint64_t count = kNumLevels;
    while (count > 0) {
        const std::uint64_t step = count / 2;
        const std::uint64_t probe = first + step;
        if (Cutoff[kLastLevel - probe] < period) {
            first = probe + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    // For 2 < period < 2047 the bound lies on entries 27..0 (ascending positions 1..28); the
    // clamps keep any other period on a pair of real levels.
    if (first == 0)
        return kLastLevel;
    if (first > kLastLevel)
        return 1;
    return kLastLevel - first + 1;
}

} // namespace ov::moldari::dsp::wavetable
