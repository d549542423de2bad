// Voice limits of voice groups, instruments, instrument banks and the multi.

#include "Engine/BEngine.h"

void BEngine::LimitVoices(BVoice* voice)
{
    // The limits and the stealing come with the voice release; a started voice is kept.
    (void)voice;
}

bool BEngine::FindAndKillVoice(BVoice* newVoice, const BVoiceLimit& limit, bool sameVoiceGroup, bool wholeEngine,
                               bool sameGroup)
{
    // Stealing comes with the voice release.
    (void)newVoice;
    (void)limit;
    (void)sameVoiceGroup;
    (void)wholeEngine;
    (void)sameGroup;
    return false;
}
