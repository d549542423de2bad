#pragma once
// BEffectCompressor: the compressor. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BEffectCompressor {
public:
    // Attack 1..1000 ms.
    static float NatToUnity_Atk(float x);
    static float UnityToNat_Atk(float u);
    // Release 50..2500 ms.
    static float NatToUnity_Dcy(float x);
    static float UnityToNat_Dcy(float u);
    // Threshold -68..-3 dB.
    static float NatToUnity_Threshold(float x);
    static float UnityToNat_Threshold(float u);
    // The natural ratio is the inverse ratio, 1 (1:1) down to 1/25 (1:25); unity 0 is 1:1.
    static float NatToUnity_Ratio(float x);
    static float UnityToNat_Ratio(float u);
    // "1: 4.0".
    static void NatToDisplay_Ratio(float x, char* text);
    // "1:4" and "4" give 0.25; a negative ratio gives 1 (1:1); a text without a number gives an
    // infinite value, which NatToUnity_Ratio reads as 1:1.
    static float DisplayToNat_Ratio(char* text);
};
