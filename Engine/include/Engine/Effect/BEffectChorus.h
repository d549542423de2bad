#pragma once
// BEffectChorus: the chorus (effect type 39). Two voices read the channel's line at slowly
// modulated delays (the second at half the first's), each through a one-pole smoother, and are
// summed unscaled into the wet signal; four LFOs (two voices, left and right). The block's values
// reach it through SetChorus. Pool-allocated, owned by a BSoundObjContainer; SetChorus while the
// object is applied, not while it processes.

#include "Engine/Effect/BEffectMod.h"

class BEffectChorus : public BEffectMod {
public:
    static constexpr int kNumLFOs = kMaxLFOs;
    static constexpr int kMaxDelaySamples = 4096;
    // Modulation depth at depth 1, in samples.
    static constexpr float kDepthSamples = 75.0f;

    struct LFO {
        float rate = 0.0f;  // Hz
        float step = 0.0f;  // 2 sin(pi rate / update rate)
        float sine = 0.0f;  // state of the coupled sine and cosine
        float cosine = 1.0f;
    };

    // Delay in ms, depth 0..1, rate in Hz, phase 0..1 (0..90 degrees between left and right).
    void SetChorus(float delayMs, float depth, float rateHz, float phase) noexcept;
    // Re-aligns LFOs 1 to 3 to the phase f that LFO 0 has reached (read back from its cosine,
    // on the falling half when sine and step differ in sign): with s the phase offset, they take
    // the phases frac(s + f), frac(f + 0.015) and frac(s + that), an oscillator at phase p
    // holding sin and cos of 2 pi (1 - p).
    void SetLFOPhase() noexcept;

    int DelaySamples() const noexcept { return m_delaySamples; }
    int Centre() const noexcept { return m_centre; }
    float DepthSamples() const noexcept { return m_depthSamples; }
    float PhaseOffset() const noexcept { return m_phaseOffset; }
    const LFO& GetLFO(int i) const noexcept { return m_lfo[i & (kNumLFOs - 1)]; }

    void CopyCoefficients(BSoundObj* from) override;
    // [control] Steps follow the new rate; delays in frames wait for the next SetChorus.
    void UpdateSampleRate(float rate) override;
    // [control] Lines and smoothers cleared, LFO 0 at phase 0 and the others re-phased from it.
    void Reset() override;
    // [audio]
    void Process(BProcessData& data, bool replace) override;

private:
    static constexpr float kSmoothing = 0.95f;
    // [audio] Two channels, both with lines and inputs: the four voices side by side.
    void processStereo(BProcessData& data, int frames, int delay1, int delay2, float depth, float depth2) noexcept;
    float m_smooth[2 * kMaxModChannels + 1] = {};
    int m_delaySamples = 0;
    int m_centre = 0;
    float m_depthSamples = 0.0f;
    float m_phaseOffset = 0.0f; // cycles
    LFO m_lfo[kNumLFOs];
};
