#pragma once
// BEffectFBComp: the feedback compressor over the core OV::DSP::FBComp. Its natural values are
// the core's unity values; the conversions between them and display text go through the core
// (real format). Stateless, callable from any thread. The running object joins this class with
// its subsystem.

class BEffectFBComp {
public:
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
};
