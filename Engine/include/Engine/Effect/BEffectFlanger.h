#pragma once
// BEffectFlanger: the flanger. Its conversions between natural value, unity value and display
// text, named by the parameter property table; stateless, callable from any thread. The running
// object joins this class with its subsystem.

class BEffectFlanger {
public:
    // Colour 0..5, shown x 20.
    static float NatToUnity_Colour(float x);
    static float UnityToNat_Colour(float u);
    static void NatToDisplay_Colour(float x, char* text);
    static float DisplayToNat_Colour(char* text);
};
