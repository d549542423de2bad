#pragma once
// BTimeMachine: the time-stretching playback machine. Its conversions between natural value,
// unity value and display text, named by the parameter property table; stateless, callable from
// any thread. The running object joins this class with its subsystem.

class BTimeMachine {
public:
    // Grain size 0.3..100 ms.
    static float NatToUnity_GrainSize(float x);
    static float UnityToNat_GrainSize(float u);
    // Real format with the thresholds compared on x itself.
    static void NatToDisplay_GrainSize(float x, char* text);
    // A trailing k (either case) is cut off the given text and multiplies by 1000; callers must not
    // rely on the text afterwards.
    static float DisplayToNat_GrainSize(char* text);
};
