#include "Engine/Effect/BEffectLoFi.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {
// Without a stored rate (or with a nonsense one) the engine's own fallback rate stands in, so
// the conversions never divide by 0.
double conversionRate()
{
    const float rate = BEffectLoFi::tmpSampleRate.load(std::memory_order_relaxed);
    return rate >= 10.0f && std::isfinite(rate) ? rate : 44100.0;
}
} // namespace

void BEffectLoFi::NatToDisplay_Bits(float x, char* text)
{
    const float bits = std::max(16.0f * x, 1.0f);
    if (bits > 15.0f)
        word(text, "off");
    else
        print(text, "%5.1f", bits);
}

float BEffectLoFi::DisplayToNat_Bits(char* text)
{
    if (std::strcmp(text, "off") == 0)
        return 1.0f;
    return static_cast<float>(cleanNumber(text) * 0.0625);
}

void BEffectLoFi::NatToDisplay_Freq(float x, char* text)
{
    const double rate = conversionRate();
    const double hz = std::max(static_cast<double>(x) * rate, 50.0);
    if (hz / rate > 0.99)
        word(text, "off");
    else
        BSoundObj::NatToDisplay_Real(static_cast<float>(hz), text);
}

float BEffectLoFi::DisplayToNat_Freq(char* text)
{
    const char* cleaned = BString::MakeNumInputSafe(text);
    if (std::strcmp(cleaned, "off") == 0)
        return 1.0f;
    const std::size_t n = std::strlen(cleaned);
    double hz = 0.0;
    if (n >= 2 && cleaned[n - 1] == 'k') {
        char number[512];
        std::memcpy(number, cleaned, n - 1);
        number[n - 1] = '\0';
        hz = leadingNumber(number) * 1000.0;
    } else {
        hz = leadingNumber(cleaned);
    }
    return static_cast<float>(hz / conversionRate());
}

void BEffectLoFi::CopyCoefficients(BSoundObj* from) {
    const BEffectLoFi* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    bitReduction = other->bitReduction;
    levels = other->levels;
    levelsInv = other->levelsInv;
    rateReduction = other->rateReduction;
    holdStep = other->holdStep;
    holdStepTarget = other->holdStepTarget;
    integerSteps = other->integerSteps;
    noiseCoef = other->noiseCoef;
    noiseLevel = other->noiseLevel;
    bits = other->bits;
    rate = other->rate;
}
