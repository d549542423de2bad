#pragma once
// BEffectRotator: the rotary speaker (effect type 14). Until its processing comes it passes the
// signal through (BEffectPassThrough) and holds the values the parameter application hands to
// SetRotator, which its voice copies and processing objects take over through CopyCoefficients.
// Pool-allocated, owned by a BSoundObjContainer. The values are written on the control thread
// into a template or edit object that the audio thread does not run, and copied on the audio
// side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectRotator : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Two speeds: unity above 0.5 is fast (1), otherwise slow (0); shown as "slow" and "fast".
    static float NatToUnity_Speed(float x);
    static float UnityToNat_Speed(float u);
    static void NatToDisplay_Speed(float x, char* text);
    // "slow" 0, "fast" 1, any other text -1 (compared as given).
    static float DisplayToNat_Speed(char* text);

    // The values of SetRotator, in the order of its arguments.
    struct Values {
        float speed = 0.0f; // 0 slow, 1 fast
        float balance = 0.0f;
        float trebleAcceleration = 0.0f;
        float bassAcceleration = 0.0f;
        float distance = 0.0f;
        float wet = 0.0f; // linear gain
    };

    BEffectRotator() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetRotator(float speed, float balance, float trebleAcceleration, float bassAcceleration,
                    float distance, float wet) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
