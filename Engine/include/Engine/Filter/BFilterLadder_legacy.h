#pragma once
// BFilterLadder_legacy: the older four-pole ladder ("Legacy Ladder"). Internally 2x oversampled by
// linear interpolation: every frame runs the saturating four-stage ladder twice, on the half-step
// input with the last frame's feedback and on the input with the feedback of the first pass. One
// low-pass response, feedback 4 x resonance, no level compensation, cutoff pitch 20..120.
// Pool-allocated like every filter; driven by the BFilterBase_MF block driver on the thread that
// renders its voice or bus. Runs of 32 frames and more process four channels per vector.

#include "Engine/Filter/BFilterBase_MF.h"

class BFilterLadder_legacy : public BFilterBase_MF {
public:
    static constexpr int kMaxChannels = 16;

    BFilterLadder_legacy() noexcept = default;
    ~BFilterLadder_legacy() override = default;

    void Initialize(float rate) override;
    // [control] Clears the channel states; the next block designs anew.
    void Reset() override;
    // [audio] The base's signal, or any sample of the current block in a destination channel
    // above 2^-20.
    bool GetHasSignal() const override;
    // [audio]
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    // [audio] Cutoff and resonance 0..1; both within 1e-6 of the last design keeps it.
    void SetFilterInt(float cutoffUnity, float qUnity) override;
    // [control] The power response |1 / ((1 + jx)^4 + R)|^2 from 10 Hz to 20 kHz.
    void GetMagnitudeResponse(double* values, int count) override;
    float GetCuttofDisplay2UnityInt(float hz) const override;

    // The scalar and the four-lane paths; ProcessInt picks one. Public so that their equality can
    // be checked.
    void ProcessInt_sca(BProcessData& data, int first, int count, bool write);
    void ProcessInt_SSE(BProcessData& data, int first, int count, bool write);

    float GetCoefA() const noexcept { return m_A; }
    float GetCoefR() const noexcept { return m_R; }

private:
    // Previous input, stage states z1..z4, feedback.
    struct Channel {
        float prev = 0.0f, z[4] = {}, feedback = 0.0f;
    };

    Channel m_channels[kMaxChannels] = {};
    float m_A = 0.0f;
    float m_R = 0.0f;
    // 2 pi / fs to the precision the design has always used.
    float m_twoPiOverFs = 6.283f / 44100.0f;
};
