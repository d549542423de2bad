#pragma once
// BLfoBase: base of the LFOs: start phase (optionally modulated), the phase reset of a new note
// and the fade-in. Threads as BContMod. Its static conversions between natural value, unity value
// and display text, named by the parameter property table, are stateless and callable from any
// thread.

#include "Engine/Misc/BContModWithFreq.h"

class BLfoBase : public BContModWithFreq {
public:
    // Fade-in 0..10002 ms.
    static float NatToUnity_Delay(float x);
    static float UnityToNat_Delay(float u);
    // Start phase 0..1, shown in degrees.
    static float NatToUnity_StartPhase(float x);
    static float UnityToNat_StartPhase(float u);
    static void NatToDisplay_StartPhase(float x, char* text);
    static float DisplayToNat_StartPhase(char* text);

    void Initialize(float rate) override;
    void CopyCoefficients(BSoundObj* from) override;
    // Whole cycles are dropped: only the position inside the cycle carries over.
    void SetPhase(BCMPhase& record) override;
    void GetPhase(BCMPhase& record) override;
    // [audio] A new note: back to the start phase, fading in from 0.3 over fadeLength ticks.
    void Reset(int tick) override;
    using BContMod::Reset;
    void Terminate(int tick) override { (void)tick; }
    void CopyState(BContMod* from) override;
    bool IsLFO() const noexcept override { return true; }
    bool IsRetriggerAware() const noexcept override { return true; }
    // Moves the phase on by `ticks` control ticks.
    virtual void Advance(int ticks);
    using BContMod::Advance;
    virtual bool IsPulsewidthModulatable() const noexcept { return false; }

    // Control values of the start-phase target for this block; null when not modulated.
    const float* startPhaseInput = nullptr;
    // Start phase 0..1, the start-phase target's unmodulated value.
    float startPhaseF = 0.5f;
    bool phaseResetPending = false;
    double startPhase = 0.0;
    float fadeLevel = 1.0f;
    float fadeFactor = 1.0f;
    std::int32_t fadeLength = 0;    // control ticks
    std::int32_t fadeRemaining = 0; // control ticks
};
