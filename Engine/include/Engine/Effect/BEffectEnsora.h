#pragma once
// BEffectEnsora: the Ensora ensemble chorus (effect type 31) over the core
// ov::mantlefx::dsp::ensora::Ensora (parameters 0..9, no tempo-synced rate); and its conversions
// between natural value, unity value and display text, named by the parameter property table
// (stateless, callable from any thread). Pool-allocated, owned by a BSoundObjContainer; threads
// as ModulatableDSPCoreWrapper.

#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "mantlefx/Ensora.h"

struct BEffectEnsoraTraits {
    using Core = ov::mantlefx::dsp::ensora::Ensora;
    static constexpr unsigned kNumCoreParameters = Core::kNumParameters;
    // A resumed core restarts its converters and runs again without its own onResume.
    static constexpr auto kResume = modulatable_core_detail::ResumeMode::ResetThenClearSuspended;
};
extern template class ModulatableDSPCoreWrapper<BEffectEnsoraTraits>;

class BEffectEnsora : public ModulatableDSPCoreWrapper<BEffectEnsoraTraits> {
public:
    // Amount 1..100 %.
    static void NatToDisplay_Amount(float x, char* text);
    static float DisplayToNat_Amount(char* text);
    // 1..3 voices.
    static void NatToDisplay_Voices(float x, char* text);
    static float DisplayToNat_Voices(char* text);
    // Rate 0.25..7.65 Hz on a cubic curve.
    static void NatToDisplay_Rate(float x, char* text);
    static float DisplayToNat_Rate(char* text);
    // Delay factor "x 0.1".."x 5.1"; the x may be typed or left out.
    static void NatToDisplay_Delay(float x, char* text);
    static float DisplayToNat_Delay(char* text);
};
