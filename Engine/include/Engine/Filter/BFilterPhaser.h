#pragma once
// BFilterPhaser: four first-order all-pass stages sharing one coefficient, the last stage's
// previous output fed back to the input, mixed half and half with the dry signal. Cutoff moves the
// all-pass coefficient along a fixed curve that does not depend on the sample rate; resonance sets
// the feedback. Pool-allocated like every filter; driven by the BFilterBase_MF block driver on the
// thread that renders its voice or bus. Nothing allocates or locks.

#include "Engine/Filter/BFilterBase_MF.h"

class BFilterPhaser : public BFilterBase_MF {
public:
    static constexpr int kMaxChannels = 16;
    // Per channel: previous input and previous output of each of the four stages.
    static constexpr int kStateValues = 8;

    BFilterPhaser() noexcept = default;
    ~BFilterPhaser() override = default;

    // [control] Clears the channel states; the next block designs anew without a glide.
    void Reset() override;
    // [audio] The base's signal, or any state value above 2^-20.
    bool GetHasSignal() const override;
    // [audio]
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    // [audio] Cutoff and resonance 0..1; both within 1e-6 of the last design keeps it.
    void SetFilterInt(float cutoffUnity, float qUnity) override;
    // [control] A decorative curve that moves with cutoff and resonance, not a computed response.
    void GetMagnitudeResponse(double* values, int count) override;
    // The phaser has no frequency law: the typed value over 100.
    float GetCuttofDisplay2UnityInt(float value) const override;

    float GetCoefA() const noexcept { return m_a; }
    float GetFeedback() const noexcept { return m_fb; }

private:
    float m_state[kMaxChannels][kStateValues] = {};
    float m_a = 0.0f;
    float m_fb = 0.0f;
};
