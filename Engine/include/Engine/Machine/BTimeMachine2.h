#pragma once
// BTimeMachine2: the second time machine (source mode 6): stretches along the sample's
// pitch-mark markers and plays transients (markers valued at 0.7 or more) whole and once. A
// voice's copy of its group's template, filled on the voice's render thread. The parameter
// conversions below are stateless and callable from any thread.

#include "Engine/Machine/BGrainMachine.h"

#include <cstdint>

class BTimeMachine2 : public BGrainMachine {
public:
    BTimeMachine2() noexcept { sourceMode = 6; }
    BTimeMachine2(const BTimeMachine2&) noexcept = default;

    // The stretching needs some motion: speeds below 0.01 are kept at 0.01.
    void SetSpeed(double value) noexcept override;
    void CopyCoefficients(BSoundObj* from) override;

    // [audio] How often grain `index` would repeat at the current speed before the target
    // leaves it.
    int GetPlayCount(int index) noexcept;
    // [audio] Length of a grain starting at marker `index`: a transient runs up to transientSize
    // samples (to the next marker at or past that, or the next transient).
    int GetLengthTransient(int index) const noexcept;
    // [audio] Starts the next grain; false when none can be started.
    bool AdvanceToNextGrain() noexcept;

    // [audio] The fill contract of BMachineBase.
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames);
    void FillBufferResampled_fwd(BProcessData& data, BVoice& voice, float** out, float ratio, int& frames);
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice& voice, float** out, float* ratioData, float ratio,
                                    int& frames);

    bool transientCopy = true;
    std::int32_t transientSize = 1000;
    static constexpr float transientThreshold = 0.7f;

    // Transient size 100..5000 samples.
    static float NatToUnity_TS(float x);
    static float UnityToNat_TS(float u);

protected:
    bool AdvanceTimeGrain(int) noexcept override { return AdvanceToNextGrain(); }

private:
    // Frames of the segment at marker `index`, up to endPos (its whole length past endPos).
    int SegmentLength(int index) const noexcept;
    void Render(BProcessData& data, BVoice& voice, float** out, int& frames, FillKind kind, float ratio,
                const float* ratioData) noexcept;
};
