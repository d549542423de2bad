#pragma once
// BVintageMachine: what the two vintage-sampler machines (BSP1200, BMPC60) share, which play a
// zone's sample the way the old hardware did. The running object is a voice's copy of its
// group's source template, filled on the voice's render thread in passes; the fetch moves it
// between loop points. This form plays the sample at the ratio the fetch gives; it always has
// what it needs (IsUseable).

#include "Engine/Machine/BMachineBase.h"

struct BVoice;

class BVintageMachine : public BMachineBase {
public:
    // [audio] The frame the machine stops at.
    void SetEndPos(int end) noexcept { endLimit = end; }
    // [audio] Moves the read position (a loop jump).
    void SetTargetPos(double position) noexcept { m_position = position; }
    bool Finished() const noexcept { return IsFinished(); }
    // [audio] The fills write outputs[c] + offset; `frames` holds the frames asked and on return
    // the frames not produced (the machine finished).
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                    float ratio, int& frames, int offset);
    void FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& frames, int offset);

protected:
    explicit BVintageMachine(std::int32_t mode) noexcept { sourceMode = mode; }
};
