#pragma once
// BEffectTape: the tape saturation over the core OV::TESSORAFX::Tape. Its natural values are the
// core's unity values; the conversions between them and display text go through the core (real
// format). Stateless, callable from any thread. The running object joins this class with its
// subsystem.

class BEffectTape {
public:
    // Gain 0..48 dB.
    static void UnityToDisplay_TapeGain(float u, char* text);
    static float DisplayToUnity_TapeGain(char* text);
    // Warmth -3..3 dB.
    static void UnityToDisplay_Warmth(float u, char* text);
    static float DisplayToUnity_Warmth(char* text);
    // High-frequency roll-off 12000..20000 Hz.
    static void UnityToDisplay_HFRolloff(float u, char* text);
    static float DisplayToUnity_HFRolloff(char* text);
};
