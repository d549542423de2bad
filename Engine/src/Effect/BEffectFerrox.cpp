#include "Engine/Effect/BEffectFerrox.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectFerrox::SetFerrox(bool channelSwitch, float preAmpNormal, float preAmpOverdrive, float bass,
                              float mid, float treble, float master, float presence, float depth,
                              bool mono) noexcept {
    m_values.channelSwitch = channelSwitch;
    m_values.preAmpNormal = preAmpNormal;
    m_values.preAmpOverdrive = preAmpOverdrive;
    m_values.bass = bass;
    m_values.mid = mid;
    m_values.treble = treble;
    m_values.master = master;
    m_values.presence = presence;
    m_values.depth = depth;
    m_values.mono = mono;
}

void BEffectFerrox::CopyCoefficients(BSoundObj* from) {
    if (const BEffectFerrox* other = fxsettings::CopyBase(*this, from))
        m_values = other->m_values;
}
