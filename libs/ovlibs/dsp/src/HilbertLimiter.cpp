#include "dsp/HilbertLimiter.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

float dBToGain(float dB) noexcept { return std::pow(10.0f, dB / 20.0f); }
float unit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

// All-pass warping of the detector's Hilbert transformer.
constexpr float kWarp = 0.89f;

} // namespace

HilbertLimiter::HilbertLimiter(bool linearPhase) : m_linearPhase(linearPhase), m_HannFilter(32), m_Hilbert(0.0f)
{
    m_HannFilter.setPeriod(44100);
}

bool HilbertLimiter::onInit()
{
    m_parameters[kThreshold] = 1.0f;
    m_parameters[kRelease] = 0.5f;
    m_parameters[kCeiling] = 1.0f;
    m_parameters[kSideChain] = 0.0f;
    processControlRate();
    onReset();
    return true;
}

bool HilbertLimiter::onSetSampleRate(float sampleRate, int)
{
    m_sampleRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // One look-ahead window per 44.1 kHz of rate; the Hann filter's sums are renewed once a
    // second, and the Hilbert sections delay by one sample per 44.1 kHz (at least 1).
    const int rateFactor = std::max(1, static_cast<int>(std::min(m_sampleRate / 44100.0f, 64.0f)));
    const int window = rateFactor * (m_linearPhase ? 32 : 128);
    m_HannFilter.setWindowSize(window);
    m_HannFilter.setPeriod(std::max(window, static_cast<int>(std::min(m_sampleRate, 1.0e9f))));
    m_Hilbert = HilbertTransformer(-kWarp);
    m_Hilbert.setDelay(rateFactor);
    processControlRate();
    onReset();
    return true;
}

void HilbertLimiter::onReset()
{
    m_envelope = 0.0f;
    m_gainReductionDB = 0.0f;
}

void HilbertLimiter::processControlRate()
{
    // Threshold -40..0 dB raises the signal by as much before the 0 dB limit; ceiling -40..-0.3 dB.
    m_inputGain = dBToGain(40.0f - 40.0f * m_parameters[kThreshold]);
    m_ceilingGain = dBToGain(39.7f * m_parameters[kCeiling] - 40.0f);
    // Release 1..500 ms: the envelope falls by 60 dB over that time.
    const float releaseMs = std::pow(500.0f, m_parameters[kRelease]);
    m_releaseFactor = std::pow(0.001f, 1000.0f / (releaseMs * m_sampleRate));
}

void HilbertLimiter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                  unsigned)
{
    const bool keyed = m_parameters[kSideChain] > 0.5f;
    const float* detect0 = keyed ? in[2] : in[0];
    const float* detect1 = keyed ? in[3] : in[1];
    float smallest = 1.0f;
    for (unsigned i = 0; i < frames; ++i) {
        const float level = std::max(std::fabs(detect0[i]), std::fabs(detect1[i])) * m_inputGain;
        m_envelope = std::max(level, m_envelope * m_releaseFactor);
        const float gain = m_envelope > 1.0f ? 1.0f / m_envelope : 1.0f;
        smallest = std::min(smallest, gain);
        const float g = gain * m_inputGain * m_ceilingGain;
        // Both reads before the writes: the outputs may be the inputs.
        const float l = in[0][i], r = in[1][i];
        out[0][i] = l * g;
        out[1][i] = r * g;
    }
    m_gainReductionDB = smallest < 1.0f ? -20.0f * std::log10(smallest) : 0.0f;
}

void HilbertLimiter::setParameter(unsigned index, float value)
{
    if (index < kNumParameters)
        m_parameters[index] = unit(value);
}

float HilbertLimiter::getParameter(unsigned index) const
{
    if (index < kNumParameters)
        return m_parameters[index];
    return index == kGainReduction ? m_gainReductionDB : 0.0f;
}

} // namespace OV::DSP
