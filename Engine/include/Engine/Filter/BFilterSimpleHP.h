#pragma once
// BFilterSimpleHP: the high-pass half of the simple LP/HP filter over the core
// OV::TESSORAFX::FilterDJExtRange. Its conversions between natural value, unity value and display
// text, named by the parameter property table; stateless, callable from any thread. The running
// object joins this class with its subsystem.

class BFilterSimpleHP {
public:
    // The natural value is the core's unity cutoff; shown in Hz (about 2.6 Hz..26.3 kHz).
    static void NatToDisplay(float x, char* text);
    static float DisplayToNat(char* text);
};
