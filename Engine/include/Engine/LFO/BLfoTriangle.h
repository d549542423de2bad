#pragma once
// BLfoTriangle: the triangle LFO, read from its band-limited table once per control tick. Threads
// as BContMod.

#include "Engine/LFO/BLfoBase.h"

class BLfoTriangle : public BLfoBase {
public:
    // [audio]
    void Generate(float* values, int count) override;
};
