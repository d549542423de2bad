#pragma once
// BContModWithFreq: base of the modulators that run at a frequency. Its conversions between
// natural value, unity value and display text, named by the parameter property table; stateless,
// callable from any thread. The running object joins this class with its subsystem.

class BContModWithFreq {
public:
    // Frequency about 0.0104..213 Hz through fast logarithm and power-of-two approximations; the two
    // directions use their own constants and are not exact inverses.
    static float NatToUnity_Freq(float x);
    static float UnityToNat_Freq(float u);
};
