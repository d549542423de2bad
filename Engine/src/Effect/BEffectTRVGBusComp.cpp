#include "Engine/Effect/BEffectTRVGBusComp.h"

BEffectTRVGBusComp::BEffectTRVGBusComp() noexcept
{
    hasSignal = false;
    m_coreReady = m_core.onInit();
}
