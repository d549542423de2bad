#pragma once
// BEffectFlanger: the flanger (effect type 38). One voice reads the channel's line at a modulated
// delay and is fed back negatively into it. The running object holds the coefficients its block
// gives it (BParFX::SetObj computes them): the delay line length, the modulation depth, the
// feedback and two recursive LFOs (left and right), the second a phase offset after the first.
// Pool-allocated, owned by a
// BSoundObjContainer; the fields are written while the object is applied, not while it
// processes. The value conversions (natural value, unity value, display text) are stateless and
// callable from any thread.

#include "Engine/Effect/BEffectMod.h"

class BEffectFlanger : public BEffectMod {
public:
    // Colour 0..5, shown x 20.
    static float NatToUnity_Colour(float x);
    static float UnityToNat_Colour(float u);
    static void NatToDisplay_Colour(float x, char* text);
    static float DisplayToNat_Colour(char* text);

    static constexpr int kNumLFOs = 2;
    static constexpr int kMaxDelaySamples = 4096;
    // Modulation depth at depth 1, in samples.
    static constexpr double kDepthSamples = 50.0;
    static constexpr float kFeedbackScale = 0.95f;

    // Recursive oscillator: output is the cosine of its phase angle, companion the sine.
    struct LFO {
        float speed = 0.0f;     // Hz
        float increment = 0.0f; // 2 sin(pi speed / update rate)
        float output = 1.0f;
        float companion = 0.0f;
    };

    void CopyCoefficients(BSoundObj* from) override;
    // [control] Steps follow the new rate; delay and depth wait for the next SetObj.
    void UpdateSampleRate(float rate) override;
    // [control] Lines cleared, LFO 0 at phase 0 and LFO 1 at the phase offset.
    void Reset() override;
    // [audio]
    void Process(BProcessData& data, bool replace) override;
    // Re-phases LFO 1 to LFO 0's phase plus the offset.
    void SetLFOPhase() noexcept;

    double modulationDepth = 0.0; // samples
    int delayLength = 0;          // samples
    LFO lfo[kNumLFOs];
    float feedbackCoef = 0.0f;
    float phaseOffset = 0.0f; // cycles
};
