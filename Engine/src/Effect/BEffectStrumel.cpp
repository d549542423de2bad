#include "Engine/Effect/BEffectStrumel.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectStrumel::SetStrumel(float volume, float treble, float mid, float bass, bool bright,
                                bool polyphonic) noexcept {
    m_values.volume = volume;
    m_values.treble = treble;
    m_values.mid = mid;
    m_values.bass = bass;
    m_values.bright = bright;
    m_values.polyphonic = polyphonic;
}

void BEffectStrumel::CopyCoefficients(BSoundObj* from) {
    if (const BEffectStrumel* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
