/*
 * Writes three meter fields to standard output, one labelled line each; std::endl flushes after
 * each one.
 */
#include "dsp/CSLGRMeter.h"

#include <iostream>

namespace OV::DSP::CSL {

void GRMeter::print()
{
    std::cout << "m_fCurrentValue = " << m_fCurrentValue << std::endl;
    std::cout << "m_fGRMeterAlpha = " << m_fGRMeterAlpha << std::endl;
    std::cout << "m_fGRMeterDelta = " << m_fGRMeterDelta << std::endl;
}

} // namespace OV::DSP::CSL
