#pragma once
// BEffectLoFi: the lo-fi effect (bit and sample-rate reduction, noise). Its conversions between
// natural value, unity value and display text, named by the parameter property table; stateless,
// callable from any thread. The running object joins this class with its subsystem.

#include <atomic>

class BEffectLoFi {
public:
    // The engine's sample rate for the rate conversions, stored by the parameter reader right before
    // it converts the rate tag; 0 until then, when the conversions take 44100. No code of the effect
    // writes it. Atomic, since readers and writers sit on several threads.
    static inline std::atomic<float> tmpSampleRate{0.0f};

    // Bit depth 16 x (at least 1); above 15 bits "off".
    static void NatToDisplay_Bits(float x, char* text);
    static float DisplayToNat_Bits(char* text);
    // Sample rate as a fraction of the engine rate, shown in Hz (at least 50); "off" above 0.99.
    static void NatToDisplay_Freq(float x, char* text);
    static float DisplayToNat_Freq(char* text);
};
