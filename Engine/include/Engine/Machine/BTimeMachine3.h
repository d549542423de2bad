#pragma once
// BTimeMachine3: the third (pro) time-stretching playback machine. Its conversions between
// natural value, unity value and display text, named by the parameter property table; stateless,
// callable from any thread. The running object joins this class with its subsystem.

class BTimeMachine3 {
public:
    // Envelope order 8..512 (the natural value is its unity form).
    static void NatToDisplay_envOrder(float x, char* text);
    static float DisplayToNat_envOrder(char* text);
    // Formant shift shown as 25..400 %, 100 at 0.
    static void NatToDisplay_envFactor(float x, char* text);
    static float DisplayToNat_envFactor(char* text);
};
