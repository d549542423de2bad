/*
 * Copies audio through unchanged and stores parameter values by index, ignoring writes outside the
 * range and reading them as 0.
 */
#include "dsp/DspCore.h"

#include <algorithm>
#include <cstring>

namespace OV::DSP {

bool DspCore::onInit() noexcept
{
    m_initialised = true;
    return true;
}

void DspCore::setParameter(int index, float normalised) noexcept
{
    if (index < 0 || index >= kNumParameters)
        return;
    m_parameters[index] = normalised;
}

float DspCore::getParameter(int index) const noexcept
{
    return index >= 0 && index < kNumParameters ? m_parameters[index] : 0.0f;
}

void DspCore::process(const float* const* in, float* const* out, int channels, int frames) noexcept
{
    if (in == nullptr || out == nullptr || frames <= 0)
        return;
    // Null channels and those already in place are skipped; memmove also allows input and output
    // that partly overlap.
    for (int c = 0; c < channels; ++c)
        if (in[c] != nullptr && out[c] != nullptr && in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * static_cast<std::size_t>(frames));
}

} // namespace OV::DSP
