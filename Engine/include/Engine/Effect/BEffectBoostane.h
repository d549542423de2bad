#pragma once
// BEffectBoostane: the saturating compressor "Boostane GT" (effect type 34) over the core
// OV::DSP::CSL::Bramblor_CompXT held through Bramblor_CompXTWrapper, and BEffectBoostaneSC, its
// variant for bus slots that can take a side-chain key. Core parameters up to 52; 10 is the
// block's switch, whose read-back gives the mode flag. Pool-allocated, owned by a
// BSoundObjContainer; threads as ModulatableDSPCoreWrapper; the signal passes through until the
// core processes.

#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "dsp/Bramblor_CompXT.h"

struct BEffectBoostaneTraits {
    using Core = OV::DSP::CSL::Bramblor_CompXTWrapper;
    static constexpr unsigned kNumCoreParameters = 53;
};
extern template class ModulatableDSPCoreWrapper<BEffectBoostaneTraits>;

class BEffectBoostane : public ModulatableDSPCoreWrapper<BEffectBoostaneTraits> {
public:
    // Core parameter set to its middle once the core is up.
    static constexpr int kCentredParameter = 20;
    static constexpr unsigned kModeSwitch = 10;

    BEffectBoostane() noexcept;
    ~BEffectBoostane() override = default;

    // ---- conversions (any thread); the natural values are the core's unity values ----
    // Input trim -30..30 dB, knobs shown 1..10, mix 0..100 %; parses clamp to 0..1.
    static void NatToDisplay_InputTrim(float x, char* text);
    static float DisplayToNat_InputTrim(char* text);
    static void NatToDisplay_oneToTen(float x, char* text);
    static float DisplayToNat_oneToTen(char* text);
    static void NatToDisplay_Mix(float x, char* text);
    static float DisplayToNat_Mix(char* text);

    OV::DSP::CSL::Bramblor_CompXTWrapper& GetWrapper() noexcept { return GetCore(); }
};

class BEffectBoostaneSC : public BEffectBoostane {
public:
    // The side-chain flag goes up once the core is initialised.
    BEffectBoostaneSC() noexcept { sideChain = true; }
    bool HasExternalKey() const override { return externalKey; }
    bool externalKey = false;
};
