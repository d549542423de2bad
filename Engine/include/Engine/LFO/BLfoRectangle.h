#pragma once
// BLfoRectangle: the pulse LFO, band-limited, with a modulatable pulse width. Threads as BContMod.

#include "Engine/LFO/BLfoBasePW.h"

class BLfoRectangle : public BLfoBasePW {
public:
    // [audio]
    void Generate(float* values, int count) override;
};
