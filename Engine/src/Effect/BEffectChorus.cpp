#include "Engine/Effect/BEffectChorus.h"

#include <algorithm>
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
    for (int i = 0; i < kNumLFOs; ++i) {
        m_lfo[i].rate = rateHz;
        m_lfo[i].step = stepOf(rateHz, LFOUpdateRate(i));
    }
    m_phaseOffset = phase * 0.25f;
    SetLFOPhase();
}

void BEffectChorus::SetLFOPhase() noexcept {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const LFO& first = m_lfo[0];
    // The cosine drifts slightly outside -1..1 as the coupled oscillator runs.
    const double x = first.cosine;
    double angle = x >= 1.0 ? 0.0 : (x <= -1.0 ? std::numbers::pi : std::acos(x));
    if (static_cast<double>(first.sine) * first.step < 0.0)
        angle = kTwoPi - angle;
    const double f = 1.0 - std::clamp(angle / kTwoPi, 0.0, 1.0);
    const auto frac = [](double v) { return v - std::floor(v); };
    const double s = m_phaseOffset;
    const double phase2 = frac(f + 0.015);
    const double phases[kNumLFOs - 1] = {frac(s + f), phase2, frac(s + phase2)};
    for (int i = 1; i < kNumLFOs; ++i) {
        const double a = kTwoPi * (1.0 - phases[i - 1]);
        m_lfo[i].sine = static_cast<float>(std::sin(a));
        m_lfo[i].cosine = static_cast<float>(std::cos(a));
    }
}

void BEffectChorus::CopyCoefficients(BSoundObj* from) {
    BEffectMod::CopyCoefficients(from);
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
