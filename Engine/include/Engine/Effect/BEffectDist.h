#pragma once
// BEffectDist: the distortion (effect type 11). Until its processing comes it passes the signal
// through (BEffectPassThrough) and holds the drive, the transistor or tube type and an embedded
// one-pole low-pass damping filter as the parameter application sets them; voice copies and
// processing objects take them over through CopyCoefficients. Pool-allocated, owned by a
// BSoundObjContainer. Written on the control thread into a template or edit object that the
// audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Filter/BFilter1Pole.h"

#include <cstdint>

class BEffectDist : public BEffectPassThrough {
public:
    // The damping filter: a legacy one-pole low-pass whose stored and smoothed cutoff and
    // resonance the parameter application writes together, so that it starts without a glide.
    class DampingFilter final : public BFilter1PoleLP {
    public:
        // [control] Stores cutoff and resonance as given, designs for them with SetFilterInt and
        // makes them the current (smoothed) values too.
        void SetDamping(float cutoff, float resonance);
    };

    BEffectDist() noexcept;

    // [control] The rate reaches the damping filter too.
    void Initialize(float rate) override;
    // [control] The pass-through's state, the base's levels and the damping filter's state.
    void Reset() override;
    // [audio] The bases' levels and bypass, drive, type and the damping filter's cutoff.
    void CopyCoefficients(BSoundObj* from) override;

    DampingFilter& GetDampingFilter() noexcept { return m_damping; }
    const DampingFilter& GetDampingFilter() const noexcept { return m_damping; }

    float drive = 0.0f;      // the distortion amount; the distortion target starts from it
    std::int32_t type = 0;   // 0 tube, 1 transistor

private:
    DampingFilter m_damping;
};
