#pragma once
// BDYXMorphEntry: one zone's weighting window at one position of a morph map: where the zone's
// weight rises, its own range, its peak and where it has fallen to zero (all normalised 0..1),
// and the entry's own copies of the zone sample's spectral impulse responses (the sample may be
// unloaded while the map still plays). Blocks of the global real-time pool, owned by the position
// list of a BDyxMorphMapData; written on the control thread while the slot is suspended, read by
// the morph filter on the audio thread.

#include "Engine/Samples/BSample.h"

#include <cstdint>

struct BDYXMorphEntry {
    // Complex values of one channel's spectrum (1601 bins in use).
    static constexpr int kSpectrumValues = 1602;

    // [control] Drops the present spectra, stores the channel count and copies each non-null
    // source (channels x kSpectrumValues values) into a zeroed block of the global pool. A block
    // the pool cannot give stays null.
    void SetupIR(int channels, const BComplex* ir0, const BComplex* ir1, const BComplex* ir2, const BComplex* ir3) noexcept;
    // [control] Gives the spectra back to the pool (before the entry goes back to it).
    void ClearIR() noexcept;

    float gain = 1.0f;
    std::int32_t zone = -1;
    std::int32_t morphGroup = -1;
    float riseStart = 0.0f;
    float rangeLow = 0.0f;
    float peak = 0.0f;
    float rangeHigh = 0.0f;
    float fallEnd = 0.0f;
    // Channel count of the spectra (0: none).
    std::int32_t irLength = 0;
    BComplex* ir[4] = {};

    // Next entry of the same position; owned by the map data.
    BDYXMorphEntry* next = nullptr;
};
