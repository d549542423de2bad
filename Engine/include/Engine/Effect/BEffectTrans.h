#pragma once
// BEffectTrans: the transient designer "Attakor" (effect type 25) over the core
// OV::DSP::TranDes (0 attack, 1 sustain, 2 input, 6 smooth, 7 held at 0 by the block). Its
// natural values are the core's unity values; the conversions between them and display text go
// through that core (real format), stateless, callable from any thread. Pool-allocated, owned by
// a BSoundObjContainer; threads as IDSPCoreWrapper.

#include "Engine/Effect/IDSPCoreWrapper.h"
#include "dsp/TranDes.h"

class BEffectTrans : public OV::IDSPCoreWrapper<OV::DSP::TranDes, BEffectBase> {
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
