#include "Engine/Misc/BContModWithFreq.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace ParConv;

float BContModWithFreq::NatToUnity_Freq(float x)
{
    const float t = static_cast<float>(std::bit_cast<std::int32_t>(x)) * 1.1920929e-7f - 127.0f; // 2^-23
    const float m = t - std::floor(t);
    const float log2x = t + 0.346607f * (m - m * m);
    return clamp((log2x * 0.69314718f + 4.5677142f) / 9.9343166f, 0.0f, 1.0f);
}

float BContModWithFreq::UnityToNat_Freq(float u)
{
    // Not-a-number reads as the bottom, so the integer conversion below stays defined.
    const float y = !(u >= 0.0f) ? -6.5843158f : (std::min(u, 1.0f) * 9.9232006f - 4.5639f) * 1.442695f;
    const float m = y - std::floor(y);
    const auto bits = static_cast<std::int32_t>((y + 127.0f - 0.33971f * (m - m * m)) * 8388608.0f);
    return std::bit_cast<float>(bits);
}

void BContModWithFreq::Initialize(float rate)
{
    BContMod::Initialize(rate);
    invSampleRate = rate != 0.0f ? 1.0f / rate : 0.0f;
}

void BContModWithFreq::UpdateSampleRate(float rate)
{
    BContMod::UpdateSampleRate(rate);
    invSampleRate = rate != 0.0f ? 1.0f / rate : 0.0f;
}

void BContModWithFreq::CopyState(BContMod* from)
{
    // Per voice and block for a group-wide source: only these classes carry the frequency bit.
    if (from != nullptr && (from->KindBits() & kKindFrequency) != 0)
        phase = static_cast<BContModWithFreq*>(from)->phase;
}
