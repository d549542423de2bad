#pragma once
// BGlide: the glide modulator. Its conversions between natural value, unity value and display
// text, named by the parameter property table; stateless, callable from any thread. The running
// object joins this class with its subsystem.

class BGlide {
public:
    // Glide speed 0..2500.
    static float NatToUnity_Glide(float x);
    static float UnityToNat_Glide(float u);
};
