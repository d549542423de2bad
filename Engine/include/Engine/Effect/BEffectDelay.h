#pragma once
// BEffectDelay: the legacy delay. Its conversions between natural value, unity value and display
// text, named by the parameter property table; stateless, callable from any thread. The running
// object joins this class with its subsystem.

class BEffectDelay {
public:
    // Delay time 5..2900 ms.
    static float NatToUnity_Time(float x);
    static float UnityToNat_Time(float u);
};
