// Zone level envelopes: readies a voice's zone envelope modulators for a sub-block.

#include "Engine/BDsp.h"

#include "Engine/BVoice.h"

bool BDsp::PrepareZLE(int t, BVoice& voice, bool sampler, const BDSPTimeStamp& stamp, int position, int frames)
{
    (void)t, (void)voice, (void)sampler, (void)stamp, (void)position, (void)frames;
    return false;
}
