#pragma once
// ov::mantlefx::dsp::Swirlo: the phaser core. Parameter ids of its tempo-synchronised LFO rate:
// 8 free rate, 10 sync on, 11 count, 12 denominator, 13 triplet; 14 and 15 follow them.
// Threads as ModulationCore.

#include "mantlefx/ModulationCore.h"

namespace ov::mantlefx::dsp {

class Swirlo : public ModulationCore<16> {
public:
    enum Parameter : unsigned { kFreeRate = 8, kSyncOn = 10, kCount = 11, kDenominator = 12, kTriplet = 13 };
};

} // namespace ov::mantlefx::dsp
