#pragma once
// BWavetableInfo: the mip-mapped wavetable of a sample for the wavetable oscillator, owned by the
// sample and built on the thread that asks for it (loading, saving, the editor's commands), never
// on a render thread. Voices read it through their machine while it is not rebuilt.

#include "Engine/Machine/WavetableCreate.h"

class BSample;

class BWavetableInfo {
public:
    // [control] Builds the table from the sample's first channel; false for no sample.
    bool CreateWaveTable(BSample* sample);
    bool HasInfo() const noexcept { return !data.frameTables.empty(); }
    void Clear() noexcept { data = ov::moldari::dsp::wavetable::WavetableData{}; }

    float sampleRate = 44100.0f;
    ov::moldari::dsp::wavetable::WavetableData data;
};
