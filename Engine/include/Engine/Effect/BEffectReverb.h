#pragma once
// BEffectReverb: the legacy reverb (effect type 40). The running object holds the coefficients
// its block gives it (BParFX::SetObj computes them): room, fixed, colour and stereo coefficients,
// the pre-delay with the write position of its line, and the embedded one-pole damping filter.
// Until its processing arrives the signal passes through. Pool-allocated, owned by a
// BSoundObjContainer; the fields are written while the object is applied, not while it
// processes. The value conversions are stateless and callable from any thread.

#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Filter/BFilter1Pole.h"

class BEffectReverb : public BEffectPassThrough {
public:
    // Pre-delay 0..180 ms.
    static float NatToUnity_PD(float x);
    static float UnityToNat_PD(float u);

    // The pre-delay line; a power of two, so positions wrap by masking as well.
    static constexpr int kPreDelaySamples = 8192;
    static constexpr float kFixedCoef = 0.5f;

    // [control] The damping filter follows the rate.
    void UpdateSampleRate(float rate) override;
    bool CanDoDryWet() const override { return true; }
    void CopyCoefficients(BSoundObj* from) override;

    float roomCoef = 0.0f;
    float fixedCoef = kFixedCoef;
    float colourCoef = 0.0f;
    float stereoCoef = 0.0f;
    float preDelayMs = 0.0f;
    int preDelayReadPos = 0;
    int preDelayWritePos = 0;
    BFilter1PoleLP dampingFilter;
};
