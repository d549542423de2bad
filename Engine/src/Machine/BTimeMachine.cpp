#include "Engine/Machine/BTimeMachine.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BTimeMachine::NatToUnity_GrainSize(float x) { return expToUnity(x, 0.83290911f, 3.7920637f); }
float BTimeMachine::UnityToNat_GrainSize(float u) { return expFromUnity(u, 0.83290911f, 3.7920637f); }

void BTimeMachine::NatToDisplay_GrainSize(float x, char* text)
{
    if (x >= 1000.0f)
        print(text, "%5.1fk", static_cast<double>(x) / 1000.0);
    else if (x >= 1.0f)
        print(text, "%5.1f", x);
    else
        print(text, "%5.2f", x);
}

float BTimeMachine::DisplayToNat_GrainSize(char* text)
{
    const std::size_t n = std::strlen(text);
    if (n > 0 && (text[n - 1] == 'k' || text[n - 1] == 'K')) {
        text[n - 1] = '\0';
        return static_cast<float>(cleanNumber(text) * 1000.0);
    }
    return static_cast<float>(cleanNumber(text));
}

void BTimeMachine::FillBufferFast_fwd(BProcessData&, BVoice*, float** outputs, int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), 1.0, nullptr, frames, 0);
}

void BTimeMachine::FillBufferResampled_fwd(BProcessData&, BVoice*, float** outputs, float ratio, int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, nullptr, frames, 0);
}

void BTimeMachine::FillBufferResampledMod_fwd(BProcessData&, BVoice*, float** outputs, const float* pitchMod, float ratio,
                                     int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, pitchMod, frames, 0);
}
