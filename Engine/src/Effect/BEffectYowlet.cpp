#include "Engine/Effect/BEffectYowlet.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectYowlet::SetYowlet(float pedal, bool mono) noexcept {
    m_values.pedal = pedal;
    m_values.mono = mono;
}

void BEffectYowlet::CopyCoefficients(BSoundObj* from) {
    if (const BEffectYowlet* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
