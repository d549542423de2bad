#pragma once
// BEffectBrennik: the Brennik pedal model (effect type 21). Until its processing comes it
// passes the signal through (BEffectPassThrough) and holds the values the parameter application
// hands to SetBrennik, which its voice copies and processing objects take over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. The values are written on
// the control thread into a template or edit object that the audio thread does not run, and
// copied on the audio side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectBrennik : public BEffectPassThrough {
public:
    // The values of SetBrennik, in the order of its arguments.
    struct Values {
        float volume = 0.0f;
        float tone = 0.0f;
        float drive = 0.0f;
        float bass = 0.0f;
        float mid = 0.0f;
        float treble = 0.0f;
        bool mono = false;
    };

    BEffectBrennik() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetBrennik(float volume, float tone, float drive, float bass, float mid, float treble, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
