#pragma once
// ov::mantlefx::dsp::Shimra: the pitch-chorus core. Parameter ids of its tempo-synchronised LFO
// rate: 1 free rate, 15 sync on, 16 count, 17 denominator, 14 triplet. Threads as ModulationCore.

#include "mantlefx/ModulationCore.h"

namespace ov::mantlefx::dsp {

class Shimra : public ModulationCore<18> {
public:
    enum Parameter : unsigned { kFreeRate = 1, kTriplet = 14, kSyncOn = 15, kCount = 16, kDenominator = 17 };
};

} // namespace ov::mantlefx::dsp
