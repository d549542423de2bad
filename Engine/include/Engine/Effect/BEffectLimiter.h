#pragma once
// BEffectLimiter: the limiter (effect type 3): input gain, 32-frame look-ahead, a detector linked
// over all channels, release, 33-frame peak hold, a fixed two-pole smoothing filter at rate/32, a
// soft gain curve and a hard clip at +-1. It delays by 32 frames and reports no latency for it.
// Pool-allocated, owned by a BSoundObjContainer. The parameter application writes the stored
// values and coefficients (plain stores); the state belongs to Process, Reset and Initialize.
// Voice copies take the coefficients through CopyCoefficients and keep their own state.

#include "Engine/Effect/BEffectPassThrough.h"

#include "Engine/Effect/BEffectCompressor.h"

class BEffectLimiter : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Input gain -24..24 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);
    // Release 10..1000 ms.
    static float NatToUnity_Rls(float x);
    static float UnityToNat_Rls(float u);

    static constexpr int kChannels = 16;
    static constexpr int kRing = 32;

    BEffectLimiter() noexcept = default;

    // [control] Stores the values as the parameter system delivers them and derives the
    // coefficients (state untouched).
    void ApplyValues(float gainDb, float releaseMsValue) noexcept;
    // [control] Rate, then Reset.
    void Initialize(float rate) override;
    // [control] Clears the processing state, sets up the smoothing filter and re-applies the
    // stored values.
    void Reset() override;
    // [audio] The bases' levels and bypass, then the input gain and release (not the gain state).
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] The common frame: the block into the scratch channels, then the out stage.
    void Process(BProcessData& data, bool replace) override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }
    // [any] The gain of the last processed sample in dB (at most 0), for the meter.
    float GetCurrentGainDb() const noexcept { return m_gainDb; }

    float inputGainDb = 0.0f; // as stored, dB
    float releaseMs = 0.0f;   // as stored, ms
    float inputGain = 1.0f;   // linear: 2^(dB / 6)
    float gainState = 1.0f;   // the running gain reduction; 1 is none
    float releaseCoef = 0.693147f; // per sample: ln 2 over the release length in samples (at least 1)
    float ceiling = 1.0f;          // output ceiling factor

private:
    void clearState() noexcept;

    float m_gainDb = 0.0f;
    int m_channels = 0;
    float m_peak = 0.0f;     // last detector value P
    float m_released = 0.0f; // W
    BEffectCompressor::LowPass m_filter;
    float m_w1 = 0.0f, m_w2 = 0.0f;
    int m_pos[kChannels] = {};
    float m_rings[kChannels][kRing] = {};
    BEffectCompressor::PeakHold m_hold;
};
