#pragma once
// BEnvFollowA: the envelope follower. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BEnvFollowA {
public:
    // Attack 5..2500 ms.
    static float NatToUnity_A(float x);
    static float UnityToNat_A(float u);
    // Decay 40..2500 ms.
    static float NatToUnity_D(float x);
    static float UnityToNat_D(float u);
    // Gain boost 0..24 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);
    // Adaption -54..-6 dB.
    static float NatToUnity_Adaption(float x);
    static float UnityToNat_Adaption(float u);
};
