#include "Engine/Effect/BEffectLynsk.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectLynsk::SetLynsk(float volume, float distortion, float filter, float bass, float balls,
                            float treble, float tone, bool mono) noexcept {
    m_values.volume = volume;
    m_values.distortion = distortion;
    m_values.filter = filter;
    m_values.bass = bass;
    m_values.balls = balls;
    m_values.treble = treble;
    m_values.tone = tone;
    m_values.mono = mono;
}

void BEffectLynsk::CopyCoefficients(BSoundObj* from) {
    if (const BEffectLynsk* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
