#pragma once
// BDYXMorphEntry: one zone's weighting window at one position of a morph map: where the zone's
// weight rises, its own range, its peak and where it has fallen to zero (all normalised 0..1),
// and the zone sample's spectral impulse responses. Blocks of the global real-time pool, owned by
// the position list of a BDyxMorphMapData; written on the control thread while the slot is
// suspended, read by the morph filter on the audio thread.

#include "Engine/Samples/BSample.h"

#include <cstdint>

struct BDYXMorphEntry {
    // Takes the sample's impulse-response set by reference: the arrays stay the sample's.
    void SetupIR(int length, BComplex* ir0, BComplex* ir1, BComplex* ir2, BComplex* ir3) noexcept;
    // Lets go of the impulse responses (before the entry goes back to the pool).
    void ClearIR() noexcept;

    float gain = 1.0f;
    std::int32_t zone = -1;
    std::int32_t morphGroup = -1;
    float riseStart = 0.0f;
    float rangeLow = 0.0f;
    float peak = 0.0f;
    float rangeHigh = 0.0f;
    float fallEnd = 0.0f;
    std::int32_t irLength = 0;
    BComplex* ir[4] = {};

    // Next entry of the same position; owned by the map data.
    BDYXMorphEntry* next = nullptr;
};
