#pragma once
// BEffectGlarvenReverb: the algorithmic reverb over the core OV::DSP::GlarvenReverb. Its natural
// values are the core's unity values; the conversions between them and display text go through
// the core (real format). Stateless, callable from any thread. The running object joins this
// class with its subsystem.

class BEffectGlarvenReverb {
public:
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
