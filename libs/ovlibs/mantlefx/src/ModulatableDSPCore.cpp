#include "mantlefx/ModulatableDSPCore.h"

#include <cstdio>

namespace ov::mantlefx::dsp {

std::string ParameterStringProvider::getParameterString(unsigned int index, float value) const
{
    (void)index;
    char text[64];
    std::snprintf(text, sizeof text, "%3.1f %%", static_cast<double>(value) * 100.0);
    return text;
}

} // namespace ov::mantlefx::dsp
