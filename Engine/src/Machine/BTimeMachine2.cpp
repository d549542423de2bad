#include "Engine/Machine/BTimeMachine2.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BTimeMachine2::NatToUnity_TS(float x) { return expToUnity(x, 4.6249728f, 3.8926206f); }
float BTimeMachine2::UnityToNat_TS(float u) { return expFromUnity(u, 4.6249728f, 3.8926206f); }

void BTimeMachine2::FillBufferFast_fwd(BProcessData&, BVoice*, float** outputs, int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), 1.0, nullptr, frames, 0);
}

void BTimeMachine2::FillBufferResampled_fwd(BProcessData&, BVoice*, float** outputs, float ratio, int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, nullptr, frames, 0);
}

void BTimeMachine2::FillBufferResampledMod_fwd(BProcessData&, BVoice*, float** outputs, const float* pitchMod, float ratio,
                                     int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, pitchMod, frames, 0);
}
