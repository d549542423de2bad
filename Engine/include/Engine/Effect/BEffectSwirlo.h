#pragma once
// BEffectSwirlo: the Swirlo phaser (effect type 29) over its core, whose LFO rate can
// follow the host tempo; and its conversions between natural value, unity value and display
// text, named by the parameter property table (stateless, callable from any thread).
// Pool-allocated, owned by a BSoundObjContainer; threads as ModulatableDSPCoreWrapper.

#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "mantlefx/Swirlo.h"

struct BEffectSwirloTraits {
    using Core = ov::mantlefx::dsp::Swirlo;
    static constexpr unsigned kNumCoreParameters = Core::kNumParameters;
    static constexpr unsigned kFreeRate = Core::kFreeRate;
    static constexpr unsigned kSyncOn = Core::kSyncOn;
    static constexpr unsigned kCount = Core::kCount;
    static constexpr unsigned kDenominator = Core::kDenominator;
    static constexpr unsigned kTriplet = Core::kTriplet;
};
extern template class ModulatableDSPCoreWrapper<BEffectSwirloTraits>;

class BEffectSwirlo : public ModulatableDSPCoreWrapper<BEffectSwirloTraits> {
public:
    // Feedback 0..95 %.
    static void NatToDisplay_Fbk(float x, char* text);
    static float DisplayToNat_Fbk(char* text);
    // 0..1 shown as -100..100 %.
    static void NatToDisplay_Bi100(float x, char* text);
    static float DisplayToNat_Bi100(char* text);
    // 2..12 notches.
    static void NatToDisplay_Notches(float x, char* text);
    static float DisplayToNat_Notches(char* text);
    // Rate and centre are shown but not typed in: every text gives 0.
    static float DisplayToNat_Dummy(char* text);
};
