#pragma once
// BWavetableInfo: the mip-mapped wavetable of a sample for the wavetable oscillator, owned by the
// sample and built on the thread that asks for it (loading, saving, the editor's commands), never
// on a render thread. Voices read it through their machine (the machine points at `data` from its
// Reset on), so `data` changes only inside a synchronised job, between audio blocks: a new table
// is built beforehand and swapped in there (pointer exchanges only), and the old one is freed on
// the control thread after the job. Replacing the sample's audio marks the table stale rather
// than clearing it under a playing voice; the next CreateWaveTable replaces it.

#include "Engine/Machine/WavetableCreate.h"

class BSample;
class SyncedThreadingJobManager;

class BWavetableInfo {
public:
    // [control] Builds the table from the sample's first channel and swaps it in as a job of
    // `jobs` (at once without a manager: nothing renders the sample); false for no sample.
    bool CreateWaveTable(BSample* sample, SyncedThreadingJobManager* jobs = nullptr);
    bool HasInfo() const noexcept { return !data.frameTables.empty(); }
    // [control] Empties the table in the same way.
    void Clear(SyncedThreadingJobManager* jobs = nullptr);
    // [control] The audio the table was built from has been replaced: the table plays on until
    // it is built again.
    void MarkStale() noexcept { stale = true; }
    bool IsStale() const noexcept { return stale; }

    float sampleRate = 44100.0f;
    ov::moldari::dsp::wavetable::WavetableData data;
    bool stale = false;

private:
    void Replace(ov::moldari::dsp::wavetable::WavetableData&& fresh, SyncedThreadingJobManager* jobs);
};
