#include "Engine/Machine/BToneMachine.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

float BToneMachine::NatToUnity_Formant(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BToneMachine::UnityToNat_Formant(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }

void BToneMachine::NatToDisplay_Formant(float x, char* text)
{
    print(text, "%3.1f", 12.0f * x);
}
float BToneMachine::DisplayToNat_Formant(char* text)
{
    return static_cast<float>(cleanNumber(text) / 12.0);
}

void BToneMachine::FillBufferFast_fwd(BProcessData&, BVoice*, float** outputs, int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), 1.0, nullptr, frames, 0);
}

void BToneMachine::FillBufferResampled_fwd(BProcessData&, BVoice*, float** outputs, float ratio, int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, nullptr, frames, 0);
}

void BToneMachine::FillBufferResampledMod_fwd(BProcessData&, BVoice*, float** outputs, const float* pitchMod, float ratio,
                                     int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, pitchMod, frames, 0);
}

void BToneMachine::DoDCFiltering(BProcessData&, int frames, int channels, float** outputs) noexcept
{
    // One-pole high-pass at a few Hz: y = x - x1 + R y1.
    constexpr float kPole = 0.995f;
    channels = std::min(channels, kMaxDCChannels);
    for (int c = 0; c < channels; ++c) {
        float* out = outputs[c];
        if (out == nullptr)
            continue;
        float x1 = m_dcIn[c];
        float y1 = m_dcOut[c];
        for (int f = 0; f < frames; ++f) {
            const float x = out[f];
            y1 = x - x1 + kPole * y1;
            x1 = x;
            out[f] = y1;
        }
        m_dcIn[c] = x1;
        m_dcOut[c] = std::fabs(y1) < 1e-20f ? 0.0f : y1; // no denormals in the state
    }
}
