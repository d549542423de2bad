// Voice rendering on the audio thread and the render workers.

#include "Engine/BEngine.h"

void BEngine::RenderVoices(int thread)
{
    (void)thread;
}

void BEngine::RenderVoice(BVoice* voice, int thread, bool& firstVoice)
{
    (void)voice;
    (void)thread;
    (void)firstVoice;
}

void BEngine::DoTerminateVoice(BVoice* voice)
{
    (void)voice;
}

void BEngine::WakeAuxProcessThreads(int count)
{
    (void)count;
}
