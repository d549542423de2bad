#pragma once
// BEffectCubrel: the Cubrel amplifier model (effect type 18). Until its processing comes it
// passes the signal through (BEffectPassThrough) and holds the values the parameter application
// hands to SetCubrel, which its voice copies and processing objects take over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. The values are written on
// the control thread into a template or edit object that the audio thread does not run, and
// copied on the audio side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectCubrel : public BEffectPassThrough {
public:
    // The values of SetCubrel, in the order of its arguments.
    struct Values {
        float normalVolume = 0.0f;
        float brilliantVolume = 0.0f;
        float bass = 0.0f;
        float treble = 0.0f;
        float toneCut = 0.0f;
        float tremoloSpeed = 0.0f;
        float tremoloDepth = 0.0f;
        bool mono = false;
    };

    BEffectCubrel() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetCubrel(float normalVolume, float brilliantVolume, float bass, float treble, float toneCut,
                   float tremoloSpeed, float tremoloDepth, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
