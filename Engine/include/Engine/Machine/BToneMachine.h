#pragma once
// BToneMachine: the tone playback machine. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BToneMachine {
public:
    // Formant shift -1..1 (octaves), shown in semitones.
    static float NatToUnity_Formant(float x);
    static float UnityToNat_Formant(float u);
    static void NatToDisplay_Formant(float x, char* text);
    static float DisplayToNat_Formant(char* text);
};
