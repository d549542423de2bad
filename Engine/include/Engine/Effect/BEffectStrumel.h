#pragma once
// BEffectStrumel: the Strumel amplifier model (effect type 15). Until its processing comes it
// passes the signal through (BEffectPassThrough) and holds the values the parameter application
// hands to SetStrumel, which its voice copies and processing objects take over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. The values are written on
// the control thread into a template or edit object that the audio thread does not run, and
// copied on the audio side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectStrumel : public BEffectPassThrough {
public:
    // The values of SetStrumel, in the order of its arguments.
    struct Values {
        float volume = 0.0f;
        float treble = 0.0f;
        float mid = 0.0f;
        float bass = 0.0f;
        bool bright = false;
        bool polyphonic = false; // false: the inputs are mixed to one channel
    };

    BEffectStrumel() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetStrumel(float volume, float treble, float mid, float bass, bool bright, bool polyphonic) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
