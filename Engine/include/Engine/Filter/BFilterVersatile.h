#pragma once
// BFilterVersatile: the 3x2 versatile filter. Its conversions between natural value, unity value
// and display text, named by the parameter property table; stateless, callable from any thread.
// The running object joins this class with its subsystem.

class BFilterVersatile {
public:
    // Stage shift in semitones (80 per unit).
    static void NatToDisplay_Shift(float x, char* text);
    static float DisplayToNat_Shift(char* text);
    // Output gain -30..30 dB, 0 dB at 0.5.
    static void NatToDisplay_Gain(float x, char* text);
    static float DisplayToNat_Gain(char* text);
};
