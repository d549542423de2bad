#pragma once
// BEffectYowlet: the Yowlet pedal model (effect type 22). Until its processing comes it passes
// the signal through (BEffectPassThrough) and holds the values the parameter application hands
// to SetYowlet, which its voice copies and processing objects take over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. The values are written on
// the control thread into a template or edit object that the audio thread does not run, and
// copied on the audio side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectYowlet : public BEffectPassThrough {
public:
    // The values of SetYowlet, in the order of its arguments.
    struct Values {
        float pedal = 0.0f; // position; the pedal target starts from it
        bool mono = false;
    };

    BEffectYowlet() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetYowlet(float pedal, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
