#pragma once
// BEffectDelay: the legacy delay (effect type 44). Its conversions between natural value, unity
// value and display text, named by the parameter property table, are stateless and callable from
// any thread. The running object holds the time, feedback, damping and pan its block gives it
// through SetDelay, and the coefficients BParFX::SetObj computes from them: the write position
// of its line, the damping and feedback coefficients. Until its processing arrives the signal
// passes through. Pool-allocated, owned by a BSoundObjContainer; set while the object is
// applied, not while it processes.

#include "Engine/Effect/BEffectPassThrough.h"

class BEffectDelay : public BEffectPassThrough {
public:
    // Delay time 5..2900 ms.
    static float NatToUnity_Time(float x);
    static float UnityToNat_Time(float u);

    // Longest delay; the line is as long, so positions wrap by masking.
    static constexpr int kMaxDelaySamples = 262144;
    static constexpr int kIndexMask = kMaxDelaySamples - 1;

    // [control] Time in ms (a synchronised time already taken to ms at the tempo), feedback,
    // damping and pan 0..1, as stored.
    void SetDelay(float timeMs, float feedback, float damping, float pan) noexcept;
    float TimeMs() const noexcept { return m_timeMs; }
    float Feedback() const noexcept { return m_feedback; }
    float Damping() const noexcept { return m_damping; }
    float Pan() const noexcept { return m_pan; }

    bool CanDoDryWet() const override { return true; }
    void CopyCoefficients(BSoundObj* from) override;

    int readPos = 0;
    int writePos = 0;
    float dampingCoef = 0.0f;
    float feedbackCoef = 0.0f;

private:
    float m_timeMs = 0.0f;
    float m_feedback = 0.0f;
    float m_damping = 0.0f;
    float m_pan = 0.0f;
};
