#include "Engine/Machine/WavetableCreate.h"

#include <algorithm>
#include <cmath>

namespace ov::moldari::dsp::wavetable {

// A wavetable sample is a run of single cycles of kTableSize frames each (the layout wavetable
// files use); a trailing partial cycle and silent cycles are not usable.
WaveTableData createWaveTable(const float* samples, int count)
{
    WaveTableData data;
    if (samples == nullptr || count < WaveTableData::kTableSize)
        return data;
    for (int start = 0; start + WaveTableData::kTableSize <= count; start += WaveTableData::kTableSize) {
        const float* cycle = samples + start;
        const bool silent = std::all_of(cycle, cycle + WaveTableData::kTableSize,
                                        [](float v) { return std::fabs(v) < 1e-6f; });
        if (!silent)
            data.tables.emplace_back(cycle, cycle + WaveTableData::kTableSize);
    }
    return data;
}

} // namespace ov::moldari::dsp::wavetable
