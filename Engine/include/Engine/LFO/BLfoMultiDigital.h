#pragma once
// BLfoMultiDigital: the multi-wave digital LFO, a table sine with the other shapes computed
// directly (hard edges), mixed by their levels with the held random value. Threads as BContMod.

#include "Engine/LFO/BLfoMultiMix.h"

class BLfoMultiDigital : public BLfoMultiMix {
public:
    // [audio]
    void Generate(float* values, int count) override;
};
