#include "Engine/Effect/BEffectCubrel.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectCubrel::SetCubrel(float normalVolume, float brilliantVolume, float bass, float treble,
                              float toneCut, float tremoloSpeed, float tremoloDepth, bool mono) noexcept {
    m_values.normalVolume = normalVolume;
    m_values.brilliantVolume = brilliantVolume;
    m_values.bass = bass;
    m_values.treble = treble;
    m_values.toneCut = toneCut;
    m_values.tremoloSpeed = tremoloSpeed;
    m_values.tremoloDepth = tremoloDepth;
    m_values.mono = mono;
}

void BEffectCubrel::CopyCoefficients(BSoundObj* from) {
    if (const BEffectCubrel* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
