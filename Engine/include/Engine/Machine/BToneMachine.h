#pragma once
// BToneMachine: the tone machine (source mode 1): plays a sample pitch-synchronously, laying the
// single periods of its base-cycle analysis out again at the period of the played note, so that
// pitch, speed and formants are set apart. Two periods are rendered side by side (the current one
// and the one the target reaches next) and morphed while the target moves between them; an
// optional 15 Hz high-pass removes the offset repeated periods build up. A voice's copy of its
// group's template, filled on the voice's render thread. The parameter conversions below are
// stateless and callable from any thread.

#include "Engine/Machine/BGrainMachine.h"

#include <climits>
#include <cstdint>

struct BMarkerView;

class BToneMachine : public BGrainMachine {
public:
    BToneMachine() noexcept { sourceMode = 1; }
    BToneMachine(const BToneMachine&) noexcept = default;

    // [control] The rate, addSpeedRatio 1 and the DC filter's coefficients.
    void Initialize(float rate) override;
    // [audio] The grain base's reset, then no period started and empty pairs.
    void Reset(double position) noexcept override;
    void CopyCoefficients(BSoundObj* from) override;
    bool IsToneMachine() const noexcept override { return true; }

    // [audio] Where the target reaches the next analysed period: its marker index, and in
    // lookPos the target position at which it does.
    int LookAheadNextGrainIdx(int index, double& lookPos) noexcept;
    // [audio] Starts the next pair of periods; false when none can be started.
    bool AdvanceToNextGrain() noexcept;
    // [audio] High-passes out[0 .. channels) over frames in place when dcFilter is on.
    void DoDCFiltering(BProcessData& data, int frames, int channels, float** out) noexcept;

    // [audio] The fill contract of BMachineBase; the caller sets period (and the modulation
    // data) before each call.
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames);
    void FillBufferResampled_fwd(BProcessData& data, BVoice& voice, float** out, float ratio, int& frames);
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice& voice, float** out, float* ratioData, float ratio,
                                    int& frames);

    // The DC filter: y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 per channel.
    struct DCFilter {
        static constexpr int kChannels = 16;
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1[kChannels] = {}, x2[kChannels] = {}, y1[kChannels] = {}, y2[kChannels] = {};
        // The 15 Hz high-pass moved from the fixed low-pass prototype, unity gain at Nyquist.
        void Design(float rate) noexcept;
        void CopyCoefficients(const DCFilter& from) noexcept;
        void Clear() noexcept;
        // [audio] Filters out[0 .. channels) over frames in place, the feedback two frames at a
        // time in double precision; wide takes the AVX2 form where the processor has it (the
        // same bits as the SSE2 form).
        void Run(float** out, int channels, int frames, bool wide) noexcept;
    };

    float smoothing = 1.0f;
    bool dcFilter = false;
    // Period of the played pitch in samples at the engine rate; -1 until the caller sets it.
    std::int32_t period = -1;
    // Per-32-frame pitch factors of the block, or null; set by the caller.
    const float* pitchModulationData = nullptr;
    float pitchFactor = 1.0f;
    float morphWeight = 0.0f;
    float morphStep = 0.0f;
    std::int32_t nextGrainIndex = -1;
    static constexpr std::int32_t kNotStarted = INT_MAX;
    std::int32_t periodStart = kNotStarted;
    // 2^"formantShift".
    float formantFactor = 1.0f;
    DCFilter dcFilterState;

    // Formant shift -1..1 (octaves), shown in semitones.
    static float NatToUnity_Formant(float x);
    static float UnityToNat_Formant(float u);
    static void NatToDisplay_Formant(float x, char* text);
    static float DisplayToNat_Formant(char* text);

private:
    int lookAhead(const BMarkerView& markers, int index, double& lookPos) noexcept;
    void Render(BProcessData& data, BVoice& voice, float** out, int& frames, FillKind kind, float ratio,
                const float* ratioData) noexcept;
};
