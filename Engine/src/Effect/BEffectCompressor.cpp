#include "Engine/Effect/BEffectCompressor.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace ParConv;

float BEffectCompressor::NatToUnity_Atk(float x) { return expToUnity(x, 1.0986123f, 5.811141f); }
float BEffectCompressor::UnityToNat_Atk(float u) { return expFromUnity(u, 1.0986123f, 5.811141f); }

float BEffectCompressor::NatToUnity_Dcy(float x) { return expToUnity(x, 3.9512436f, 3.8736022f); }
float BEffectCompressor::UnityToNat_Dcy(float u) { return expFromUnity(u, 3.9512436f, 3.8736022f); }

float BEffectCompressor::NatToUnity_Threshold(float x) { return linearToUnity(x, -68.0f, 65.0f); }
float BEffectCompressor::UnityToNat_Threshold(float u) { return linearFromUnity(u, -68.0f, 65.0f); }

float BEffectCompressor::NatToUnity_Ratio(float x)
{
    if (x < 0.0f)
        return 1.0f; // no logarithm: beyond the strongest ratio
    const float v = (std::log(x) + 3.2188759f) / 3.2188759f; // ln 25
    if (v < 0.0f)
        return 1.0f;
    return 1.0f - std::min(v, 1.0f);
}

float BEffectCompressor::UnityToNat_Ratio(float u)
{
    const float w = 1.0f - u;
    if (w < 0.0f)
        return std::exp(-3.2188759f);
    return std::exp(std::min(w, 1.0f) * 3.2188759f - 3.2188759f);
}

void BEffectCompressor::NatToDisplay_Ratio(float x, char* text) { print(text, "1:%4.1f", 1.0 / x); }

float BEffectCompressor::DisplayToNat_Ratio(char* text)
{
    char number[127];
    if (text[0] == '1' && text[1] == ':') {
        if (text[2] == '-')
            return 1.0f;
        std::snprintf(number, sizeof number, "%s", text + 2);
    } else {
        if (text[0] == '-')
            return 1.0f;
        std::snprintf(number, sizeof number, "%s", text);
    }
    const double ratio = cleanNumber(number);
    if (ratio == 0.0)
        return std::numeric_limits<float>::infinity();
    return static_cast<float>(1.0 / ratio);
}

void BEffectCompressor::SetCompressor(float threshold, float ratio, float attack, float release,
                                      std::int32_t model, bool stereoLink) noexcept {
    m_values.threshold = threshold;
    m_values.ratio = ratio;
    m_values.attack = attack;
    m_values.release = release;
    m_values.model = model;
    m_values.stereoLink = stereoLink;
}

void BEffectCompressor::CopyCoefficients(BSoundObj* from) {
    if (const BEffectCompressor* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
