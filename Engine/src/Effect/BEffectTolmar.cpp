#include "Engine/Effect/BEffectTolmar.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectTolmar::SetTolmar(bool leadChannel, bool voicing1, bool voicing2, bool voicing3, float rhythm,
                              float lead, float bass, float mid, float treble, float postGain,
                              float resonance, float presence, bool mono) noexcept {
    m_values.leadChannel = leadChannel;
    m_values.voicing1 = voicing1;
    m_values.voicing2 = voicing2;
    m_values.voicing3 = voicing3;
    m_values.rhythm = rhythm;
    m_values.lead = lead;
    m_values.bass = bass;
    m_values.mid = mid;
    m_values.treble = treble;
    m_values.postGain = postGain;
    m_values.resonance = resonance;
    m_values.presence = presence;
    m_values.mono = mono;
}

void BEffectTolmar::CopyCoefficients(BSoundObj* from) {
    if (const BEffectTolmar* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
