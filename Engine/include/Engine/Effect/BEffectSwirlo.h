#pragma once
// BEffectSwirlo: the Swirlo phaser. Its conversions between natural value, unity value and
// display text, named by the parameter property table; stateless, callable from any thread. The
// running object joins this class with its subsystem.

class BEffectSwirlo {
public:
    // Feedback 0..95 %.
    static void NatToDisplay_Fbk(float x, char* text);
    static float DisplayToNat_Fbk(char* text);
    // 0..1 shown as -100..100 %.
    static void NatToDisplay_Bi100(float x, char* text);
    static float DisplayToNat_Bi100(char* text);
    // 2..12 notches.
    static void NatToDisplay_Notches(float x, char* text);
    static float DisplayToNat_Notches(char* text);
    // Rate and centre are shown but not typed in: every text gives 0.
    static float DisplayToNat_Dummy(char* text);
};
