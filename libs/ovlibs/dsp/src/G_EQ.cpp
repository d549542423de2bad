#include "dsp/G_EQ.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace OV::DSP::CSL {

namespace {

bool valid(int index) { return index >= 0 && index < G_EQ::kNumRecords; }

} // namespace

float G_EQ::UnityToNat(eParameters index, float u)
{
    if (!valid(index))
        return -1.0f;
    FXParameter<11>& entry = sDummyFXParam[index];
    entry.storeValue(u);
    return static_cast<float>(entry.rangeValue(u));
}

float G_EQ::NatToUnity(eParameters index, float x)
{
    if (!valid(index))
        return -1.0f;
    FXParameter<11>& entry = sDummyFXParam[index];
    const double u = entry.rangeUnity(x);
    entry.storeValue(u);
    return static_cast<float>(u);
}

float G_EQ::LastUnity(int index)
{
    return valid(index) ? static_cast<float>(sDummyFXParam[index].loadValue()) : -1.0f;
}

} // namespace OV::DSP::CSL

namespace OV::DSP::CSL {

void G_EQ::getActiveBiquadCoeffs(unsigned int channel, Biquad (&sections)[kMaxSections], unsigned int& count) const
{
    count = 0;
    if (channel >= kMaxChannels)
        return;
    const Channel& c = m_channels[channel];
    for (; count < c.count; ++count)
        sections[count] = c.sections[count];
}

void G_EQ::setActiveBiquadCoeffs(unsigned int channel, const Biquad* sections, unsigned int count)
{
    if (channel >= kMaxChannels)
        return;
    Channel& c = m_channels[channel];
    c.count = sections == nullptr ? 0 : (count < kMaxSections ? count : kMaxSections);
    for (unsigned i = 0; i < c.count; ++i)
        c.sections[i] = sections[i];
    c.state.fill(0.0);
}

void G_EQ::setGModeParameters(float lfGain, float lfFreq, bool lfSwitch, float lmfGain, float lmfFreq, float lmfQ,
                              float hmfGain, float hmfFreq, float hmfQ, float hfGain, float hfFreq,
                              bool hfSwitch) noexcept
{
    const float values[] = {lfGain, lfFreq, lfSwitch ? 1.0f : 0.0f, lmfGain, lmfFreq, lmfQ,
                            hmfGain, hmfFreq, hmfQ, hfGain, hfFreq, hfSwitch ? 1.0f : 0.0f};
    constexpr unsigned kIndexes[] = {kLFGain, kLFFreq, kLFSwitch, kLMFGain, kLMFFreq, kLMFQ,
                                     kHMFGain, kHMFFreq, kHMFQ, kHFGain, kHFFreq, kHFSwitch};
    for (unsigned i = 0; i < std::size(kIndexes); ++i)
        setParameter(kIndexes[i], values[i]);
}

bool G_EQ::onInit()
{
    m_initialised = true;
    return true;
}

void G_EQ::onReset()
{
    for (Channel& c : m_channels)
        c.state.fill(0.0);
}

void G_EQ::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (in == nullptr || out == nullptr)
        return;
    const unsigned channels = std::min(m_numInputChannels, m_numOutputChannels);
    for (unsigned ch = 0; ch < channels; ++ch) {
        const float* x = in[ch];
        float* y = out[ch];
        if (x == nullptr || y == nullptr)
            continue;
        if (ch >= kMaxChannels || m_channels[ch].count == 0) {
            if (x != y)
                std::memmove(y, x, sizeof(float) * frames);
            continue;
        }
        Channel& c = m_channels[ch];
        for (unsigned n = 0; n < frames; ++n) {
            double v = x[n];
            for (unsigned s = 0; s < c.count; ++s) {
                const Biquad& q = c.sections[s];
                double& z1 = c.state[2 * s];
                double& z2 = c.state[2 * s + 1];
                const double w = q.b0 * v + z1;
                z1 = q.b1 * v - q.a1 * w + z2;
                z2 = q.b2 * v - q.a2 * w;
                v = w;
            }
            y[n] = static_cast<float>(v);
        }
    }
}

void G_EQ::setParameter(unsigned index, float value)
{
    if (index < kNumParameters)
        m_values[index] = value;
}

float G_EQ::getParameter(unsigned index) const { return index < kNumParameters ? m_values[index] : 0.0f; }

void G_EQ::clone(const IDSPCore4Tessora* other)
{
    const auto* same = dynamic_cast<const G_EQ*>(other);
    if (same == nullptr || same == this)
        return;
    m_values = same->m_values;
    m_gModeOn = same->m_gModeOn;
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
        m_channels[ch].sections = same->m_channels[ch].sections;
        m_channels[ch].count = same->m_channels[ch].count;
    }
}

} // namespace OV::DSP::CSL
