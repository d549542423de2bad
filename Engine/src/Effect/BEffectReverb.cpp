#include "Engine/Effect/BEffectReverb.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectReverb::NatToUnity_PD(float x) { return expToUnity(x, 0.69314718f, 4.5108595f); }
float BEffectReverb::UnityToNat_PD(float u) { return expFromUnity(u, 0.69314718f, 4.5108595f); }

void BEffectReverb::UpdateSampleRate(float rate)
{
    BEffectPassThrough::UpdateSampleRate(rate);
    dampingFilter.UpdateSampleRate(rate);
}

void BEffectReverb::CopyCoefficients(BSoundObj* from)
{
    BEffectPassThrough::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectReverb*>(from);
    if (other == nullptr || other == this)
        return;
    roomCoef = other->roomCoef;
    fixedCoef = other->fixedCoef;
    colourCoef = other->colourCoef;
    stereoCoef = other->stereoCoef;
    preDelayMs = other->preDelayMs;
    // The copy keeps its own line: the pre-delay is the distance between the two positions.
    preDelayWritePos =
        (preDelayReadPos + (other->preDelayWritePos - other->preDelayReadPos + kPreDelaySamples)) & (kPreDelaySamples - 1);
    dampingFilter.CopyCoefficients(&other->dampingFilter);
}
