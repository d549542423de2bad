#pragma once
// BEffectCabinet: the cabinet model (effect type 23). Until its processing comes it passes the
// signal through (BEffectPassThrough) and holds the values the parameter application hands to
// SetCabinet, which its voice copies and processing objects take over through CopyCoefficients.
// Pool-allocated, owned by a BSoundObjContainer. The values are written on the control thread
// into a template or edit object that the audio thread does not run, and copied on the audio
// side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectCabinet : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Treble and bass -1..1.
    static float NatToUnity_TB(float x);
    static float UnityToNat_TB(float u);

    // The values of SetCabinet, in the order of its arguments.
    struct Values {
        float size = 0.0f;
        float air = 0.0f;
        float treble = 0.0f; // -1..1
        float bass = 0.0f; // -1..1
        std::int32_t cabinetType = 0; // 0..10
    };

    BEffectCabinet() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetCabinet(float size, float air, float treble, float bass, std::int32_t cabinetType) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
