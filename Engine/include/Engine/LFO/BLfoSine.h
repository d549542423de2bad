#pragma once
// BLfoSine: the sine LFO, read from its band-limited table once per control tick. Threads
// as BContMod.

#include "Engine/LFO/BLfoBase.h"

class BLfoSine : public BLfoBase {
public:
    // [audio]
    void Generate(float* values, int count) override;
};
