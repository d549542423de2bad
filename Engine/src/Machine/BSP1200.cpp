#include "Engine/Machine/BSP1200.h"

void BSP1200::FillBufferResampledMod_fwd(BProcessData&, BVoice*, float** outputs, const float* pitchMod, float ratio,
                                         int& frames, int offset)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, pitchMod, frames, offset);
}

void BSP1200::FillBufferFast_fwd(BProcessData&, BVoice*, float** outputs, int& frames, int offset)
{
    frames -= PlayFrames(outputs, FillChannels(), 1.0, nullptr, frames, offset);
}
