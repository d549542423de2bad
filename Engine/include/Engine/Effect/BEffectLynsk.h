#pragma once
// BEffectLynsk: the Lynsk pedal model (effect type 20). Until its processing comes it passes
// the signal through (BEffectPassThrough) and holds the values the parameter application hands
// to SetLynsk, which its voice copies and processing objects take over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. The values are written on
// the control thread into a template or edit object that the audio thread does not run, and
// copied on the audio side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectLynsk : public BEffectPassThrough {
public:
    // The values of SetLynsk, in the order of its arguments.
    struct Values {
        float volume = 0.0f;
        float distortion = 0.0f;
        float filter = 0.0f;
        float bass = 0.0f;
        float balls = 0.0f;
        float treble = 0.0f;
        float tone = 0.0f;
        bool mono = false;
    };

    BEffectLynsk() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetLynsk(float volume, float distortion, float filter, float bass, float balls, float treble,
                  float tone, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
