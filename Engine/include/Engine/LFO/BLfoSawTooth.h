#pragma once
// BLfoSawTooth: the sawtooth (a falling ramp) LFO, read from its band-limited table once per control tick. Threads
// as BContMod.

#include "Engine/LFO/BLfoBase.h"

class BLfoSawTooth : public BLfoBase {
public:
    // [audio]
    void Generate(float* values, int count) override;
};
