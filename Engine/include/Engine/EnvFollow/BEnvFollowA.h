#pragma once
// BEnvFollowA: the envelope follower: follows the level of the voice's own audio, so its output
// of a block is what the previous blocks' audio left in its window of 32 control values. Threads
// as BContMod. Its static conversions between natural value, unity value and display text, named
// by the parameter property table, are stateless and callable from any thread.

#include "Engine/Misc/BContMod.h"

class BEnvFollowA : public BContMod {
public:
    static constexpr int kWindow = 32;

    bool IsEnvFollower() const noexcept override { return true; }
    // [audio] A new note starts from silence: peak, envelope and the window are cleared.
    void Reset(int tick) override;
    using BContMod::Reset;
    // Base copy, then the attack and decay factors and the input gain.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Takes the peak and envelope of `from`; its window stays.
    void CopyState(BContMod* from) override;
    // [audio] Writes the window front: what the previous blocks' audio left there.
    void Generate(float* out, int count) override;
    // No phase: neither is the record read nor written.
    void SetPhase(BCMPhase& phase) override { (void)phase; }
    void GetPhase(BCMPhase& phase) override { (void)phase; }
    // [audio] Takes n frames of the voice's audio (channel 0) after the block was rendered: the
    // window moves on by the block and its end receives the followed level, one value per 32
    // frames. A block longer than the window is followed whole; only its last 1024 frames leave
    // values. Level and peak stay within 0..1 whatever the input and the coefficients hold.
    void SetAudioIn(const float* audio, int n) noexcept;

    // [control] The template's settings from the follower's parameters: gain and adaption speed
    // in dB, attack and decay in ms, at the control rate held in sampleRate.
    void SetParameters(float gainDb, float adaptionSpeedDb, float attackMs, float decayMs) noexcept;
    // The per-frame factor that covers `base` over `ms` at audio rate 32 x controlRate: base to
    // the power 1 / frames (base itself for less than one frame). Kept in 0..1 (below 1), so
    // that neither the peak nor the envelope can leave 0..1; a base that is not a number gives 0.
    static float Coefficient(float base, float ms, float controlRate) noexcept;

    float gain = 0.0f; // input gain factor (set by the template builder)
    float peak = 0.0f;
    float envelope = 0.0f;
    float attackCoef = 0.0f; // per-frame factor of the distance to full scale while rising
    float decayCoef = 0.0f;  // per-frame decay factor of the peak
    float speedBase = 0.0f; // adaption base 2^(adaption speed / 6)
    float lastInput = 0.0f;  // last rectified input frame
    float atPeak = 0.0f;     // 1 when the last frame's envelope was set to the peak
    float values[kWindow] = {};

    // Attack 5..2500 ms.
    static float NatToUnity_A(float x);
    static float UnityToNat_A(float u);
    // Decay 40..2500 ms.
    static float NatToUnity_D(float x);
    static float UnityToNat_D(float u);
    // Gain boost 0..24 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);
    // Adaption -54..-6 dB.
    static float NatToUnity_Adaption(float x);
    static float UnityToNat_Adaption(float u);
};
