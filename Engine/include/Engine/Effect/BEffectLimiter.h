#pragma once
// BEffectLimiter: the limiter (effect type 3). Until its processing comes it passes the signal
// through (BEffectPassThrough) and holds the coefficients the parameter application derives
// from its block; voice copies and processing objects take them over through CopyCoefficients.
// Pool-allocated, owned by a BSoundObjContainer. Written on the control thread into a template
// or edit object that the audio thread does not run; the gain state belongs to the object that
// processes.

#include "Engine/Effect/BEffectPassThrough.h"

class BEffectLimiter : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Input gain -24..24 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);
    // Release 10..1000 ms.
    static float NatToUnity_Rls(float x);
    static float UnityToNat_Rls(float u);

    BEffectLimiter() noexcept = default;

    // [audio] The bases' levels and bypass, then the input gain and release (not the gain state).
    void CopyCoefficients(BSoundObj* from) override;

    float inputGainDb = 0.0f; // as stored, dB
    float releaseMs = 0.0f;   // as stored, ms
    float inputGain = 1.0f;   // linear: 2^(dB / 6)
    float gainState = 1.0f;   // the running gain reduction; 1 is none
    float releaseCoef = 0.693147f; // per sample: ln 2 over the release length in samples (at least 1)
};
