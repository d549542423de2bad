#pragma once
// BEffectPlateReverb: the plate reverb over the core OV::DSP::PlateReverb. Its natural values are
// the core's unity values; the conversions between them and display text go through the core
// (real format). Stateless, callable from any thread. The running object joins this class with
// its subsystem.

class BEffectPlateReverb {
public:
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
