#pragma once
// tanApprox and StateVariableFilter: the prewarping tangent and the trapezoidal state-variable
// section that the delay, reverb and modulation cores build their filters from. Plain values,
// owned by their users and run on the users' audio thread; nothing allocates.

#include <cstdint>

// tan(u) by its series up to the fifth power. Every prewarped coefficient of the delay and reverb
// cores is tanApprox(pi x fc / fs), also on the per-sample path, where a library tangent per
// sample would cost more than the filter.
inline float tanApprox(float u) noexcept
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float u5 = u3 * u2;
    return u + u3 * 0.33333334f + u5 * 0.13333334f;
}

// One trapezoidal state-variable section. Low-pass output lowOut, band-pass bandOut, unity-peak
// band-pass damp x bandOut, high-pass input - damp x bandOut - lowOut.
struct StateVariableFilter {
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float bandOut = 0.0f;
    float lowOut = 0.0f;
    float error = 0.0f;
    float input = 0.0f;
    // Normalised frequency (fraction of the sample rate) last given to setFrequency; the delay
    // lines keep their read-speed ratio here.
    float x = 0.0f;
    float g = 0.0f;
    float damp = 0.0f; // 1/Q
    float factor = 0.0f;

    // g = tanApprox(pi x x x factor), then a1, a2, a3 with the current damp.
    void setFrequency(float normalisedFrequency) noexcept
    {
        x = normalisedFrequency;
        g = tanApprox(3.14159265f * normalisedFrequency * factor);
        computeCoefficients();
    }
    // a1, a2, a3 from the stored g and damp (owners that prewarp g themselves call this).
    void computeCoefficients() noexcept
    {
        a1 = 1.0f / ((damp + g) * g + 1.0f);
        a2 = g * a1;
        a3 = g * a2;
    }
    // One sample; returns the low-pass output, all outputs stay in the fields.
    float tick(float in) noexcept
    {
        input = in;
        error = in - ic2eq;
        bandOut = a2 * error + a1 * ic1eq;
        lowOut = a3 * error + a2 * ic1eq + ic2eq;
        ic1eq = 2.0f * bandOut - ic1eq;
        ic2eq = 2.0f * lowOut - ic2eq;
        return lowOut;
    }
    // The high-pass output of the last tick: input - damp x bandOut - lowOut.
    float highOut() const noexcept { return input - damp * bandOut - lowOut; }
    // Silence from here on; the coefficients stay.
    void reset() noexcept
    {
        ic1eq = 0.0f;
        ic2eq = 0.0f;
    }
};

namespace OV::DSP {
using ::StateVariableFilter;
using ::tanApprox;
} // namespace OV::DSP
