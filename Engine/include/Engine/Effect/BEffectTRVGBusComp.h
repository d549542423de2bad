#pragma once
// BEffectTRVGBusComp: the console bus compressor (effect type 28) over the core
// OV::DSP::CSL::G_BusComp, and BEffectTRVGBusCompSC, its variant for insert buses that can take
// a side-chain key (switch: core parameter 6). Pool-allocated, owned by a BSoundObjContainer;
// threads as IDSPCoreWrapper. Core parameters: 0 threshold, 1 makeup, 2 attack, 3 release,
// 4 ratio, 5 the block's switch, 6 its side-chain switch, 7 mix, 10 the gain reduction (read only).

#include "Engine/Effect/BEffectCoreSideChain.h"
#include "Engine/Effect/IDSPCoreWrapper.h"

#include "dsp/G_BusComp.h"

class BEffectTRVGBusComp : public OV::IDSPCoreWrapper<OV::DSP::CSL::G_BusComp, BEffectBase> {
public:
    static constexpr unsigned kSideChainSwitch = 6;
    static constexpr unsigned kGainReduction = OV::DSP::CSL::G_BusComp::kGainReduction;

    BEffectTRVGBusComp() noexcept;
    ~BEffectTRVGBusComp() override = default;

    // Index 10: the core's live gain reduction, which the read-out collector takes after each
    // block for the editor's meter ([audio], on the effect's render thread); every other index
    // the stored value.
    float getParameter(unsigned index) const override
    {
        return index == kGainReduction ? m_core.getParameter(kGainReduction) : IDSPCoreWrapper::getParameter(index);
    }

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

    OV::DSP::CSL::G_BusComp& GetBusComp() noexcept { return GetCore(); }
    bool IsCoreReady() const noexcept { return GetCore().isInitialised(); }
};

class BEffectTRVGBusCompSC : public BEffectCoreSideChain<BEffectTRVGBusComp, BEffectTRVGBusComp::kSideChainSwitch> {};
