#pragma once
// BEffectHilbertLimiter: the Hilbert limiter (effect type 33) over the core
// OV::DSP::HilbertLimiter, and BEffectHilbertLimiterSC, its variant for bus slots that can take
// a side-chain key. Core parameters 0 threshold, 1 release, 2 ceiling, 3 the block's side-chain
// switch, whose read-back gives the side-chain flag; read-out 5 the gain reduction as a fraction
// of 40 dB (0..1). The effect reports the core's look-ahead delay as its latency.
// Pool-allocated, owned by a BSoundObjContainer; threads as ModulatableDSPCoreWrapper.

#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "dsp/HilbertLimiter.h"

struct BEffectHilbertLimiterTraits {
    using Core = OV::DSP::HilbertLimiter;
    static constexpr unsigned kNumCoreParameters = Core::kNumParameters;
    static constexpr unsigned kSideChainSlot = Core::kSideChain;
    // The limiter keeps its detector state over a suspension.
    static constexpr auto kResume = modulatable_core_detail::ResumeMode::ResumeOnly;
};
extern template class ModulatableDSPCoreWrapper<BEffectHilbertLimiterTraits>;

class BEffectHilbertLimiter : public ModulatableDSPCoreWrapper<BEffectHilbertLimiterTraits> {
public:
    BEffectHilbertLimiter() noexcept = default;
    ~BEffectHilbertLimiter() override = default;

    // ---- conversions (any thread); the natural values are the core's unity values ----
    // Threshold -40..0 dB, ceiling -40..-0.3 dB, release 1..500 ms (500^x); parses clamp to 0..1.
    static void NatToDisplay_Threshold(float x, char* text);
    static float DisplayToNat_Threshold(char* text);
    static void NatToDisplay_Ceiling(float x, char* text);
    static float DisplayToNat_Ceiling(char* text);
    static void NatToDisplay_Release(float x, char* text);
    static float DisplayToNat_Release(char* text);
};

// Differs from the plain class only in that a key can be routed in.
class BEffectHilbertLimiterSC : public BEffectHilbertLimiter {
public:
    BEffectHilbertLimiterSC() noexcept { sideChain = true; }
};
