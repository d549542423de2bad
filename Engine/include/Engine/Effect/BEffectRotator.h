#pragma once
// BEffectRotator: the rotary speaker effect. Its conversions between natural value, unity value
// and display text, named by the parameter property table; stateless, callable from any thread.
// The running object joins this class with its subsystem.

class BEffectRotator {
public:
    // Two speeds: unity above 0.5 is fast (1), otherwise slow (0); shown as "slow" and "fast".
    static float NatToUnity_Speed(float x);
    static float UnityToNat_Speed(float u);
    static void NatToDisplay_Speed(float x, char* text);
    // "slow" 0, "fast" 1, any other text -1 (compared as given).
    static float DisplayToNat_Speed(char* text);
};
