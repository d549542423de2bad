#pragma once
// BGrainMachine: the grain playback machine. Its conversions between natural value, unity value
// and display text, named by the parameter property table; stateless, callable from any thread.
// The running object joins this class with its subsystem.

class BGrainMachine {
public:
    // Grain speed 0..8 (1 = normal) on a bipolar unity: -1, 0 and 1 are speeds 0, 1 and 8.
    static float NatToUnity_Speed(float x);
    static float UnityToNat_Speed(float u);
};
