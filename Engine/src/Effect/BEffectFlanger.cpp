#include "Engine/Effect/BEffectFlanger.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectFlanger::NatToUnity_Colour(float x) { return linearToUnity(x, 0.0f, 5.0f); }
float BEffectFlanger::UnityToNat_Colour(float u) { return linearFromUnity(u, 0.0f, 5.0f); }

void BEffectFlanger::NatToDisplay_Colour(float x, char* text)
{
    print(text, "%5.1f", 20.0f * x);
}
float BEffectFlanger::DisplayToNat_Colour(char* text)
{
    return static_cast<float>(cleanNumber(text) / 20.0);
}

void BEffectFlanger::CopyCoefficients(BSoundObj* from)
{
    BEffectMod::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectFlanger*>(from);
    if (other == nullptr || other == this)
        return;
    // The oscillator states run on in the copy; only the rates follow the template.
    modulationDepth = other->modulationDepth;
    delayLength = other->delayLength;
    feedbackCoef = other->feedbackCoef;
    phaseOffset = other->phaseOffset;
    for (int i = 0; i < kNumLFOs; ++i) {
        lfo[i].speed = other->lfo[i].speed;
        lfo[i].increment = other->lfo[i].increment;
    }
}
