#include "Engine/Effect/BEffectDelay.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectDelay::NatToUnity_Time(float x) { return expToUnity(x, 1.9459101f, 6.0272455f); }
float BEffectDelay::UnityToNat_Time(float u) { return expFromUnity(u, 1.9459101f, 6.0272455f); }

void BEffectDelay::SetDelay(float timeMs, float feedback, float damping, float pan) noexcept
{
    m_timeMs = timeMs;
    m_feedback = feedback;
    m_damping = damping;
    m_pan = pan;
}

void BEffectDelay::CopyCoefficients(BSoundObj* from)
{
    BEffectPassThrough::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectDelay*>(from);
    if (other == nullptr || other == this)
        return;
    SetDelay(other->m_timeMs, other->m_feedback, other->m_damping, other->m_pan);
    // The copy keeps its own line: the delay is the distance between the two positions.
    writePos = (readPos + (other->writePos - other->readPos)) & kIndexMask;
    dampingCoef = other->dampingCoef;
    feedbackCoef = other->feedbackCoef;
}
