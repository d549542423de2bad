#pragma once
// BTimeMachine2: the second time-stretching playback machine. Its conversions between natural
// value, unity value and display text, named by the parameter property table, are stateless and
// callable from any thread. The running object is a voice's copy of its group's source template,
// filled on the voice's render thread; this form plays the sample at the ratio the fetch gives.

#include "Engine/Machine/BMachineBase.h"

struct BVoice;

class BTimeMachine2 : public BMachineBase {
public:
    // [audio] The fills write outputs[c] from frame 0; `frames` holds the frames asked and on
    // return the frames not produced (the machine finished). The loop, end limit and modulation
    // buffers are the fetch's fields of BMachineBase.
    void FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& frames);
    void FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& frames);
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                    float ratio, int& frames);
    // The stretching needs some motion: speeds below 0.01 are kept at 0.01.
    void SetSpeed(float speed) noexcept override { currentSpeed = speed >= 0.01f ? speed : 0.01f; }
    // [control] Written by the group's template update from the source-mode block: the
    // transient window in samples and whether transients are copied unstretched.
    std::int32_t transientSize = 2048;
    bool transientCopy = false;


    // Transient size 100..5000 samples.
    static float NatToUnity_TS(float x);
    static float UnityToNat_TS(float u);
};
