#include "Engine/Effect/BEffectRotator.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectRotator::NatToUnity_Speed(float x) { return x; }
float BEffectRotator::UnityToNat_Speed(float u) { return u > 0.5f ? 1.0f : 0.0f; }
void BEffectRotator::NatToDisplay_Speed(float x, char* text) { word(text, x <= 0.5f ? "slow" : "fast"); }
float BEffectRotator::DisplayToNat_Speed(char* text)
{
    if (std::strcmp(text, "slow") == 0)
        return 0.0f;
    if (std::strcmp(text, "fast") == 0)
        return 1.0f;
    return -1.0f;
}

void BEffectRotator::SetRotator(float speed, float balance, float trebleAcceleration,
                                float bassAcceleration, float distance, float wet) noexcept {
    m_values.speed = speed;
    m_values.balance = balance;
    m_values.trebleAcceleration = trebleAcceleration;
    m_values.bassAcceleration = bassAcceleration;
    m_values.distance = distance;
    m_values.wet = wet;
}

void BEffectRotator::CopyCoefficients(BSoundObj* from) {
    if (const BEffectRotator* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
