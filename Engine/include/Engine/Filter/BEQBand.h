#pragma once
// BEQBand: one band of the 1- to 3-band equaliser. Its conversions between natural value, unity
// value and display text, named by the parameter property table; stateless, callable from any
// thread. The running object joins this class with its subsystem.

class BEQBand {
public:
    // Band frequency 20 Hz..20 kHz, logarithmic, unclamped either way. A frequency at or below 0 has no
    // logarithm; it reads as the smallest positive one, so the unity value stays finite.
    static float NatToUnity_FreqPrecise(float x);
    static float UnityToNat_FreqPrecise(float u);
    // Bandwidth 1/3..3 octaves.
    static float NatToUnity_BW(float x);
    static float UnityToNat_BW(float u);
    // Band gain -18..18 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);
};
