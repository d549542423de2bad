#pragma once
// BFilterTarvo ("Kelm"): two cascaded state-variable low-pass stages with a soft-saturated
// feedback from the output to the input. Cutoff pitch 20..120 through the exponential table;
// resonance lowers both stages' damping and raises the limit of the frequency coefficient, which
// keeps the recursions stable. Pool-allocated like every filter; driven by the BFilterBase_MF
// block driver on the thread that renders its voice or bus. Nothing allocates or locks.

#include "Engine/Filter/BFilterBase_MF.h"

class BFilterTarvo : public BFilterBase_MF {
public:
    static constexpr int kMaxChannels = 16;

    BFilterTarvo() noexcept = default;
    ~BFilterTarvo() override = default;

    void Initialize(float rate) override;
    // [control] Clears the channel states; the next block designs anew without a glide.
    void Reset() override;
    // [audio] The base's signal, or any destination sample of the block above 2^-16.
    bool GetHasSignal() const override;
    // [audio]
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    // [audio] Cutoff and resonance 0..1; both within 1e-6 of the last design keeps it.
    void SetFilterInt(float cutoffUnity, float qUnity) override;
    // [control] The power response of the two stages without the feedback, 10 Hz to 20 kHz;
    // points above the Nyquist frequency hold the largest float.
    void GetMagnitudeResponse(double* values, int count) override;
    float GetCuttofDisplay2UnityInt(float hz) const override;

    float GetW1() const noexcept { return m_w1; }
    float GetW2() const noexcept { return m_w2; }
    float GetD1() const noexcept { return m_d1; }
    float GetD2() const noexcept { return m_d2; }
    float GetLimit() const noexcept { return m_limit; }
    float GetCutoffHz() const noexcept { return m_hz; }

private:
    struct Channel {
        float lp1 = 0.0f, bp1 = 0.0f, lp2 = 0.0f, bp2 = 0.0f, feedback = 0.0f;
    };

    Channel m_channels[kMaxChannels] = {};
    float m_w1 = 0.0f, m_w2 = 0.0f;
    float m_d1 = 2.0f, m_d2 = 2.0f;
    float m_hz = 0.0f;
    float m_limit = 0.0f;
    // 2 pi / fs to the precision the design has always used.
    float m_twoPiOverFs = 6.283f / 44100.0f;
};
