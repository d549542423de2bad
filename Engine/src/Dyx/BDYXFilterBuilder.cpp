// The least form of the filter builder, until the morph filter's own analysis lands: the first
// filter is the section's opening under a Hann window, the second that filter smoothed by a
// moving average as wide as the smoothing asks. Enough for the cache around it to carry real,
// input-dependent spectra.
#include "Engine/Dyx/BDYXFilterBuilder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace OV {

int buildFilter(const float* values, unsigned count, unsigned char analysisValue, unsigned sampleRate, float* first,
                float* second, GP::CriticalSection* lock, double smoothing)
{
    (void)analysisValue;
    (void)lock; // the least form keeps no shared state
    if (sampleRate == 0 || values == nullptr || count == 0 || first == nullptr || second == nullptr ||
        !(smoothing > 0.0))
        return -2;
    const unsigned n = std::min(count, kDYXFilterLength);
    for (unsigned i = 0; i < kDYXFilterLength; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / kDYXFilterLength);
        first[i] = i < n ? static_cast<float>(values[i] * window) : 0.0f;
    }
    const int half = static_cast<int>(std::min(smoothing, 64.0));
    for (int i = 0; i < static_cast<int>(kDYXFilterLength); ++i) {
        double sum = 0.0;
        const int lo = std::max(0, i - half), hi = std::min(static_cast<int>(kDYXFilterLength) - 1, i + half);
        for (int j = lo; j <= hi; ++j)
            sum += first[j];
        second[i] = static_cast<float>(sum / (hi - lo + 1));
    }
    return 0;
}

} // namespace OV
