#pragma once
// BEffectIRC: the convolution effect. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BEffectIRC {
public:
    // Pre-delay 0..300 ms.
    static float NatToUnity_PDl(float x);
    static float UnityToNat_PDl(float u);
    // Impulse size 0.5..1.5.
    static float NatToUnity_Len(float x);
    static float UnityToNat_Len(float u);
    // Equaliser frequency 20 Hz..20 kHz, logarithmic, clamped.
    static float NatToUnity_EQFreq(float x);
    static float UnityToNat_EQFreq(float u);
};
