#pragma once
// BContModWithFreq: base of the modulators that run at a frequency (LFOs, the step modulator):
// a phase advanced by an increment per control tick, optionally driven by the frequency target's
// buffer. Threads as BContMod. Its static conversions between natural value, unity value and
// display text, named by the parameter property table, are stateless and callable from any thread.

#include "Engine/Misc/BContMod.h"

class BContModWithFreq : public BContMod {
public:
    // Frequency about 0.0104..213 Hz through fast logarithm and power-of-two approximations; the two
    // directions use their own constants and are not exact inverses.
    static float NatToUnity_Freq(float x);
    static float UnityToNat_Freq(float u);

    void Initialize(float rate) override;
    void UpdateSampleRate(float rate) override;
    // The position alone moves between objects.
    void SetPhase(BCMPhase& record) override { phase = record.phase; }
    void GetPhase(BCMPhase& record) override { record.phase = phase; }
    void CopyState(BContMod* from) override;
    bool MustDoSimulatedRunning() const noexcept override { return true; }
    bool IsFrequencyModulatable() const noexcept override { return true; }

    // 0..1 for LFOs, the step position for the step modulator.
    double phase = 0.0;
    // Cycles (or steps) per control tick.
    double phaseIncrement = 0.0;
    float invSampleRate = 1.0f / 44100.0f;
    // Control values of the frequency target for this block; null when not modulated.
    float* freqModInput = nullptr;
    // The unmodulated frequency on the modulation scale (0..1).
    float normalizedFrequency = 0.0f;
};
