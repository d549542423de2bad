#pragma once
// BGlide: the glide modulator, a portamento ramp from the previous note's pitch to the new one's:
// set at voice start (SetDistance), it outputs -distance/12 falling or rising to 0 and then holds
// 0. Threads as BContMod. Its conversions between natural value, unity value and display text,
// named by the parameter property table, are stateless and callable from any thread.

#include "Engine/Misc/BContMod.h"

class BGlide : public BContMod {
public:
    // Glide speed 0..2500.
    static float NatToUnity_Glide(float x);
    static float UnityToNat_Glide(float u);

    bool IsGlide() const noexcept override { return true; }
    // A glide keeps no phase: the record is neither read nor written.
    void SetPhase(BCMPhase& phase) override { (void)phase; }
    void GetPhase(BCMPhase& phase) override { (void)phase; }
    // [audio] Starts the ramp for a note `semitones` away from the previous one (held to one
    // octave either way). A ramp of no length (time 0, or no distance in speed mode) gives its
    // first value and is then done; so does one whose length is not a number or infinite.
    void SetDistance(float semitones) noexcept;
    // [audio] The ramp, then 0 for the rest of the block once it is done.
    void Generate(float* out, int count) override;

    // The time is the whole glide, not per semitone.
    bool fixedTime = false;
    float timeMs = 0.0f;
    // -1 or +1 at the start, moving to 0.
    float position = 0.0f;
    // Signed change of position per tick.
    float step = 0.0f;
    // |distance| / 12.
    float scale = 0.0f;
};
