#pragma once
// BEffectInverter: the inverter (effect type 4): phase inversion and left/right swap. Voice copies
// and processing objects take the two switches over through CopyCoefficients. Pool-allocated,
// owned by a BSoundObjContainer. The switches are written on the control thread into a template
// or edit object that the audio thread does not run.

#include "Engine/Effect/BEffectBase.h"

class BEffectInverter : public BEffectBase {
public:
    BEffectInverter() noexcept = default;

    // [audio] The base's levels and bypass, then the switches.
    void CopyCoefficients(BSoundObj* from) override;
    // Swaps only a stereo input; inverts every channel. Neutral settings render nothing.
    void Process(BProcessData& data, bool replace) override;

    bool phase = false;    // inverts the polarity
    bool panorama = false; // swaps left and right
};
