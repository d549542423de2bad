#pragma once
// BEffectCompressor: the compressor (effect type 2). Until its processing comes it passes the
// signal through (BEffectPassThrough) and holds the values the parameter application hands to
// SetCompressor, which its voice copies and processing objects take over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. The values are written on
// the control thread into a template or edit object that the audio thread does not run, and
// copied on the audio side.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectCompressor : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Attack 1..1000 ms.
    static float NatToUnity_Atk(float x);
    static float UnityToNat_Atk(float u);
    // Release 50..2500 ms.
    static float NatToUnity_Dcy(float x);
    static float UnityToNat_Dcy(float u);
    // Threshold -68..-3 dB.
    static float NatToUnity_Threshold(float x);
    static float UnityToNat_Threshold(float u);
    // The natural ratio is the inverse ratio, 1 (1:1) down to 1/25 (1:25); unity 0 is 1:1.
    static float NatToUnity_Ratio(float x);
    static float UnityToNat_Ratio(float u);
    // "1: 4.0".
    static void NatToDisplay_Ratio(float x, char* text);
    // "1:4" and "4" give 0.25; a negative ratio gives 1 (1:1); a text without a number gives an
    // infinite value, which NatToUnity_Ratio reads as 1:1.
    static float DisplayToNat_Ratio(char* text);

    // The values of SetCompressor, in the order of its arguments.
    struct Values {
        float threshold = 0.0f; // dB
        float ratio = 0.0f; // inverse ratio: 1 is 1:1
        float attack = 0.0f; // ms
        float release = 0.0f; // ms
        std::int32_t model = 0; // 0 classic, 1 enhanced, 2 pro
        bool stereoLink = false;
    };

    BEffectCompressor() noexcept = default;

    // [control] Takes the values as they stand; the model does its own limiting.
    void SetCompressor(float threshold, float ratio, float attack, float release, std::int32_t model,
                       bool stereoLink) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [audio] The bases' levels and bypass, then the values.
    void CopyCoefficients(BSoundObj* from) override;

private:
    Values m_values;
};
