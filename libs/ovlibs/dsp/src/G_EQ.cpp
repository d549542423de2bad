#include "dsp/G_EQ.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace OV::DSP::CSL {

namespace {

struct Record {
    std::atomic<float> current;
    float minimum;
    float maximum;
    bool logarithmic;
};

// Index 2 is the HF band's unused slot; it keeps a plain 0..1 record.
Record s_records[G_EQ::kNumParameters] = {
    {{0.5f}, -20.0f, 20.0f, false},   {{0.5f}, 1500.0f, 22000.0f, true}, {{0.0f}, 0.0f, 1.0f, false},
    {{0.5f}, -20.0f, 20.0f, false},   {{0.5f}, 600.0f, 7000.0f, true},   {{0.5f}, 0.7f, 2.5f, false},
    {{0.5f}, -20.0f, 20.0f, false},   {{0.5f}, 199.96f, 2500.0f, true},  {{0.5f}, 0.7f, 2.5f, false},
    {{0.5f}, -20.0f, 20.0f, false},   {{0.5f}, 40.02f, 600.0f, true},
};

bool valid(int index) { return index >= 0 && index < G_EQ::kNumParameters; }

} // namespace

float G_EQ::UnityToNat(int index, float u)
{
    if (!valid(index))
        return -1.0f;
    Record& r = s_records[index];
    r.current.store(u, std::memory_order_relaxed);
    if (!r.logarithmic)
        return r.minimum + u * (r.maximum - r.minimum);
    const float lo = std::log10(r.minimum);
    return std::pow(10.0f, lo + u * (std::log10(r.maximum) - lo));
}

float G_EQ::NatToUnity(int index, float x)
{
    if (!valid(index))
        return -1.0f;
    Record& r = s_records[index];
    float u = 0.0f;
    if (!r.logarithmic) {
        u = (x - r.minimum) / (r.maximum - r.minimum);
    } else if (x > 0.0f) {
        const float lo = std::log10(r.minimum);
        u = (std::log10(x) - lo) / (std::log10(r.maximum) - lo);
    }
    u = std::clamp(u, 0.0f, 1.0f);
    r.current.store(u, std::memory_order_relaxed);
    return u;
}

float G_EQ::LastUnity(int index)
{
    return valid(index) ? s_records[index].current.load(std::memory_order_relaxed) : -1.0f;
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
}

} // namespace OV::DSP::CSL
