#pragma once
// OV::DSP::HilbertLimiter: the limiter core. Owned by value by its effect object; threads as
// DspCore.

#include "dsp/DspCore.h"

namespace OV::DSP {

class HilbertLimiter : public DspCore {};

} // namespace OV::DSP
