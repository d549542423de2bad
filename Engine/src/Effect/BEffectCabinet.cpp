#include "Engine/Effect/BEffectCabinet.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectCabinet::NatToUnity_TB(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BEffectCabinet::UnityToNat_TB(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }

void BEffectCabinet::SetCabinet(float size, float air, float treble, float bass, std::int32_t cabinetType) noexcept {
    m_values.size = size;
    m_values.air = air;
    m_values.treble = treble;
    m_values.bass = bass;
    m_values.cabinetType = cabinetType;
}

void BEffectCabinet::CopyCoefficients(BSoundObj* from) {
    if (const BEffectCabinet* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
