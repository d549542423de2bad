#pragma once
// BEffectCabinet: the cabinet model. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BEffectCabinet {
public:
    // Treble and bass -1..1.
    static float NatToUnity_TB(float x);
    static float UnityToNat_TB(float u);
};
