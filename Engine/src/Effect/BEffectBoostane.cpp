#include "Engine/Effect/BEffectBoostane.h"

BEffectBoostane::BEffectBoostane() noexcept
{
    m_coreReady = m_wrapper.onInit();
    if (m_coreReady)
        m_wrapper.setParameter(kCentredParameter, 0.5f);
}
