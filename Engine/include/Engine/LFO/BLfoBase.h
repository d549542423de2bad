#pragma once
// BLfoBase: base of the LFOs. Its conversions between natural value, unity value and display
// text, named by the parameter property table; stateless, callable from any thread. The running
// object joins this class with its subsystem.

class BLfoBase {
public:
    // Fade-in 0..10002 ms.
    static float NatToUnity_Delay(float x);
    static float UnityToNat_Delay(float u);
    // Start phase 0..1, shown in degrees.
    static float NatToUnity_StartPhase(float x);
    static float UnityToNat_StartPhase(float u);
    static void NatToDisplay_StartPhase(float x, char* text);
    static float DisplayToNat_StartPhase(char* text);
};
