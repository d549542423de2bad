#pragma once
// BLfoMulti: the multi-wave LFO, band-limited (its sawtooth at twice the rate): sine, sawtooth,
// triangle, pulse and the held random value mixed by their levels. Threads as BContMod.

#include "Engine/LFO/BLfoMultiMix.h"

class BLfoMulti : public BLfoMultiMix {
public:
    // [audio]
    void Generate(float* values, int count) override;
};
