/*
 * Adds a pulse width to the base LFO, starting at 0.5; both parameter conversions share the limits
 * 0.05 and 0.95 so that they match.
 */
#include "Engine/LFO/BLfoBasePW.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BLfoBasePW::NatToUnity_PW(float x) { return bipolarToUnity(x, 0.05f, 0.95f); }
float BLfoBasePW::UnityToNat_PW(float u) { return bipolarFromUnity(u, 0.05f, 0.95f); }

void BLfoBasePW::Initialize(float rate)
{
    BLfoBase::Initialize(rate);
    pulseWidth = 0.5f;
}

void BLfoBasePW::CopyCoefficients(BSoundObj* from)
{
    BLfoBase::CopyCoefficients(from);
    // A source of another type leaves the current width unchanged.
    if (auto* other = dynamic_cast<BLfoBasePW*>(from))
        pulseWidth = other->pulseWidth;
}
