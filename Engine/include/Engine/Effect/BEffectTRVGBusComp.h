#pragma once
// BEffectTRVGBusComp: the console bus compressor (effect type 28) over the core
// OV::DSP::CSL::G_BusComp, and BEffectTRVGBusCompSC, its variant for bus slots that can take a
// side-chain key. Pool-allocated, owned by a BSoundObjContainer; threads as BEffectBase. The
// signal passes through the core (and the latency delay of BEffectPassThrough).

#include "Engine/Effect/BEffectPassThrough.h"

#include "dsp/G_BusComp.h"

class BEffectTRVGBusComp : public BEffectPassThrough {
public:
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

    OV::DSP::CSL::G_BusComp& GetCore() noexcept { return m_core; }
    bool IsCoreReady() const noexcept { return m_coreReady; }
    // Gain-reduction read-outs for the UI; -1 until the core reports.
    float meters[2] = {-1.0f, -1.0f};

private:
    OV::DSP::CSL::G_BusComp m_core;
    bool m_coreReady = false;
};

class BEffectTRVGBusCompSC : public BEffectTRVGBusComp {
public:
    bool CanHaveExternalKey() const override { return true; }
    // The block's side-chain-input switch, given by the template update.
    bool HasExternalKey() const override { return externalKey; }
    bool externalKey = false;
};
