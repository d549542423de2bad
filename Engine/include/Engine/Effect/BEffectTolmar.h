#pragma once
// BEffectTolmar: the Tolmar amplifier model (effect type 17). Until its processing comes it
// passes the signal through (BEffectPassThrough) and holds the values the parameter application
// hands to SetTolmar, which its voice copies and processing objects take over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. The values are written on
// the control thread into a template or edit object that the audio thread does not run, and
// copied on the audio side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectTolmar : public BEffectPassThrough {
public:
    // The values of SetTolmar, in the order of its arguments.
    struct Values {
        bool leadChannel = false;
        bool voicing1 = false;
        bool voicing2 = false;
        bool voicing3 = false;
        float rhythm = 0.0f; // pre-gain of the rhythm channel
        float lead = 0.0f; // pre-gain of the lead channel
        float bass = 0.0f;
        float mid = 0.0f;
        float treble = 0.0f;
        float postGain = 0.0f;
        float resonance = 0.0f;
        float presence = 0.0f;
        bool mono = false;
    };

    BEffectTolmar() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetTolmar(bool leadChannel, bool voicing1, bool voicing2, bool voicing3, float rhythm, float lead,
                   float bass, float mid, float treble, float postGain, float resonance, float presence,
                   bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
