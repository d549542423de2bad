/*
 * A one-pole filter with a single stored value per channel, giving either the low-pass output or
 * the input minus it. Cutoff changes become a target for the ramped coefficient g, while type
 * changes switch the two output weights at once without a ramp. The response curve is worked out
 * from the cutoff parameter itself and does not use the ramped coefficient.
 */
#include "Engine/Filter/IDSPCore/FilterSV1.h"

#include "Engine/Filter/BFilterBase.h"

#include <algorithm>
#include <cmath>

namespace OV::TESSORAFX {

bool FilterSV1::onInit()
{
    clearValues();
    onReset();
    return true;
}

void FilterSV1::onReset() { std::fill(std::begin(m_state), std::end(m_state), 0.0f); }

void FilterSV1::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    const unsigned channels = channelsToRun();
    const float inc = m_smooth.increments[0];
    float g = m_smooth.current[0];
    for (unsigned c = 0; c < channels; ++c) {
        // Every channel sees the same ramp; only the last one moves the stored value on.
        g = m_smooth.current[0];
        float z = m_state[c];
        const float* x = in[c];
        float* y = out[c];
        for (unsigned i = 0; i < frames; ++i) {
            g += inc;
            const float v = x[i];
            // z settles at half the low-pass output, hence the factor 2. With g = 1 and a constant
            // input of 1 from rest, lp is 0.5, z becomes 0.5, and the next lp is 1.
            const float lp = (g * v + 2.0f * z) / (g + 1.0f);
            z += g * (v - lp);
            // The input sample was read into v beforehand, so a channel may use one buffer for
            // input and output.
            y[i] = m_lp * lp + m_hp * (v - lp);
        }
        m_state[c] = SV::flushTiny(z);
    }
    if (channels > 0)
        m_smooth.current[0] = g;
}

void FilterSV1::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    m_params[index] = value;
    if (index == kCutoff) {
        deriveCutoff();
        markDirty();
    } else if (index == kType) {
        setFilterType(static_cast<tFilterTypes>(SV::typeOf(value, 1)));
    }
}

void FilterSV1::clone(const IDSPCore4Tessora* other)
{
    const FilterSV1& o = copyValues(other);
    // Going through setFilterType also rebuilds m_lp and m_hp, which have to agree with m_type.
    setFilterType(static_cast<tFilterTypes>(o.m_type));
    markDirty();
}

void FilterSV1::setFilterType(tFilterTypes type)
{
    m_type = std::clamp(static_cast<int>(type), 0, 1);
    deriveModes();
}

void FilterSV1::deriveModes()
{
    m_lp = m_type == kLowPass ? 1.0f : 0.0f;
    m_hp = m_type == kHighPass ? 1.0f : 0.0f;
}

void FilterSV1::deriveCutoff()
{
    // A cutoff of 0.5 gives pitch 77.5.
    const double pitch = std::min(115.0 * SV::unitClamp(m_params[kCutoff]) + 20.0, 160.0);
    m_smooth.targets[0] = SV::cutoffCoef(Pitch::hz(pitch), m_invSampleRate);
}

void FilterSV1::getMagnitudeResponse(double* values, int count) const
{
    const double w = SV::displayOmega(m_params[kCutoff]);
    // Coefficients run from the constant term upwards: w / (s + w) for low-pass and s / (s + w)
    // for high-pass, both about 0.707 at the cutoff.
    std::complex<double> num[2] = {m_type == kLowPass ? w : 0.0, m_type == kHighPass ? 1.0 : 0.0};
    std::complex<double> den[2] = {w, 1.0};
    for (int i = 0; i < count; ++i) {
        std::complex<double> s(0.0, 2.0 * BFilterBase::kPi * SV::displayHz(i, count));
        values[i] = std::abs(BFilterBase::EvalResponse(num, den, 1, s));
    }
}

} // namespace OV::TESSORAFX
