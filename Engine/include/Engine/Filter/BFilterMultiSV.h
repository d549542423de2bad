#pragma once
// BFilterMultiSV: the parallel/serial state-variable filter over the core
// OV::TESSORAFX::FilterMultiSV. Its conversions between natural value, unity value and display
// text, named by the parameter property table; stateless, callable from any thread. The running
// object joins this class with its subsystem.

class BFilterMultiSV {
public:
    // Bandwidth in octaves through the core's parameter 2 (semitones).
    static void NatToDisplay_BW(float x, char* text);
    static float DisplayToNat_BW(char* text);
};
