#pragma once
// BEffectGlarvenReverb: the algorithmic reverb (effect type 41). Its natural values are the unity
// values of the core OV::DSP::GlarvenReverb; the conversions between them and display text go
// through that core (real format), stateless, callable from any thread. The running object
// keeps the core's eleven parameters (0..7 time to low shelf, 8 held at 1, 9 stereo, 10 the
// mode) in a pass-through core until the reverb is built. Pool-allocated, owned by a BSoundObjContainer;
// threads as IDSPCoreWrapper.

#include "Engine/Effect/IDSPCore/PassThroughCore.h"
#include "Engine/Effect/IDSPCoreWrapper.h"

class BEffectGlarvenReverb : public OV::IDSPCoreWrapper<OV::TESSORAFX::PassThroughCore<11>, BEffectBase> {
public:
    bool CanDoDryWet() const override { return true; }

    // Time 500..about 20200 ms.
    static void UnityToDisplay_Time(float u, char* text);
    static float DisplayToUnity_Time(char* text);
    // Pre-delay 0..250 ms.
    static void UnityToDisplay_PreDelay(float u, char* text);
    static float DisplayToUnity_PreDelay(char* text);
    // High damping 21000 down to 2000 Hz.
    static void UnityToDisplay_HiDamp(float u, char* text);
    static float DisplayToUnity_HiDamp(char* text);
    // Low shelf 0 down to -12 dB.
    static void UnityToDisplay_LowShelf(float u, char* text);
    static float DisplayToUnity_LowShelf(char* text);
};
