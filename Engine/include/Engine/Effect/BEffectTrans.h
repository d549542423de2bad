#pragma once
// BEffectTrans: the transient designer over the core OV::DSP::TranDes. Its natural values are the
// core's unity values; the conversions between them and display text go through the core (real
// format). Stateless, callable from any thread. The running object joins this class with its
// subsystem.

class BEffectTrans {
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
