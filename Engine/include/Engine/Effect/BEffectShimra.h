#pragma once
// BEffectShimra: the Shimra pitch chorus (effect type 30) over its core, whose LFO rate can
// follow the host tempo; and its conversions between natural value, unity value and display
// text, named by the parameter property table (stateless, callable from any thread).
// Pool-allocated, owned by a BSoundObjContainer; threads as ModulatableDSPCoreWrapper.

#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "mantlefx/Shimra.h"

struct BEffectShimraTraits {
    using Core = ov::mantlefx::dsp::Shimra;
    static constexpr unsigned kNumCoreParameters = Core::kNumParameters;
    static constexpr unsigned kFreeRate = Core::kFreeRate;
    static constexpr unsigned kSyncOn = Core::kSyncOn;
    static constexpr unsigned kCount = Core::kCount;
    static constexpr unsigned kDenominator = Core::kDenominator;
    static constexpr unsigned kTriplet = Core::kTriplet;
};
extern template class ModulatableDSPCoreWrapper<BEffectShimraTraits>;

class BEffectShimra : public ModulatableDSPCoreWrapper<BEffectShimraTraits> {
public:
    // 1..4 voices.
    static void NatToDisplay_Voices(float x, char* text);
    static float DisplayToNat_Voices(char* text);
    // Rate 440 x 2^((138 x - 195) / 12) Hz, about 0.0056..16.35 Hz.
    static void NatToDisplay_Rate(float x, char* text);
    static float DisplayToNat_Rate(char* text);
    // Note 0..96 shown as a name with octave, C-2..C6 ("C#3"); typed as a name or a number.
    static void NatToDisplay_Pitch(float x, char* text);
    static float DisplayToNat_Pitch(char* text);
};
