// Ending voices: an ended voice leaves every list and count and goes back to the pool; voices of
// purged samples fade out.

#include "Engine/BEngine.h"

void BEngine::StopVoice(BVoice* voice)
{
    // Not built yet: voices are counted by StopVoice(programIdx, groupOutputId).
    (void)voice;
}

void BEngine::fadeOutAllPurgedVoices(int slot)
{
    (void)slot;
}
