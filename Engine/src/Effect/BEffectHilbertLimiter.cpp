#include "Engine/Effect/BEffectHilbertLimiter.h"

BEffectHilbertLimiter::BEffectHilbertLimiter() noexcept { m_coreReady = m_core.onInit(); }
