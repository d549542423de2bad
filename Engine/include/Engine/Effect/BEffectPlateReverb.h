#pragma once
// BEffectPlateReverb: the plate reverb (effect type 42) over the core OV::DSP::PlateReverb (0
// pre-delay, 1 decay, 7 held at 1, 9 low shelf, 10 high damping, 13 stereo). Its natural values
// are the core's unity values; the conversions between them and display text go through that
// core (real format), stateless, callable from any thread. The core's tail keeps the effect
// reporting signal after its input stops; the dry signal mixes through the base's dry level.
// Pool-allocated, owned by a BSoundObjContainer; threads as IDSPCoreWrapper.

#include "Engine/Effect/IDSPCoreWrapper.h"
#include "dsp/PlateReverb.h"

class BEffectPlateReverb : public OV::IDSPCoreWrapper<OV::DSP::PlateReverb, BEffectBase> {
public:
    bool CanDoDryWet() const override { return true; }

    // Pre-delay 0..250 ms.
    static void UnityToDisplay_PreDelay(float u, char* text);
    static float DisplayToUnity_PreDelay(char* text);
    // Decay 556..6956.
    static void UnityToDisplay_Decay(float u, char* text);
    static float DisplayToUnity_Decay(char* text);
    // Low shelf +5.625 down to -28.75 dB.
    static void UnityToDisplay_LowShelf(float u, char* text);
    static float DisplayToUnity_LowShelf(char* text);
    // High damping 10851 down to 6000 Hz.
    static void UnityToDisplay_HiDamp(float u, char* text);
    static float DisplayToUnity_HiDamp(char* text);
};
