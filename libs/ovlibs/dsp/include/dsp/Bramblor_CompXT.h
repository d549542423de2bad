#pragma once
// OV::DSP::CSL::Bramblor_CompXT: the saturating compressor core, and Bramblor_CompXTWrapper,
// the holder through which its effect object builds and drives it (owned by value by that
// object; threads as DspCore).

#include "dsp/DspCore.h"

namespace OV::DSP::CSL {

class Bramblor_CompXT : public DspCore {};

class Bramblor_CompXTWrapper {
public:
    Bramblor_CompXT& core() noexcept { return m_core; }
    const Bramblor_CompXT& core() const noexcept { return m_core; }
    bool onInit() noexcept { return m_core.onInit(); }
    void setParameter(int index, float normalised) noexcept { m_core.setParameter(index, normalised); }
    float getParameter(int index) const noexcept { return m_core.getParameter(index); }

private:
    Bramblor_CompXT m_core;
};

} // namespace OV::DSP::CSL
