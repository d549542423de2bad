#pragma once
// BEffectBoostane: the saturating compressor "Boostane GT" (effect type 34) over the core
// OV::DSP::CSL::Bramblor_CompXT held through Bramblor_CompXTWrapper, and BEffectBoostaneSC, its
// variant for bus slots that can take a side-chain key. Pool-allocated, owned by a
// BSoundObjContainer; threads as BEffectBase.

#include "Engine/Effect/BEffectPassThrough.h"

#include "dsp/Bramblor_CompXT.h"

class BEffectBoostane : public BEffectPassThrough {
public:
    // Core parameter set to its middle once the core is up.
    static constexpr int kCentredParameter = 20;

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

    OV::DSP::CSL::Bramblor_CompXTWrapper& GetWrapper() noexcept { return m_wrapper; }
    bool IsCoreReady() const noexcept { return m_coreReady; }
    // A side-chain key can be routed in only while the side-chain flag is set (the variant for
    // bus slots sets it; this class leaves it clear).
    bool CanHaveExternalKey() const override { return sideChain; }
    bool sideChain = false;

private:
    OV::DSP::CSL::Bramblor_CompXTWrapper m_wrapper;
    bool m_coreReady = false;
};

class BEffectBoostaneSC : public BEffectBoostane {
public:
    // The side-chain flag goes up once the core is initialised.
    BEffectBoostaneSC() noexcept { sideChain = true; }
    bool HasExternalKey() const override { return externalKey; }
    bool externalKey = false;
};
