#pragma once
// BEffectEnsora: the Ensora ensemble chorus. Its conversions between natural value, unity value
// and display text, named by the parameter property table; stateless, callable from any thread.
// The running object joins this class with its subsystem.

class BEffectEnsora {
public:
    // Amount 1..100 %.
    static void NatToDisplay_Amount(float x, char* text);
    static float DisplayToNat_Amount(char* text);
    // 1..3 voices.
    static void NatToDisplay_Voices(float x, char* text);
    static float DisplayToNat_Voices(char* text);
    // Rate 0.25..7.65 Hz on a cubic curve.
    static void NatToDisplay_Rate(float x, char* text);
    static float DisplayToNat_Rate(char* text);
    // Delay factor "x 0.1".."x 5.1"; the x may be typed or left out.
    static void NatToDisplay_Delay(float x, char* text);
    static float DisplayToNat_Delay(char* text);
};
