#pragma once
// BLfoBase: base of the LFOs: start phase (optionally modulated), the phase reset of a new note
// and the fade-in. Threads as BContMod. Its static conversions between natural value, unity value
// and display text, named by the parameter property table, are stateless and callable from any
// thread.

#include "Engine/Misc/BContModWithFreq.h"

#include <cstdint>

class BLfoBase : public BContModWithFreq {
public:
    // [start-up] The LFO shapes' process-wide set-up. The waveform tables are constant data, so
    // there is nothing to prepare yet; the program calls it once before any engine exists.
    static void Initialize() noexcept {}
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

    static constexpr int kTableSize = 4096;
    // One cycle each, index 0 at phase 0, band-limited to 2047 harmonics and held to six
    // significant digits; built once at load time so the render threads only read them.
    static const float* const wfTable_sin;
    static const float* const wfTable_tri; // peak 0.9998 at a quarter cycle
    static const float* const wfTable_saw; // falling ramp +1 to -1
    static const float* const wfTable_rect; // +1 in the first half cycle
    // Third-order Lagrange read of `table` at phase x (any x >= 0: whole cycles wrap).
    static float ReadLTable(const float* table, double x) noexcept;
    // Band-limited pulse, +1 for the first w of the cycle and -1 for the rest.
    static float ReadLTable_rect(double x, float w) noexcept;
    // The value the random sources draw next from their state (uniform in -1..1).
    static float NextRandom(std::uint32_t& state) noexcept;
    // The random sources draw at phase 0.5 and 1.0 in turn. Any other draw phase (0 in an LFO
    // initialised but never reset) joins that turn at 1.0, where 1.5 minus it would lie beyond
    // the wrapping phase and hold the value for ever.
    static double NextSwitchPhase(double drawnAt) noexcept { return drawnAt == 1.0 ? 0.5 : 1.0; }
    // Where the random sources take their seed: the host clock's low 32 bits unless a test
    // installs a fixed source so that its sequences repeat. Set [stopped]; called [audio] by
    // Reset, so a replacement must be real-time safe.
    using SeedClock = std::uint32_t (*)() noexcept;
    static SeedClock seedClock;

protected:
    // What every LFO's Generate shares, in the order it applies them.
    // A new note's start phase comes from the start-phase target when that is modulated.
    void PickUpStartPhase() noexcept;
    // Frequency and pulse width from their targets' modulation-scale values.
    double IncrementFrom(float v) const noexcept;
    static float PulseWidthFrom(float v) noexcept;
    // The increment of tick i: from the frequency target when modulated (and stored), else the set one.
    double TickIncrement(int i) noexcept
    {
        if (freqModInput != nullptr)
            phaseIncrement = IncrementFrom(freqModInput[i]);
        return phaseIncrement;
    }
    void ApplyFade(float* values, int count) noexcept;
    // The block was generated for whole ticks: move the phase back to the block's true end.
    void CorrectShortfall() noexcept;
    // Sine, triangle and sawtooth: a table read per tick.
    void GenerateFromTable(const float* table, float* values, int count) noexcept;

public:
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
