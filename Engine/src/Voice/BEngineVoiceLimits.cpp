// Voice limits of time-stretch slots, exclusion groups, voice groups, instruments, instrument banks
// and the multi, enforced right after a voice starts; the choice of the voice a limit takes away.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Machine/TM3ResourceManager.h"

#include <cstdint>

namespace {

// Valid voice group numbers are 0 to 127. A voice without a group carries -1, so every index is
// checked against both ends.
constexpr int kNumVoiceGroups = 128;

// A voice that is already fading out or ending is no candidate, so a limit never spends its kill
// on a voice that is leaving anyway.
bool stealable(const BVoice& voice) noexcept
{
    return voice.state == BVoice::kPlaying || voice.state == BVoice::kFadingIn;
}

// The voice's key for a kill mode and whether it takes part at all.
bool killKey(const BVoice& voice, int killMode, std::int64_t& key) noexcept
{
    // Returning false leaves the voice out of the search: a voiceFlag of 0 or less under kKillAny,
    // a note still at -1 under kKillHighest, or an unknown mode.
    switch (killMode) {
    case BVoiceLimit::kKillAny:
        key = voice.voiceFlag;
        return voice.voiceFlag > 0;
    case BVoiceLimit::kKillOldest:
    case BVoiceLimit::kKillNewest:
        key = voice.age;
        return true;
    case BVoiceLimit::kKillHighest:
        key = voice.note;
        return voice.note >= 0;
    case BVoiceLimit::kKillLowest:
        key = voice.note;
        return voice.note < 128;
    default:
        return false;
    }
}

// Newest and lowest look for the smallest key, the others for the largest.
bool beats(std::int64_t key, std::int64_t best, int killMode) noexcept
{
    // With ages 500 and 90, kKillOldest takes 500 and kKillNewest takes 90.
    return killMode == BVoiceLimit::kKillNewest || killMode == BVoiceLimit::kKillLowest ? key < best : key > best;
}

} // namespace

// Only marks the voice: it stays linked and counted until StopVoice runs. Null and kEnding are not
// checked here, so callers test them first.
void BEngine::BeginFadedStop(BVoice* voice, float fadeMs, std::int32_t startOffset) noexcept
{
    voice->state = BVoice::kFadingOut;
    voice->fadeMs = fadeMs;
    voice->fadePosition = 0;
    voice->endAfterFade = true;
    voice->fadeStartOffset = startOffset;
    voice->stopPosition = -1;
    voice->fadeStopRequested = true;
}

void BEngine::KillVoice(BVoice* voice, int msFadeTime, bool showReleased) noexcept
{
    // An ending voice must not go back to kFadingOut. One that is already fading passes and starts
    // again with the new fade time.
    if (voice == nullptr || voice->state == BVoice::kEnding)
        return;
    BeginFadedStop(voice, static_cast<float>(msFadeTime), 0);
    if (msFadeTime >= 1) {
        voice->fadeMs = static_cast<float>(msFadeTime);
    } else if (voice->renderedBlocks > 0) {
        // A step from sound to silence would click; 1 ms is short enough to count as at once.
        voice->fadeMs = 1.0f;
    } else {
        // Nothing has been rendered yet, so there is no step to smooth, and length and gain both
        // drop to zero.
        voice->fadeMs = 0.0f;
        voice->fadeGain = 0.0f;
    }
    // A keyboardProgramIdx of -1 accepts voices of any instrument. The note range test guards the
    // two array accesses below.
    if (showReleased && voice->note >= 0 && voice->note < 128 && bank != nullptr &&
        (bank->keyboardProgramIdx == -1 || bank->keyboardProgramIdx == voice->programIdx)) {
        playedKeyState[voice->note].released = 1;
        incomingKeyState[voice->note].released = 1;
    }
}

// StartVoice has already counted the new voice, hence the comparisons with > below: at a maximum
// of 16, the 16th voice fits and the 17th takes one away.
void BEngine::LimitVoices(BVoice* voice)
{
    if (voice == nullptr || voice->isPreview || voice->program == nullptr)
        return;
    BProgram* program = voice->program;
    const BProgramContainer* container = GetContainer(voice->programIdx / kProgramsPerSlot);
    const BVoiceLimit& level = container != nullptr && container->kind == BProgramContainer::kBank
                                   ? container->voiceLimit
                                   : program->voiceLimits[0];
    int taken = 0; // voices already taken away, as a negative count

    const int strategy = TM3ResourceManager::StrategyOf(*voice);
    TM3ResourceManager* stretch = program->tm3ResourceManager;
    // Zero free slots is still within the limit; only a negative number calls for a victim.
    if (strategy >= 0 && stretch != nullptr && stretch->isReady() && stretch->getNumFreeSlots(strategy, false) < 0) {
        if (BVoice* victim = stretch->getVoiceToBeKilledNext(voice, strategy, level.killMode)) {
            KillVoice(victim, level.msFadeTime, true);
            --taken;
        }
    }

    if (voice->voiceGroup >= 0 && voice->voiceGroup < kNumVoiceGroups) {
        // Entry 0 holds the instrument's own limit, so voice group n is found at n + 1.
        const BVoiceLimit& voiceGroup = program->voiceLimits[1 + voice->voiceGroup];
        if (voiceGroup.exclusionGroup >= 0) {
            // A choke: every playing voice of another voice group of the same exclusion group.
            for (BVoice* v = program->firstVoice; v != nullptr; v = v->programNext) {
                // Voices of the new voice's own group are spared. KillVoice unlinks nothing, so
                // programNext stays valid during the walk.
                if (v != voice && stealable(*v) && v->voiceGroup != voice->voiceGroup &&
                    v->exclusionGroup == voiceGroup.exclusionGroup)
                    KillVoice(v, voiceGroup.msFadeTime, false);
            }
        }
        // The counters fall only in StopVoice, so taken corrects them: 9 counted voices with one
        // just taken compare as 8, and a maximum of 8 takes no second one.
        if (program->voiceGroupVoices[voice->voiceGroup] + taken > voiceGroup.maxNumVoices) {
            FindAndKillVoice(voice, voiceGroup, true);
            --taken;
        }
    }

    if (programPlayingVoices[voice->programIdx] + taken > level.maxNumVoices)
        FindAndKillVoice(voice, level);

    if (bank != nullptr && voices.Count() > bank->voiceLimit.maxNumVoices)
        FindAndKillVoice(voice, bank->voiceLimit, false, true);
}

// Returns true only if a fade was begun. By default the search covers the new voice's instrument;
// the flags narrow it to a voice group or group, or widen it to the whole pool.
bool BEngine::FindAndKillVoice(BVoice* newVoice, const BVoiceLimit& limit, bool sameVoiceGroup, bool wholeEngine,
                               bool sameGroup)
{
    if (newVoice == nullptr) {
        sameVoiceGroup = sameGroup = false;
        wholeEngine = true;
    } else if (sameGroup && (sameVoiceGroup || wholeEngine)) {
        return false;
    }
    const int mode = limit.killMode;
    if (mode < BVoiceLimit::kKillAny || mode > BVoiceLimit::kKillLowest)
        return false;

    BVoice* best = nullptr;
    BVoice* bestReleased = nullptr;
    std::int64_t bestKey = 0;
    std::int64_t bestReleasedKey = 0;
    for (BVoice* v = voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v)) {
        // The new voice is skipped, otherwise kKillNewest could pick the very voice that needs the
        // room.
        if (v == newVoice || !stealable(*v))
            continue;
        if (newVoice != nullptr) {
            if (!wholeEngine && v->programIdx != newVoice->programIdx)
                continue;
            if (sameVoiceGroup && v->voiceGroup != newVoice->voiceGroup)
                continue;
            if (sameGroup && v->group != newVoice->group)
                continue;
        }
        std::int64_t key = 0;
        if (!killKey(*v, mode, key))
            continue;
        // Only a strictly better key replaces the best so far: among equals the oldest stays.
        if (best == nullptr || beats(key, bestKey, mode)) {
            best = v;
            bestKey = key;
        }
        // Voices with their key up are ranked separately in the same pass, so the preference needs
        // no second search.
        if (!v->keyDown && (bestReleased == nullptr || beats(key, bestReleasedKey, mode))) {
            bestReleased = v;
            bestReleasedKey = key;
        }
    }
    // Under kKillOldest with a held voice of age 900 and released ones of 400 and 200,
    // preferReleased takes 400; without it 900 goes. If no key is up, the overall best is taken.
    BVoice* victim = limit.preferReleased && bestReleased != nullptr ? bestReleased : best;
    if (victim == nullptr)
        return false;
    KillVoice(victim, limit.msFadeTime, true);
    return true;
}
