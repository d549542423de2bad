#pragma once
// BLfoBasePW: base of the LFOs with a pulse width. Its conversions between natural value, unity
// value and display text, named by the parameter property table; stateless, callable from any
// thread. The running object joins this class with its subsystem.

class BLfoBasePW {
public:
    // Pulse width 0.05..0.95.
    static float NatToUnity_PW(float x);
    static float UnityToNat_PW(float u);
};
