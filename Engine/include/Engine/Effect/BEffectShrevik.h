#pragma once
// BEffectShrevik: the Shrevik distortion pedal (effect type 13). Until its processing comes it
// passes the signal through (BEffectPassThrough) and holds the values SetShrevikInt applies and
// the unmodulated tone and drive, which the pedal's modulation targets start from; voice copies
// and processing objects take them over through CopyCoefficients. Pool-allocated, owned by a
// BSoundObjContainer. Written on the control thread into a template or edit object that the
// audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectShrevik : public BEffectPassThrough {
public:
    // Bits of the SetShrevikInt mask: which of its values are applied.
    static constexpr std::uint16_t kMaskTone = 1u << 0;
    static constexpr std::uint16_t kMaskDrive = 1u << 1;
    static constexpr std::uint16_t kMaskBass = 1u << 2;
    static constexpr std::uint16_t kMaskBright = 1u << 3;
    static constexpr std::uint16_t kMaskClean = 1u << 4;
    static constexpr std::uint16_t kMaskAll = 0xFFFF;

    BEffectShrevik() noexcept = default;

    // [control; audio for the modulated tone and drive] Applies the values whose mask bit is set.
    void SetShrevikInt(float tone, float drive, float bass, float bright, float clean, std::uint16_t mask) noexcept;
    // [audio] The bases' levels and bypass, the applied values and the current tone and drive.
    void CopyCoefficients(BSoundObj* from) override;

    // The applied values.
    float tone = 0.0f, drive = 0.0f, bass = 0.0f, bright = 0.0f, clean = 0.0f;
    // Tone and drive as the block sets them, without modulation.
    float currentTone = 0.0f;
    float currentDrive = 0.0f;
};
