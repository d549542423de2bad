#pragma once
// BEffectReverb: the legacy reverb. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BEffectReverb {
public:
    // Pre-delay 0..180 ms.
    static float NatToUnity_PD(float x);
    static float UnityToNat_PD(float u);
};
