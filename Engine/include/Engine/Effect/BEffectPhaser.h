#pragma once
// BEffectPhaser: the phaser (effect type 37): four first-order all-passes per channel whose common
// corner is swept on an exponential scale by an LFO, fed back from the chain's end to its start;
// its wet signal is the all-pass output alone, the notches appear with the dry mix. Two LFOs
// (left and right, the right one a phase offset after the left); the block's values reach it
// through SetPhaser. It keeps no delay lines. Pool-allocated, owned by a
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
    // [control] Levels as the base; LFO 0 at phase 0, LFO 1 at the offset, all-passes cleared.
    void Reset() override;
    // [audio]
    void Process(BProcessData& data, bool replace) override;
    void SetHasSignal(bool signal) override { hasSignal = signal; }
    // The flag, or any input channel's all-pass state above 2^-16.
    bool GetHasSignal() const override;
    // Corner w (tan of pi f / fs) for an LFO sine value sn at the given depth.
    static float Corner(float depth, float sine) noexcept;

private:
    static constexpr int kStages = 4;
    bool usesLines() const noexcept override { return false; }
    // Re-phases LFO 1 to LFO 0's phase plus the offset.
    void rephase() noexcept;
    // [audio] Channels first .. first + Lanes - 1 (Lanes 2: an even and an odd one) over the block.
    template <int Lanes>
    void renderChannels(BProcessData& data, int first, int frames) noexcept;

    float m_in[kMaxModChannels][kStages] = {};
    float m_out[kMaxModChannels][kStages] = {};
    float m_depth = 0.0f;
    float m_feedback = 0.0f;
    float m_phaseOffset = 0.0f; // cycles
    LFO m_lfo[2];
};
