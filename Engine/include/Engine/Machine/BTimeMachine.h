#pragma once
// BTimeMachine: the time-stretching playback machine. Its conversions between natural value,
// unity value and display text, named by the parameter property table, are stateless and
// callable from any thread. The running object is a voice's copy of its group's source template,
// filled on the voice's render thread; this form plays the sample at the ratio the fetch gives.

#include "Engine/Machine/BMachineBase.h"

struct BVoice;

class BTimeMachine : public BMachineBase {
public:
    // [start-up] The machines' process-wide modulation set-up; the machines read their
    // modulation per voice, so there is nothing to prepare yet. Called once before any engine.
    static void InitializeModulation() noexcept {}
    // [audio] The fills write outputs[c] from frame 0; `frames` holds the frames asked and on
    // return the frames not produced (the machine finished). The loop, end limit and modulation
    // buffers are the fetch's fields of BMachineBase.
    void FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& frames);
    void FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& frames);
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                    float ratio, int& frames);
    // The "grain size" modulation, one value per 32 frames, or null.
    const float* grainSizeModBuffer = nullptr;

    // [control] The grain length the source-mode block asks for, before modulation.
    void SetPreferredGrainLengthMS(float ms) noexcept { preferredGrainLengthMs = ms; }
    float GetPreferredGrainLengthMS() const noexcept { return preferredGrainLengthMs; }
    // [control] Written by the group's template update from the source-mode block: the grain
    // smoothing 0..1, the high-quality switch, and fullSmoothing, set once the smoothing is all
    // the way up.
    float smoothing = 1.0f;
    bool highQuality = true;
    bool fullSmoothing = true;
    float preferredGrainLengthMs = 6.0f;

    // Grain size 0.3..100 ms.
    static float NatToUnity_GrainSize(float x);
    static float UnityToNat_GrainSize(float u);
    // Real format with the thresholds compared on x itself.
    static void NatToDisplay_GrainSize(float x, char* text);
    // A trailing k (either case) is cut off the given text and multiplies by 1000; callers must not
    // rely on the text afterwards.
    static float DisplayToNat_GrainSize(char* text);
};
