// Voice effects and fades: the voice's copies of its group's insert effects, run in place on the
// render thread's voice buffers, and the per-frame gain of a fading voice.

#include "Engine/BDsp.h"

#include "Engine/BVoice.h"

int BDsp::HandleVoiceEfx(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                         bool beforeAmp, BFXDataCollectorSList* collectors)
{
    (void)data, (void)stamp, (void)voice, (void)frames, (void)beforeAmp, (void)collectors;
    return channels;
}

bool BDsp::FadeVoice(BVoice& voice, int frames, float* buffer) noexcept
{
    (void)voice, (void)frames, (void)buffer;
    return false;
}
