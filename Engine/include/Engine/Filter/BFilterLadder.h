#pragma once
// BFilterLadder: the ladder filter over the core OV::TESSORAFX::FilterLadder. Its conversions
// between natural value, unity value and display text, named by the parameter property table;
// stateless, callable from any thread. The running object joins this class with its subsystem.

class BFilterLadder {
public:
    // Input gain 0..12 dB through the core's parameter 0.
    static void NatToDisplay_InputGain(float x, char* text);
    static float DisplayToNat_InputGain(char* text);
};
