#include "Engine/Effect/BEffectHarrik.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectHarrik::SetHarrik(bool voicing, float preAmp, float master, float bass, float mid,
                              float treble, float presence, bool mono) noexcept {
    m_values.voicing = voicing;
    m_values.preAmp = preAmp;
    m_values.master = master;
    m_values.bass = bass;
    m_values.mid = mid;
    m_values.treble = treble;
    m_values.presence = presence;
    m_values.mono = mono;
}

void BEffectHarrik::CopyCoefficients(BSoundObj* from) {
    if (const BEffectHarrik* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
