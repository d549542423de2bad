#pragma once
// Wavetable extraction from a whole sample for the wavetable oscillator. Control threads only.

#include <vector>

namespace ov::moldari::dsp::wavetable {

struct WaveTableData {
    static constexpr int kTableSize = 2048;
    // Single-cycle tables of kTableSize values; empty when nothing usable was found.
    std::vector<std::vector<float>> tables;
};

// The tables of the first channel of a sample (samples[0 .. count)).
WaveTableData createWaveTable(const float* samples, int count);

} // namespace ov::moldari::dsp::wavetable
