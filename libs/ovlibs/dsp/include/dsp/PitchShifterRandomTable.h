#pragma once
// Temporary: the pitch shifters' table of 576000 uniform random numbers in [0, 1), until the
// library's start-up tables provide it. Filled at library start, read-only afterwards.

#include "dsp/AlignedVector.h"

namespace OV::DSP {

struct PitchShifterRandomTable {
    static constexpr int kSize = 576000;
    static const AlignedFloatVector s_aData;
};

} // namespace OV::DSP
