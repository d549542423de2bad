#pragma once
// BEffectInverter: the inverter (effect type 4: phase and channel swap). Until its processing
// comes it passes the signal through (BEffectPassThrough) and holds the two switches the
// parameter application gives it; voice copies and processing objects take them over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. Written on the control thread
// into a template or edit object that the audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"

class BEffectInverter : public BEffectPassThrough {
public:
    BEffectInverter() noexcept = default;

    // [audio] The bases' levels and bypass, then the switches.
    void CopyCoefficients(BSoundObj* from) override;

    bool phase = false;    // inverts the polarity
    bool panorama = false; // swaps left and right
};
