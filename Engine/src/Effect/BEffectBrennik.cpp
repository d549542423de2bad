#include "Engine/Effect/BEffectBrennik.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectBrennik::SetBrennik(float volume, float tone, float drive, float bass, float mid,
                                float treble, bool mono) noexcept {
    m_values.volume = volume;
    m_values.tone = tone;
    m_values.drive = drive;
    m_values.bass = bass;
    m_values.mid = mid;
    m_values.treble = treble;
    m_values.mono = mono;
}

void BEffectBrennik::CopyCoefficients(BSoundObj* from) {
    if (const BEffectBrennik* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
