#pragma once
// BEffectBoostane: the saturating compressor "Boostane GT" (effect type 34) over the core
// OV::DSP::CSL::Bramblor_CompXT held through Bramblor_CompXTWrapper, and BEffectBoostaneSC, its
// variant for bus slots that can take a side-chain key. Thirteen wrapper slots reach the core's
// parameters through parameterIDMap; slot 7 (core index 10) is the side-chain switch, whose
// read-back gives the side-chain flag. Read-outs: core parameter 60 the gain reduction (in
// units of 20 dB), 55 the input level (dB). Latency: the core's 16 frames.
// Pool-allocated, owned by a BSoundObjContainer; threads as
// ModulatableDSPCoreWrapper.

#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "dsp/Bramblor_CompXT.h"

struct BEffectBoostaneTraits {
    using Core = OV::DSP::CSL::Bramblor_CompXTWrapper;
    static constexpr unsigned kNumCoreParameters = 13;
    // The core index of each wrapper slot: input trim, saturation, character, attack, release,
    // compressor, dry mix, side-chain switch, compressor again, the four selectors.
    static constexpr unsigned parameterIDMap[kNumCoreParameters] = {25, 49, 52, 4, 3, 44, 18, 10, 21, 5, 12, 15, 11};
    static constexpr unsigned kSideChainSlot = 7;
};
extern template class ModulatableDSPCoreWrapper<BEffectBoostaneTraits>;

class BEffectBoostane : public ModulatableDSPCoreWrapper<BEffectBoostaneTraits> {
public:
    // Core parameter set to its middle once the core is up.
    static constexpr int kCentredParameter = 20;

    // [control] Throws std::bad_alloc when the core cannot be built (nothing is left behind).
    BEffectBoostane();
    ~BEffectBoostane() override = default;

    // ---- conversions (any thread); the natural values are the core's unity values ----
    // Input trim -30..30 dB, knobs shown 1..10, mix 0..100 %; parses clamp to 0..1.
    static void NatToDisplay_InputTrim(float x, char* text);
    static float DisplayToNat_InputTrim(char* text);
    static void NatToDisplay_oneToTen(float x, char* text);
    static float DisplayToNat_oneToTen(char* text);
    static void NatToDisplay_Mix(float x, char* text);
    static float DisplayToNat_Mix(char* text);
};

// Differs from the plain class only in that a key can be routed in.
class BEffectBoostaneSC : public BEffectBoostane {
public:
    BEffectBoostaneSC() { sideChain = true; }
};
