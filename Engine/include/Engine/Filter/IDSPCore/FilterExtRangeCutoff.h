#pragma once
// The cutoff law of the extended-range filter cores (OV::TESSORAFX::FilterLadderExtRange,
// parameter 1, and FilterDJExtRange, parameter 0): pitch p = 159.817 u - 20 semitones above
// 8.1758 Hz, read from the engine's exponential table, about 2.6 Hz at u = 0 and 26.3 kHz at
// u = 1. Stateless, any thread.

#include "dsp/ExpTable.h"

#include <cmath>

namespace OV::TESSORAFX::ExtRange {

inline float cutoffHz(float u)
{
    const double pitch = 159.817 * static_cast<double>(u) - 20.0;
    return OV::AB::ExpTable::lookup(5.0 * pitch + 1381.8816);
}

// The exact inverse, unclamped; a frequency at or below 0 Hz gives minus infinity.
inline float cutoffUnity(float hz) { return (std::log(hz) * 17.31234f - 36.37632f + 20.0f) / 159.817f; }

} // namespace OV::TESSORAFX::ExtRange
