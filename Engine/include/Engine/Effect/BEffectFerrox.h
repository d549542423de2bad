#pragma once
// BEffectFerrox: the Ferrox amplifier model (effect type 19). Until its processing comes it
// passes the signal through (BEffectPassThrough) and holds the values the parameter application
// hands to SetFerrox, which its voice copies and processing objects take over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. The values are written on
// the control thread into a template or edit object that the audio thread does not run, and
// copied on the audio side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectFerrox : public BEffectPassThrough {
public:
    // The values of SetFerrox, in the order of its arguments.
    struct Values {
        bool channelSwitch = false; // the normal or the overdrive pre-amplifier
        float preAmpNormal = 0.0f;
        float preAmpOverdrive = 0.0f;
        float bass = 0.0f;
        float mid = 0.0f;
        float treble = 0.0f;
        float master = 0.0f;
        float presence = 0.0f;
        float depth = 0.0f;
        bool mono = false;
    };

    BEffectFerrox() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetFerrox(bool channelSwitch, float preAmpNormal, float preAmpOverdrive, float bass, float mid,
                   float treble, float master, float presence, float depth, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
