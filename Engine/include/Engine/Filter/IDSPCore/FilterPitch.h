#pragma once
// The pitch law the filter cores of namespace OV::TESSORAFX share: a cutoff pitch p in semitones
// above 8.1758 Hz (69 = 440 Hz) is read from the engine's exponential table at 5p + 1381.8816, and
// a frequency goes back to its pitch through the natural logarithm. Stateless, any thread.

#include "dsp/ExpTable.h"

#include <cmath>

namespace OV::TESSORAFX::Pitch {

inline float hz(double pitch) { return OV::AB::ExpTable::lookup(5.0 * pitch + 1381.8816); }

// Unclamped; a frequency at or below 0 Hz gives minus infinity (not-a-number below 0).
inline float of(float hz) { return std::log(hz) * 17.31234f - 36.37632f; }

} // namespace OV::TESSORAFX::Pitch
