#pragma once
// BEffectGainer: the gainer (effect type 46), a gain stage that mixes its dry signal. Until its
// processing comes it passes the signal through (BEffectPassThrough) and holds the gain the
// parameter application gives it, as a target and a current (smoothed) value; voice copies and
// processing objects take the target over through CopyCoefficients. Pool-allocated, owned by a
// BSoundObjContainer. The target is written on the control thread into a template or edit
// object that the audio thread does not run; the current gain belongs to the object that
// processes.

#include "Engine/Effect/BEffectPassThrough.h"

class BEffectGainer : public BEffectPassThrough {
public:
    BEffectGainer() noexcept = default;

    bool CanDoDryWet() const override { return true; }
    // [audio] The bases' levels and bypass, then the gain target.
    void CopyCoefficients(BSoundObj* from) override;

    float gain = 1.0f;    // target, linear
    float gainCur = 1.0f; // current
};
