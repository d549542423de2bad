#pragma once
// BEffectMod: base of the modulation effects (phaser, flanger, chorus). Each of their LFOs
// advances at an update rate of its own, which follows the sample rate; the setters derive the
// LFO increments from it. Until their processing arrives the signal passes through.
// Pool-allocated, owned by a BSoundObjContainer; rates set on the control thread while the audio
// thread cannot use the object.

#include "Engine/Effect/BEffectPassThrough.h"

class BEffectMod : public BEffectPassThrough {
public:
    static constexpr int kMaxLFOs = 4;

    BEffectMod() noexcept = default;

    // [control] Every LFO's update rate becomes the sample rate.
    void UpdateSampleRate(float rate) override;
    bool CanDoDryWet() const override { return true; }

    float LFOUpdateRate(int lfo) const noexcept { return m_lfoUpdateRate[lfo & (kMaxLFOs - 1)]; }

private:
    float m_lfoUpdateRate[kMaxLFOs] = {44100.0f, 44100.0f, 44100.0f, 44100.0f};
};
