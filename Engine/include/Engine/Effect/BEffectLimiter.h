#pragma once
// BEffectLimiter: the transparent limiter. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BEffectLimiter {
public:
    // Input gain -24..24 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);
    // Release 10..1000 ms.
    static float NatToUnity_Rls(float x);
    static float UnityToNat_Rls(float u);
};
