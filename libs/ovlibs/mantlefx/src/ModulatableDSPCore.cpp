/*
 * Formats a parameter value as a percentage, whichever index it has.
 */
#include "mantlefx/ModulatableDSPCore.h"

#include "gp/GetTextFormatter.h"

namespace ov::mantlefx::dsp {

std::string ParameterStringProvider::getParameterString(unsigned int index, float value) const
{
    (void)index;
    // 0.5 gives "50.0 %"; nothing clamps, so 1.2 gives "120.0 %".
    return OV::GP::DETAIL::BasicFormat("%3.1f %%", static_cast<double>(value) * 100.0);
}

} // namespace ov::mantlefx::dsp
