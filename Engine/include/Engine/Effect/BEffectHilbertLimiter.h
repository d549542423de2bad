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

    // ---- conversions (any thread); the natural values are the core's unity values ----
    // Threshold -40..0 dB, ceiling -40..-0.3 dB, release 1..500 ms (500^x); parses clamp to 0..1.
    static void NatToDisplay_Threshold(float x, char* text);
    static float DisplayToNat_Threshold(char* text);
    static void NatToDisplay_Ceiling(float x, char* text);
    static float DisplayToNat_Ceiling(char* text);
    static void NatToDisplay_Release(float x, char* text);
    static float DisplayToNat_Release(char* text);

    OV::DSP::HilbertLimiter& GetCore() noexcept { return m_core; }
    bool IsCoreReady() const noexcept { return m_coreReady; }
    // A side-chain key can be routed in only while the side-chain flag is set (the variant for
    // bus slots sets it; this class leaves it clear).
    bool CanHaveExternalKey() const override { return sideChain; }
    bool sideChain = false;

private:
    OV::DSP::HilbertLimiter m_core;
    bool m_coreReady = false;
};

class BEffectHilbertLimiterSC : public BEffectHilbertLimiter {
public:
    // The side-chain flag goes up once the core is initialised.
    BEffectHilbertLimiterSC() noexcept { sideChain = true; }
    bool HasExternalKey() const override { return externalKey; }
    bool externalKey = false;
};
