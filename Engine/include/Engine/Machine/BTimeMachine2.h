#pragma once
// BTimeMachine2: the second time-stretching playback machine. Its conversions between natural
// value, unity value and display text, named by the parameter property table; stateless, callable
// from any thread. The running object joins this class with its subsystem.

class BTimeMachine2 {
public:
    // Transient size 100..5000 samples.
    static float NatToUnity_TS(float x);
    static float UnityToNat_TS(float u);
};
