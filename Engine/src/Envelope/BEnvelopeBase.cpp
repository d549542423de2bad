/*
 * Converts envelope parameters between natural values, the 0..1 control range and display text.
 * The two directions of each pair have to remain inverses, or a value would shift when it is
 * stored or edited as text.
 */
#include "Engine/Envelope/BEnvelopeBase.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEnvelopeBase::CopyCoefficients(BSoundObj* from)
{
    BContMod::CopyCoefficients(from);
    DropModInputs();
}

float BEnvelopeBase::NatToUnity_ACurve(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BEnvelopeBase::UnityToNat_ACurve(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }

void BEnvelopeBase::NatToDisplay_ACurve(float x, char* text)
{
    // Shown in percent: 0.5 becomes "50", and DisplayToNat_ACurve divides by 100 to get it back.
    print(text, "%d", truncInt(100.0 * x));
}
float BEnvelopeBase::DisplayToNat_ACurve(char* text)
{
    return static_cast<float>(cleanNumber(text) / 100.0);
}

// Same constants as TimeFromInput uses for modulated attack and hold in BEnvelopeAHDSR.cpp; those
// for decay below match as well. Change them together.
float BEnvelopeBase::NatToUnity_A(float x) { return expToUnity(x, 0.69314718f, 8.9227924f); }
float BEnvelopeBase::UnityToNat_A(float u) { return expFromUnity(u, 0.69314718f, 8.9227924f); }

float BEnvelopeBase::NatToUnity_D(float x) { return expToUnity(x, 0.69314718f, 9.4335651f); }
float BEnvelopeBase::UnityToNat_D(float u) { return expFromUnity(u, 0.69314718f, 9.4335651f); }

// The cube root gives low levels more of the control range: 0.125 sits at 0.5. Negative levels
// give 0, since pow would return NaN for them.
float BEnvelopeBase::NatToUnity_S(float x) { return x < 0.0f ? 0.0f : std::pow(x, 0.33333334f); }
float BEnvelopeBase::UnityToNat_S(float u) { return u * u * u; }
void BEnvelopeBase::NatToDisplay_S(float x, char* text)
{
    // The scale is 6 per doubling, so 0.5 shows as "-6.0". Levels near zero are caught first
    // because their logarithm runs off to minus infinity.
    if (x < 1e-9f)
        word(text, "-inf");
    else
        print(text, "%3.1f", 6.0f * std::log(x) / 0.6931471805599453);
}
float BEnvelopeBase::DisplayToNat_S(char* text)
{
    // Matches the text that NatToDisplay_S writes for silence, which is not a number to parse.
    if (std::strcmp(text, "-inf") == 0)
        return 0.0f;
    return static_cast<float>(std::exp(cleanNumber(text) * 0.6931471805599453 / 6.0));
}

float BEnvelopeBase::NatToUnity_B(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BEnvelopeBase::UnityToNat_B(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }

void BEnvelopeBase::NatToDisplay_B(float x, char* text)
{
    print(text, "%5.1f", 300.0f * x);
}
float BEnvelopeBase::DisplayToNat_B(char* text)
{
    return static_cast<float>(cleanNumber(text) / 300.0);
}
