#pragma once
// BSlice: the beat machine, which plays a zone's sample slice by slice. Its conversions between
// natural value, unity value and display text, named by the parameter property table, are
// stateless and callable from any thread. The running object is a voice's copy of its group's
// source template, filled on the voice's render thread; this form plays the sample through at
// the ratio the fetch gives.

#include "Engine/Machine/BMachineBase.h"

struct BVoice;

class BSlice : public BMachineBase {
public:
    // [audio] The fills write outputs[c] from frame 0; `frames` holds the frames asked and on
    // return the frames not produced (the machine finished).
    void FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& frames);
    void FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& frames);
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                    float ratio, int& frames);
    // The speed modulation value of frame f of the block, clamped to -1.5..1.5 (0 without one).
    float SpeedModAt(int f) const noexcept;
    // [control] Written by the group's template update: the fade in and out of each slice, in
    // samples at the engine rate.
    std::int32_t attackSamples = 0;
    std::int32_t releaseSamples = 0;

    // Slice attack 0.05..30 ms.
    static float NatToUnity_SliceAtk(float x);
    static float UnityToNat_SliceAtk(float u);
    // Slice release 0.5..70 ms.
    static float NatToUnity_SliceRls(float x);
    static float UnityToNat_SliceRls(float u);
};
