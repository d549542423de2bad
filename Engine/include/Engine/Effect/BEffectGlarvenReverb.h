#pragma once
// BEffectGlarvenReverb: the algorithmic reverb (effect type 41) over the reverb container, whose
// room and hall reverbs both take every value (0..7 time to low shelf, 8 held at 1, 9 stereo) and
// of which parameter 10, the mode, selects the one that renders. Its natural values are the unity
// values of the core OV::DSP::GlarvenReverb; the conversions between them and display text go
// through that core (real format), stateless, callable from any thread. getParameter gives the
// values given last (10 as given, not the mode it selected). The dry signal mixes through the
// base's dry level. Pool-allocated, owned by a BSoundObjContainer; threads as IDSPCoreWrapper.

#include "Engine/Effect/IDSPCoreWrapper.h"
#include "Engine/Effect/ReverbContainer.h"

class BEffectGlarvenReverb : public OV::IDSPCoreWrapper<ReverbContainer, BEffectBase> {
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
