#pragma once
// OV::DSP::CSL::GRMeter: the gain-reduction meter of the console compressors. It turns the
// linear gain a compressor applies into a reading in units of 20 dB of reduction (0 none, 1 at
// 20 dB or more) with meter ballistics: a growing reduction is approached exponentially (to 1 %
// of the distance in 300 ms), a shrinking one falls at a constant 20 dB per 300 ms. Held by value
// in its core, which calls setSampleRate from its sample-rate hook and track once per frame
// ([audio]); read is a plain load. Nothing resets the reading.

#include <algorithm>
#include <cmath>

namespace OV::DSP::CSL {

class GRMeter {
public:
    virtual ~GRMeter() = default;

    // Three lines of the fields on standard output. Debugging only: never on an audio path.
    virtual void print();

    // rate: track calls per second. A rate that gives less than one call in 300 ms (0, negative,
    // not a number) is taken as one call, so no coefficient becomes infinite.
    virtual void setSampleRate(double rate)
    {
        double n = 0.3 * rate;
        if (!(n >= 1.0))
            n = 1.0;
        m_fGRMeterAlpha = std::exp(-4.605170185988091 / n);
        m_fGRMeterDelta = 1.0 / n;
    }

    // One step toward the reading of gain (1 = no reduction; 0.1 and below read 1, a gain of 0
    // or not a number as well, without a logarithm of 0).
    virtual void track(double gain) { trackTarget(-std::log10(std::max(0.1, gain))); }

    // The same step for a reading target the caller already has (-log10 of the floored gain),
    // for a core that knows its gain as an exponent and need not take the logarithm.
    void trackTarget(double target)
    {
        if (target > m_fCurrentValue)
            m_fCurrentValue = m_fGRMeterAlpha * m_fCurrentValue + (1.0 - m_fGRMeterAlpha) * target;
        else
            m_fCurrentValue -= std::min(m_fGRMeterDelta, m_fCurrentValue - target);
    }

    virtual double read() const { return m_fCurrentValue; }

    double m_fCurrentValue = 0.0;
    double m_fGRMeterAlpha = 1.0;
    double m_fGRMeterDelta = 1.0;
};

} // namespace OV::DSP::CSL
