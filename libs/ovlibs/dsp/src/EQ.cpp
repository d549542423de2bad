/*
 * Turns frequency, Q and gain into state-variable filter coefficients and three mix weights for a
 * shelf or bell.
 */
#include "dsp/EQ.h"

#include <cmath>

namespace OV::DSP {

void EQ::setParams(float frequency, float q, float gainDb, Modes mode, float sampleRate) noexcept
{
    // Any other mode leaves the previous settings untouched.
    if (mode != LowShelf && mode != HighShelf && mode != Bell)
        return;
    // For 12 dB, a is about 2 and a2 about 4. At 0 dB both are 1, so every branch gives m0 = 1 and
    // m1 = m2 = 0.
    const float a = ::exp10f(gainDb / 40.0f); // a^2 is the linear shelf or peak gain
    const float a2 = a * a;
    const float g = tanApprox(static_cast<float>(M_PI * static_cast<double>(frequency) / static_cast<double>(sampleRate)));
    switch (mode) {
    case LowShelf:
        filter.g = g / std::sqrt(a);
        filter.damp = 1.0f / q;
        m0 = 1.0f;
        m1 = (a - 1.0f) / q;
        m2 = a2 - 1.0f;
        break;
    case HighShelf:
        filter.g = g * std::sqrt(a);
        filter.damp = 1.0f / q;
        m0 = a2;
        m1 = (1.0f - a) * a / q;
        m2 = 1.0f - a2;
        break;
    case Bell:
        filter.g = g;
        filter.damp = 1.0f / (q * a);
        m0 = 1.0f;
        m1 = (a2 - 1.0f) / (q * a);
        m2 = 0.0f;
        break;
    }
    filter.computeCoefficients();
}

} // namespace OV::DSP
