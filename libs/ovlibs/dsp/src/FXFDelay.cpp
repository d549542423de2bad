#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

float FXFDelay::UnityToDisp(int index, float u)
{
    switch (index) {
    case kLowCut: return std::pow(10.0f, 2.0f * u + 1.0f);
    case kHighCut: return 19800.0f * u + 200.0f;
    case kFeedback: return u * s_fMaxFeedbackFactor * 100.0f;
    case kRate: return std::pow(10.0f, 2.0f * u - 1.0f);
    case kDiffSize: return 9.0f * u + 1.0f;
    case kDiffMovement: return 10.0f * u;
    default: return -1.0f;
    }
}

float FXFDelay::DispToUnity(int index, float v)
{
    switch (index) {
    case kLowCut: return (std::log10(v) - 1.0f) * 0.5f;
    case kHighCut: return (v - 200.0f) / 19800.0f;
    case kFeedback: return v / 120.0f;
    case kRate: return (std::log10(v) + 1.0f) * 0.5f;
    case kDiffSize: return (v - 1.0f) / 9.0f;
    case kDiffMovement: return v / 10.0f;
    default: return -1.0f;
    }
}

void FXFDelay::setParameter(unsigned index, float value)
{
    if (index >= static_cast<unsigned>(kNumRawParameters))
        return;
    m_values[index] = value;
    if (index == kFeedback || index == kTime)
        updateTail();
}

void FXFDelay::clone(const IDSPCore4Tessora* other)
{
    const auto* same = dynamic_cast<const FXFDelay*>(other);
    if (same == nullptr || same == this)
        return;
    for (unsigned i = 0; i < static_cast<unsigned>(kNumRawParameters); ++i)
        if (same->m_values[i] != m_values[i])
            setParameter(i, same->m_values[i]);
}

void FXFDelay::updateTail() noexcept
{
    // Values outside 0..1 (or not a number) are held to the range.
    const auto unity = [](float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; };
    const double time = unity(m_values[kTime]) * s_fMaxDelayTimeMs * 0.5;
    const double feedback = unity(m_values[kFeedback]) * s_fMaxFeedbackFactor;
    double repeats = 0.0;
    if (feedback >= 1.0)
        repeats = s_fMaxTailMs;
    else if (feedback > 0.0)
        repeats = std::ceil(std::log(1.0e-3) / std::log(feedback));
    m_tailMs = std::min(time * (1.0 + repeats), s_fMaxTailMs);
}

} // namespace OV::DSP
