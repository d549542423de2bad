#include "Engine/Machine/BMPC60.h"

void BMPC60::FillBufferResampledMod_fwd(BProcessData&, BVoice*, float** outputs, const float* pitchMod, float ratio,
                                        int& frames, int offset)
{
    frames -= PlayFrames(outputs, FillChannels(), ratio, pitchMod, frames, offset);
}

void BMPC60::FillBufferFast_fwd(BProcessData&, BVoice*, float** outputs, int& frames, int offset)
{
    frames -= PlayFrames(outputs, FillChannels(), 1.0, nullptr, frames, offset);
}
