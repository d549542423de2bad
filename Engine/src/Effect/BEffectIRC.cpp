#include "Engine/Effect/BEffectIRC.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectIRC::NatToUnity_PDl(float x) { return expToUnity(x, 0.69314718f, 5.0172796f); }
float BEffectIRC::UnityToNat_PDl(float u) { return expFromUnity(u, 0.69314718f, 5.0172796f); }

float BEffectIRC::NatToUnity_Len(float x) { return linearToUnity(x, 0.5f, 1.0f); }
float BEffectIRC::UnityToNat_Len(float u) { return linearFromUnity(u, 0.5f, 1.0f); }

float BEffectIRC::NatToUnity_EQFreq(float x)
{
    if (x <= 0.0f)
        return 0.0f; // no logarithm: below the range
    return clamp((std::log(x) - 2.9957323f) / 6.9077549f, 0.0f, 1.0f);
}
float BEffectIRC::UnityToNat_EQFreq(float u)
{
    if (u < 0.0f)
        return std::exp(2.9957323f);
    return std::exp(std::min(u, 1.0f) * 6.9077549f + 2.9957323f);
}

void BEffectIRC::SetIRC(const BFileName& irFile, float sampleRateDecFactor, int convolutionBlockSize, float preDelay,
                        float lengthRatioER, float freqLowPassER, float freqHighPassER, float lengthRatioLR,
                        float freqLowPassLR, float freqHighPassLR, bool reverse, bool autoGain,
                        bool preserveLengthIR, bool bypassLatencyCompensation, float erLrCrossPoint, bool envActive,
                        const float (&envTime)[kNumEnvPoints], const float (&envLevel)[kNumEnvPoints])
{
    Settings& s = m_settings;
    s.irFile = irFile;
    s.sampleRateDecFactor = sampleRateDecFactor;
    s.convolutionBlockSize = convolutionBlockSize;
    s.preDelay = preDelay;
    s.lengthRatioER = lengthRatioER;
    s.freqLowPassER = freqLowPassER;
    s.freqHighPassER = freqHighPassER;
    s.lengthRatioLR = lengthRatioLR;
    s.freqLowPassLR = freqLowPassLR;
    s.freqHighPassLR = freqHighPassLR;
    s.reverse = reverse;
    s.autoGain = autoGain;
    s.preserveLengthIR = preserveLengthIR;
    s.bypassLatencyCompensation = bypassLatencyCompensation;
    s.erLrCrossPoint = erLrCrossPoint;
    s.envActive = envActive;
    std::copy(std::begin(envTime), std::end(envTime), std::begin(s.envTime));
    std::copy(std::begin(envLevel), std::end(envLevel), std::begin(s.envLevel));
}
