#pragma once
// BToneMachine: the tone playback machine, which sets pitch (a period in samples) and speed apart.
// Its conversions between natural value, unity value and display text, named by the parameter
// property table, are stateless and callable from any thread. The running object is a voice's
// copy of its group's source template, filled on the voice's render thread; this form plays the
// sample at the speed ratio the fetch gives and keeps the period for the pitch-shifting core.

#include "Engine/Machine/BMachineBase.h"

struct BVoice;

class BToneMachine : public BMachineBase {
public:
    // [audio] The fills write outputs[c] from frame 0; `frames` holds the frames asked and on
    // return the frames not produced (the machine finished). The loop, end limit and modulation
    // buffers are the fetch's fields of BMachineBase.
    void FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& frames);
    void FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& frames);
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                    float ratio, int& frames);
    // [audio] Removes the DC offset of outputs[0 .. channels) over `frames` frames, keeping one
    // filter state per channel across blocks.
    void DoDCFiltering(BProcessData& data, int frames, int channels, float** outputs) noexcept;
    bool IsToneMachine() const noexcept override { return true; }

    // The formant shift as a frequency factor (1 = unshifted), as the source-mode block sets it.
    float formantFactor = 1.0f;
    // [control] Written by the group's template update from the source-mode block: the period
    // smoothing 0..1 and whether the output's DC offset is removed (DoDCFiltering).
    float smoothing = 1.0f;
    bool dcFilter = false;

    // Samples per period of the note, at least 16.
    std::int32_t period = 16;
    // One pitch factor per 32 frames (the "pitch" modulation as factors), or null.
    const float* pitchFactorBuffer = nullptr;
    // The "formant shift" modulation, one value per 32 frames, or null: its presence enables
    // the modulated formant path.
    const float* formantModBuffer = nullptr;

    // Formant shift -1..1 (octaves), shown in semitones.
    static float NatToUnity_Formant(float x);
    static float UnityToNat_Formant(float u);
    static void NatToDisplay_Formant(float x, char* text);
    static float DisplayToNat_Formant(char* text);

private:
    static constexpr int kMaxDCChannels = 16;
    float m_dcIn[kMaxDCChannels] = {};
    float m_dcOut[kMaxDCChannels] = {};
};
