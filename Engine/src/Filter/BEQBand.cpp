#include "Engine/Filter/BEQBand.h"

#include "BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace ParConv;

float BEQBand::NatToUnity_FreqPrecise(float x)
{
    return (std::log(std::max(x, std::numeric_limits<float>::min())) - 2.9957323f) / 6.9077554f;
}
float BEQBand::UnityToNat_FreqPrecise(float u)
{
    return static_cast<float>(std::exp(6.907755278982137 * u + 2.995732273553991));
}

float BEQBand::NatToUnity_BW(float x) { return linearToUnity(x, 0.33333334f, 2.6666667f); }
float BEQBand::UnityToNat_BW(float u) { return linearFromUnity(u, 0.33333334f, 2.6666667f); }

float BEQBand::NatToUnity_Gain(float x) { return bipolarToUnity(x, -18.0f, 18.0f); }
float BEQBand::UnityToNat_Gain(float u) { return bipolarFromUnity(u, -18.0f, 18.0f); }
