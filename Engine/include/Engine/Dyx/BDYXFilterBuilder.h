#pragma once
// The spectral morph filter's filter builder: from a section of a sample it builds the two
// 1536-value filters whose spectra the sample's morph-filter cache keeps. Any thread; the lock,
// when given, guards state the builder shares with other builders.

#include <cstdint>

namespace OV {

namespace GP {
class CriticalSection;
}

constexpr unsigned kDYXFilterLength = 1536;

// Builds the two filters of values[0, count) into first and second (kDYXFilterLength floats
// each). -2, with nothing written, when the rate, the values, the count or an output is missing
// or the smoothing is not positive; 0 otherwise.
int buildFilter(const float* values, unsigned count, unsigned char analysisValue, unsigned sampleRate, float* first,
                float* second, GP::CriticalSection* lock, double smoothing);

} // namespace OV
