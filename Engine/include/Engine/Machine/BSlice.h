#pragma once
// BSlice: the slices of the beat machine. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BSlice {
public:
    // Slice attack 0.05..30 ms.
    static float NatToUnity_SliceAtk(float x);
    static float UnityToNat_SliceAtk(float u);
    // Slice release 0.5..70 ms.
    static float NatToUnity_SliceRls(float x);
    static float UnityToNat_SliceRls(float u);
};
