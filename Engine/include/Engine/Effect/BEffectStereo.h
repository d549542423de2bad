#pragma once
// BEffectStereo: the stereo modeller. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BEffectStereo {
public:
    // Spread -1..1 shown in percent; below -0.999 "mono".
    static void NatToDisplay_Stereo(float x, char* text);
    static float DisplayToNat_Stereo(char* text);
};
