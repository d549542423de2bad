#pragma once
// BEffectFBComp: the feedback compressor (effect type 26) over the core OV::DSP::FBComp, and
// BEffectFBCompSC, its variant for insert buses that can take a side-chain key (switch: core
// parameter 7). Its natural values are the core's unity values; the conversions between them and
// display text go through that core (real format), stateless, callable from any thread. Core
// parameters: 0 input, 1 makeup, 2 attack, 3 release, 4 ratio, 5 mix, 6..8 the switches (7 the
// key), 9 the gain reduction (read only). In the drum-sampler edition one macro value drives
// input and makeup together. Pool-allocated, owned by a BSoundObjContainer; threads as
// IDSPCoreWrapper.

#include "Engine/Effect/BEffectCoreSideChain.h"
#include "Engine/Effect/IDSPCoreWrapper.h"

#include "dsp/FBComp.h"

class BEffectFBComp : public OV::IDSPCoreWrapper<OV::DSP::FBComp, BEffectBase> {
public:
    enum Parameter : unsigned { kInput = 0, kMakeup = 1, kKeySwitch = 7, kGainReduction = 9 };
    // The application's edition identifier of the drum-sampler edition.
    static constexpr int kDrumSamplerEdition = 1;
    static constexpr int kNumMacroPoints = 128;

    // Takes the macro mode from the edition identifier; it holds for the object's life.
    BEffectFBComp() noexcept;

    // [control] The application's edition identifier, 0 unless set: set once at start-up, before
    // any effect is made (tests set it around the objects they build).
    static void SetEditionIdentifier(int edition) noexcept;
    static int GetEditionIdentifier() noexcept;

    bool IsMacroMode() const noexcept { return m_macroMode; }
    // [control] In macro mode only: input and makeup (parameters 0 and 1, through the table) from
    // the normalised macro value, interpolated in the two 128-point curves at
    // (value - 1/256) x 128 and held at the end points outside them. Nothing otherwise.
    void setInMakeupMacroParameters(float value);
    // The curves' value at a macro value, as setInMakeupMacroParameters applies them.
    static float MacroInputGain(float value) noexcept;
    static float MacroMakeupGain(float value) noexcept;

    // Index 9: the core's live gain reduction, which the read-out collector takes after each
    // block for the editor's meter ([audio], on the effect's render thread); every other index
    // the stored value.
    float getParameter(unsigned index) const override
    {
        return index == kGainReduction ? m_core.getParameter(kGainReduction) : IDSPCoreWrapper::getParameter(index);
    }

    // Input -10..40 dB.
    static void UnityToDisplay_InGain(float u, char* text);
    static float DisplayToUnity_InGain(char* text);
    // Make-up -40..10 dB.
    static void UnityToDisplay_MakeUpGain(float u, char* text);
    static float DisplayToUnity_MakeUpGain(char* text);
    // Attack about 0.1..50 ms.
    static void UnityToDisplay_Attack(float u, char* text);
    static float DisplayToUnity_Attack(char* text);
    // Release 50..1200 ms.
    static void UnityToDisplay_Release(float u, char* text);
    static float DisplayToUnity_Release(char* text);
    // Ratio 1..20.
    static void UnityToDisplay_Ratio(float u, char* text);
    static float DisplayToUnity_Ratio(char* text);
    // Mix 0..100 %.
    static void UnityToDisplay_Mix(float u, char* text);
    static float DisplayToUnity_Mix(char* text);

private:
    bool m_macroMode = false;
};

class BEffectFBCompSC : public BEffectCoreSideChain<BEffectFBComp, BEffectFBComp::kKeySwitch> {};
