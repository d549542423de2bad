#pragma once
// OV::DSP::CSL::G_BusComp: the console bus compressor core. Owned by value by its effect
// object; threads as DspCore.

#include "dsp/DspCore.h"

namespace OV::DSP::CSL {

class G_BusComp : public DspCore {};

} // namespace OV::DSP::CSL
