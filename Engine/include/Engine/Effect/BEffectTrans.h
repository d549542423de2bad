#pragma once
// BEffectTrans: the transient designer "Attakor" (effect type 25). Its natural values are the
// unity values of the core OV::DSP::TranDes; the conversions between them and display text go
// through that core (real format), stateless, callable from any thread. The running object
// keeps the core's eight parameters (0 attack, 1 sustain, 2 input, 6 smooth, 7 unused by the
// block) in a pass-through core until the transient processing is built. Pool-allocated, owned
// by a BSoundObjContainer; threads as IDSPCoreWrapper.

#include "Engine/Effect/IDSPCore/PassThroughCore.h"
#include "Engine/Effect/IDSPCoreWrapper.h"

class BEffectTrans : public OV::IDSPCoreWrapper<OV::TESSORAFX::PassThroughCore<8>, BEffectBase> {
public:
    // Attack -100..100 %.
    static void UnityToDisplay_Attack(float u, char* text);
    static float DisplayToUnity_Attack(char* text);
    // Sustain -100..100 %.
    static void UnityToDisplay_Sustain(float u, char* text);
    static float DisplayToUnity_Sustain(char* text);
    // Input gain -24..+6 dB.
    static void UnityToDisplay_Gain(float u, char* text);
    static float DisplayToUnity_Gain(char* text);
};
