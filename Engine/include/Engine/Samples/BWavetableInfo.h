#pragma once
// BWavetableInfo: the wavetables of a sample for the wavetable oscillator, owned by the sample and
// built on the thread that asks for them (loading, saving, the editor's commands).

#include "Engine/Machine/WavetableCreate.h"

class BSample;

class BWavetableInfo {
public:
    // [control] Builds the tables from the sample's first channel; true when any was found,
    // false for no sample.
    bool CreateWaveTable(BSample* sample);
    bool HasInfo() const noexcept { return !data.tables.empty(); }
    void Clear() noexcept { data.tables.clear(); }

    float sampleRate = 44100.0f;
    ov::moldari::dsp::wavetable::WaveTableData data;
};
