#pragma once
// OV::DSP::CSL::Harmonics<N>: the harmonic generator of the saturating compressor's third
// saturation model: tanh of the input plus a band-limited polynomial of a second, driven tanh.
// A plain value type owned by one channel state and run on its audio thread; allocates nothing.

#include "dsp/CSLBiquad.h"

#include <cmath>

namespace OV::DSP::CSL {

template <int N>
struct Harmonics {
    static_assert(N == 5, "the evaluation is written for five harmonics");

    // [audio] t = tanh(x) plus the output gain times the high-passed polynomial of the
    // low-passed tanh(x * drive factor).
    double evaluate(double x) noexcept
    {
        const double t = std::tanh(x);
        double u = std::tanh(x * m_fDriveFactor);
        if (m_LowPass.flag)
            u = m_LowPass.tick(u);
        double h = (((m_afCoef[5] * u + m_afCoef[4]) * u + m_afCoef[3]) * u + m_afCoef[2]) * u * u;
        if (m_HighPass.flag)
            h = m_HighPass.tick(h);
        return t + m_fOutputGain * h;
    }

    // Polynomial coefficients c0..c5; c0 and c1 are not used by the evaluation.
    double m_afCoef[N + 1] = {};
    double m_fOutputGain = 0.0;
    double m_fDriveFactor = 0.0;
    Biquad m_HighPass;
    Biquad m_LowPass;
    double m_fSampleRate = 44100.0;
    bool m_bInitialised = false;
};

} // namespace OV::DSP::CSL
