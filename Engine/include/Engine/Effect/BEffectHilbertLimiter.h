#pragma once
// BEffectHilbertLimiter: the Hilbert limiter (effect type 33) over the core
// OV::DSP::HilbertLimiter, and BEffectHilbertLimiterSC, its variant for bus slots that can take
// a side-chain key. Pool-allocated, owned by a BSoundObjContainer; threads as BEffectBase.

#include "Engine/Effect/BEffectPassThrough.h"

#include "dsp/HilbertLimiter.h"

class BEffectHilbertLimiter : public BEffectPassThrough {
public:
    BEffectHilbertLimiter() noexcept;
    ~BEffectHilbertLimiter() override = default;

    OV::DSP::HilbertLimiter& GetCore() noexcept { return m_core; }
    bool IsCoreReady() const noexcept { return m_coreReady; }

private:
    OV::DSP::HilbertLimiter m_core;
    bool m_coreReady = false;
};

class BEffectHilbertLimiterSC : public BEffectHilbertLimiter {
public:
    bool CanHaveExternalKey() const override { return true; }
    bool HasExternalKey() const override { return externalKey; }
    bool externalKey = false;
};
