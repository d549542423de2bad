#include "Engine/Machine/BVintageMachine.h"

void BVintageMachine::FillBufferResampledMod_fwd(BProcessData&, BVoice*, float** outputs, const float* pitchMod,
                                                 float ratio, int& frames, int offset)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, pitchMod, frames, offset);
}

void BVintageMachine::FillBufferFast_fwd(BProcessData&, BVoice*, float** outputs, int& frames, int offset)
{
    frames -= PlayFrames(outputs, FillChannels(), 1.0, nullptr, frames, offset);
}
