#include "Engine/Effect/BEffectPhaser.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

float stepOf(float rateHz, float updateRate) noexcept {
    return updateRate > 0.0f ? static_cast<float>(2.0 * std::sin(std::numbers::pi * rateHz / updateRate)) : 0.0f;
}

// q less its whole cycles when it is 1 or more, as subtracting 1 until it is below 1 gives, in
// one step: above 2^53 subtracting 1 no longer changes a double, and a stored phase may be any
// float. Values below 1 stay as they are.
double belowOneCycle(double q) noexcept {
    return q >= 1.0 ? q - std::floor(q) : q;
}

} // namespace

void BEffectPhaser::SetPhaser(float depth, float rateHz, float phase, float feedback) noexcept {
    m_depth = depth;
    for (int i = 0; i < 2; ++i) {
        m_lfo[i].rate = rateHz;
        m_lfo[i].step = stepOf(rateHz, LFOUpdateRate(i));
    }
    m_feedback = feedback * kFeedbackScale;
    // An infinite or NaN phase places the second LFO as no offset does.
    const double p = std::isfinite(phase) ? phase * 0.25 : 0.0;
    m_phaseOffset = static_cast<float>(p);

    // Where the first LFO stands, from its cosine state; the sine state gives the half cycle.
    const LFO& first = m_lfo[0];
    const double x = first.cosine;
    double angle = x >= 1.0 ? 0.0 : (x <= -1.0 ? std::numbers::pi : std::acos(x));
    if (first.step * first.sine < 0.0f)
        angle = kTwoPi - angle;
    const double r = std::fmin(std::fmax(angle / kTwoPi, 0.0), 1.0);
    const double q = belowOneCycle(p + (1.0 - r));
    const double second = (1.0 - q) * kTwoPi;
    m_lfo[1].sine = static_cast<float>(std::sin(second));
    m_lfo[1].cosine = static_cast<float>(std::cos(second));
}

void BEffectPhaser::CopyCoefficients(BSoundObj* from) {
    BEffectMod::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectPhaser*>(from);
    if (other == nullptr || other == this)
        return;
    m_depth = other->m_depth;
    m_feedback = other->m_feedback;
    m_phaseOffset = other->m_phaseOffset;
    for (int i = 0; i < 2; ++i) {
        m_lfo[i].rate = other->m_lfo[i].rate;
        m_lfo[i].step = other->m_lfo[i].step;
    }
}
