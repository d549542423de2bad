#pragma once
// BEffectTRVGBusComp: the console bus compressor (effect type 28) over the core
// OV::DSP::CSL::G_BusComp, and BEffectTRVGBusCompSC, its variant for bus slots that can take a
// side-chain key. Pool-allocated, owned by a BSoundObjContainer; threads as IDSPCoreWrapper. The
// signal passes through the core. Core parameters: 0 threshold, 1 makeup, 2 attack, 3 release,
// 4 ratio, 5 the block's switch, 6 its side-chain switch, 7 mix.

#include "Engine/Effect/IDSPCore/PassThroughCore.h"
#include "Engine/Effect/IDSPCoreWrapper.h"

#include "dsp/G_BusComp.h"

class BEffectTRVGBusComp
    : public OV::IDSPCoreWrapper<OV::TESSORAFX::DspCoreAdaptor<OV::DSP::CSL::G_BusComp>, BEffectBase> {
public:
    static constexpr unsigned kSideChainSwitch = 6;

    BEffectTRVGBusComp() noexcept;
    ~BEffectTRVGBusComp() override = default;

    // ---- conversions, through the core's static conversions (any thread) ----
    // The natural values are the core's unity values. Threshold -20..20 dB, make-up -5..20 dB
    // in real format.
    static void UnityToDisplay_Threshold(float u, char* text);
    static float DisplayToUnity_Threshold(char* text);
    static void UnityToDisplay_Makeup(float u, char* text);
    static float DisplayToUnity_Makeup(char* text);
    // Attack, release and ratio take six steps with fixed labels; a text that is no label
    // gives -1.
    static float UnityToNat_5Step(float u);
    static void UnityToDisplay_Attack(float u, char* text);
    static float DisplayToUnity_Attack(char* text);
    static void UnityToDisplay_Release(float u, char* text);
    static float DisplayToUnity_Release(char* text);
    static void UnityToDisplay_Ratio(float u, char* text);
    static float DisplayToUnity_Ratio(char* text);

    OV::DSP::CSL::G_BusComp& GetBusComp() noexcept { return GetCore().dsp(); }
    bool IsCoreReady() const noexcept { return GetCore().dsp().isInitialised(); }
    // Gain-reduction read-outs for the UI; -1 until the core reports.
    float meters[2] = {-1.0f, -1.0f};
};

class BEffectTRVGBusCompSC : public BEffectTRVGBusComp {
public:
    bool CanHaveExternalKey() const override { return true; }
    // The block's side-chain-input switch, as applied (core parameter 6) or given by the
    // template update.
    bool HasExternalKey() const override { return externalKey; }
    // [control] As the base; the side-chain switch also routes the key in or out.
    void setParameter(unsigned index, float value) override
    {
        BEffectTRVGBusComp::setParameter(index, value);
        if (index == kSideChainSwitch)
            externalKey = value > 0.5f;
    }
    bool externalKey = false;
};
