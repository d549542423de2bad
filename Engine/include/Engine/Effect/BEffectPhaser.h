#pragma once
// BEffectPhaser: the phaser (effect type 37). It holds its depth, feedback and two LFOs (left and
// right, the right one a phase offset after the left); the block's values reach it through
// SetPhaser. Until its processing arrives the signal passes through. Pool-allocated, owned by a
// BSoundObjContainer; SetPhaser while the object is applied, not while it processes.

#include "Engine/Effect/BEffectMod.h"

class BEffectPhaser : public BEffectMod {
public:
    static constexpr float kFeedbackScale = 0.85f;

    struct LFO {
        float rate = 0.0f;
        float step = 0.0f; // 2 sin(pi rate / update rate)
        float sine = 0.0f;
        float cosine = 1.0f;
    };

    // Depth and feedback 0..1, rate in Hz, phase 0..1 (0..90 degrees). The second LFO restarts the
    // phase offset away from where the first one stands now.
    void SetPhaser(float depth, float rateHz, float phase, float feedback) noexcept;

    float Depth() const noexcept { return m_depth; }
    float Feedback() const noexcept { return m_feedback; }
    float PhaseOffset() const noexcept { return m_phaseOffset; }
    LFO& GetLFO(int i) noexcept { return m_lfo[i & 1]; }
    const LFO& GetLFO(int i) const noexcept { return m_lfo[i & 1]; }

    void CopyCoefficients(BSoundObj* from) override;

private:
    float m_depth = 0.0f;
    float m_feedback = 0.0f;
    float m_phaseOffset = 0.0f; // cycles
    LFO m_lfo[2];
};
