#pragma once
// BEffectGainer: the gainer (effect type 46), a smoothed gain stage that mixes its dry signal.
// The parameter application gives it the gain as a target and a current value; voice copies and
// processing objects take the target over through CopyCoefficients, and the current gain ramps
// to it per frame while it processes. Pool-allocated, owned by a BSoundObjContainer. The target
// is written on the control thread into a template or edit object that the audio thread does not
// run; the current gain belongs to the object that processes.

#include "Engine/Effect/BEffectBase.h"

class BEffectGainer : public BEffectBase {
public:
    // Per-frame step of the gain ramp: 1/1800 of the distance.
    static constexpr float kGainRampStep = 0.000555555569f;

    BEffectGainer() noexcept = default;

    bool CanDoDryWet() const override { return true; }
    // [control]
    void Initialize(float rate) override;
    // [control] The current gain takes its target, then the base's Reset.
    void Reset() override;
    // [audio] The base's levels and bypass, then the gain target; a silent copy of a changed
    // template takes the new gain at once.
    void CopyCoefficients(BSoundObj* from) override;
    void Process(BProcessData& data, bool replace) override;

    float gain = 1.0f;    // target, linear
    float gainCur = 1.0f; // current
};
