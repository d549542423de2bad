#include "Engine/Effect/BEffectChorus.h"

#include <cmath>
#include <numbers>

namespace {

float stepOf(float rateHz, float updateRate) noexcept {
    return updateRate > 0.0f ? static_cast<float>(2.0 * std::sin(std::numbers::pi * rateHz / updateRate)) : 0.0f;
}

} // namespace

void BEffectChorus::SetChorus(float delayMs, float depth, float rateHz, float phase) noexcept {
    float d = depth * kDepthSamples;
    const double length = std::floor(static_cast<double>(delayMs) * sampleRate / 1000.0);
    // The comparisons also turn a NaN delay into an empty line.
    const int l = length >= 0.0 ? static_cast<int>(std::fmin(length, kMaxDelaySamples)) : 0;
    if (!(std::floor(d) < l))
        d = static_cast<float>(l - 1);
    m_delaySamples = l;
    m_depthSamples = d;
    m_centre = l / 2;
    for (LFO& lfo : m_lfo) {
        lfo.rate = rateHz;
        lfo.step = stepOf(rateHz, LFOUpdateRate());
    }
    m_phaseOffset = phase * 0.25f;
    SetLFOPhase();
}

void BEffectChorus::SetLFOPhase() noexcept {
    const double reference = std::atan2(m_lfo[0].sine, m_lfo[0].cosine);
    for (int i = 1; i < kNumLFOs; ++i) {
        const double cycles = (i / 2) * 0.5 + (i % 2) * m_phaseOffset;
        const double angle = reference + 2.0 * std::numbers::pi * cycles;
        m_lfo[i].sine = static_cast<float>(std::sin(angle));
        m_lfo[i].cosine = static_cast<float>(std::cos(angle));
    }
}

void BEffectChorus::CopyCoefficients(BSoundObj* from) {
    BEffectPassThrough::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectChorus*>(from);
    if (other == nullptr || other == this)
        return;
    m_delaySamples = other->m_delaySamples;
    m_centre = other->m_centre;
    m_depthSamples = other->m_depthSamples;
    m_phaseOffset = other->m_phaseOffset;
    for (int i = 0; i < kNumLFOs; ++i) {
        m_lfo[i].rate = other->m_lfo[i].rate;
        m_lfo[i].step = other->m_lfo[i].step;
    }
}
