#include "dsp/FreqShifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace OV::DSP {

namespace {

// Added to the Hilbert inputs: a decaying tail then settles on a tiny constant instead of running
// the all-pass recursions through subnormal values, which cost many times a normal sample on
// x86 when the caller has not set flush-to-zero. It passes the all-passes unchanged and sits some
// 380 dB below full scale in the wet signal.
constexpr float kAntiDenormal = 1e-19f;

} // namespace

bool FreqShifterProcessor::setSampleRate(float sampleRate) noexcept
{
    m_sampleRate = sampleRate;
    m_hilbert = HilbertTransformer(-0.3f);
    // One sample per 44.1 kHz, so that the pair keeps its phase relation over the same audio band
    // at every rate; below 44.1 kHz a delay of 1 still gives a single sideband.
    const float perRate = std::min(8.0f, std::floor((sampleRate + 1.0f) / 44100.0f));
    m_hilbert.setDelay(std::max(1, static_cast<int>(perRate)));
    m_oscillator.amplitude = 1.0;
    m_oscillator.setIncrement(static_cast<double>(m_shiftHz) * (2.0 * std::numbers::pi) / m_sampleRate);
    m_oscillator.re = 1.0;
    m_oscillator.im = 0.0;
    return true;
}

void FreqShifterProcessor::setShiftFrequency(float hz) noexcept
{
    m_shiftHz = hz;
    m_oscillator.setIncrement(static_cast<double>(hz) * (2.0 * std::numbers::pi) / m_sampleRate);
}

void FreqShifterProcessor::reset() noexcept
{
    m_oscillator.re = 1.0;
    m_oscillator.im = 0.0;
    m_hilbert.reset();
}

bool FreqShifter::onSetSampleRate(float sampleRate, int)
{
    return m_processor.setSampleRate(sampleRate);
}

void FreqShifter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                               unsigned)
{
    const float blendL = m_parameters[kLeftBlend];
    const float blendR = m_parameters[kRightBlend];
    const float mix = m_parameters[kMix];
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    for (unsigned i = 0; i < frames; ++i) {
        const float l = inL[i];
        const float r = inR[i];
        const HilbertTransformer::Output h = m_processor.processHilbert(l + kAntiDenormal, r + kAntiDenormal);
        float zr, zi;
        m_processor.tickOscillator(zr, zi);
        const float lowerL = h.first.b * zr - h.first.a * zi;
        const float upperL = h.first.b * zr + h.first.a * zi;
        const float lowerR = h.second.b * zr - h.second.a * zi;
        const float upperR = h.second.b * zr + h.second.a * zi;
        const float wetL = (1.0f - blendL) * lowerL + blendL * upperL;
        const float wetR = (1.0f - blendR) * lowerR + blendR * upperR;
        outL[i] = (1.0f - mix) * l + mix * wetL;
        outR[i] = (1.0f - mix) * r + mix * wetR;
    }
}

void FreqShifter::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    m_parameters[index] = value;
    if (index == kFrequency)
        m_processor.setShiftFrequency(shiftForValue(value));
}

float FreqShifter::getParameter(unsigned index) const
{
    return index < kNumParameters ? m_parameters[index] : 0.0f;
}

} // namespace OV::DSP
