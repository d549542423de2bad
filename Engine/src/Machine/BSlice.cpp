#include "Engine/Machine/BSlice.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

float BSlice::NatToUnity_SliceAtk(float x) { return expToUnity(x, 0.71783978f, 2.7478962f); }
float BSlice::UnityToNat_SliceAtk(float u) { return expFromUnity(u, 0.71783978f, 2.7478962f); }

float BSlice::NatToUnity_SliceRls(float x) { return expToUnity(x, 0.91629076f, 3.3603754f); }
float BSlice::UnityToNat_SliceRls(float u) { return expFromUnity(u, 0.91629076f, 3.3603754f); }

void BSlice::FillBufferFast_fwd(BProcessData&, BVoice*, float** outputs, int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), 1.0, nullptr, frames, 0);
}

void BSlice::FillBufferResampled_fwd(BProcessData&, BVoice*, float** outputs, float ratio, int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, nullptr, frames, 0);
}

void BSlice::FillBufferResampledMod_fwd(BProcessData&, BVoice*, float** outputs, const float* pitchMod, float ratio,
                                        int& frames)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, pitchMod, frames, 0);
}

float BSlice::SpeedModAt(int f) const noexcept
{
    if (speedModulationData == nullptr || f < 0)
        return 0.0f;
    return clamp(speedModulationData[std::min(f / 32, 31)], -1.5f, 1.5f);
}
