#pragma once
// BTimeMachine: the first time machine (source mode 3): stretches or compresses a sample in time
// without changing its pitch, cutting grains on a fixed grid of the preferred grain length or,
// in high-quality mode, along the sample's base-cycle markers; the grain length can be
// modulated. A voice's copy of its group's template, filled on the voice's render thread. The
// parameter conversions below are stateless and callable from any thread.

#include "Engine/Machine/BGrainMachine.h"

#include <cstdint>

class BTimeMachine : public BGrainMachine {
public:
    BTimeMachine() noexcept;
    BTimeMachine(const BTimeMachine&) noexcept = default;

    // [start-up] Sets the grain-size modulation range (log of 0.3 ms to 100 ms). Idempotent;
    // the first time machine made calls it when the application shell has not.
    static void InitializeModulation() noexcept;
    static inline double logGrainSizeLow = 0.0;
    static inline double logGrainSizeRange = 0.0;

    // [control] ms held in [0.3, 100]; at least 16 samples. Resets the grain-size memo.
    void SetPreferredGrainLengthMS(float ms) noexcept;
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Grain length in samples for a grain-size modulation value (memoised).
    int GrainLengthFor(float grainSizeModulation) noexcept;
    // [audio] Starts the next grain; false when none can be started.
    bool AdvanceToNextGrain(float grainSizeModulation) noexcept;

    // [audio] The fill contract of BMachineBase.
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames);
    void FillBufferResampled_fwd(BProcessData& data, BVoice& voice, float** out, float ratio, int& frames);
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice& voice, float** out, float* ratioData, float ratio,
                                    int& frames);

    // Crossfade length as a fraction of the grain: min(1, "smooth" / 0.99).
    float smoothing = 1.0f;
    std::int32_t preferredGrainLength = 16;
    bool hiQuality = false;
    // "smooth" at 0.991 or more: in the resampled variants the fade phase follows the source.
    bool fullSmoothing = false;
    // The block's grain-size values (one per 32 frames) or null; set by the caller per block.
    const float* grainSizeModulationData = nullptr;
    float lastGrainSizeModulation = 0.0f;
    std::int32_t modulatedGrainLength = 16;

    // Grain size 0.3..100 ms.
    static float NatToUnity_GrainSize(float x);
    static float UnityToNat_GrainSize(float u);
    // Real format with the thresholds compared on x itself.
    static void NatToDisplay_GrainSize(float x, char* text);
    // A trailing k (either case) is cut off the given text and multiplies by 1000; callers must not
    // rely on the text afterwards.
    static float DisplayToNat_GrainSize(char* text);

protected:
    bool AdvanceTimeGrain(int framesDone) noexcept override;

private:
    void Render(BProcessData& data, BVoice& voice, float** out, int& frames, FillKind kind, float ratio,
                const float* ratioData) noexcept;
    // The grain-size value last read in the current fill call.
    float m_grainSizeModulation = 0.0f;
};
