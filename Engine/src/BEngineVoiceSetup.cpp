// Voice start: what a starting voice plays and with which interpolation.

#include "Engine/BEngine.h"

#include "Core/BOptions.h"
#include "Core/BWindowedSinc.h"
#include "Engine/BGroup.h"
#include "Engine/BProgram.h"
#include "Engine/BVoice.h"
#include "Engine/BZone.h"

#include <cmath>

namespace {

// The offline option leaves the group's choice alone at this value.
constexpr int kOfflineUseGroupQuality = 3;

} // namespace

// Every lookup is finished before the first write, so a false return leaves the voice as it was.
// The note must already be set, because the pitch factor at the end reads it.
bool BEngine::SetVoiceParameters(BVoice* voice, int zoneIdx, int programIdx)
{
    if (voice == nullptr)
        return false;
    BProgram* program = GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr || zone->GetSample() == nullptr)
        return false;
    // The group comes from the zone itself, so the voice's zone and group agree.
    BGroup* group = program->GetGroup(zone->groupIdx);
    if (group == nullptr)
        return false;

    voice->program = program;
    voice->programIdx = programIdx;
    voice->group = group;
    voice->groupIdx = zone->groupIdx;
    voice->zone = zone;
    voice->zoneIdx = zoneIdx;
    voice->sample = zone->GetSample();

    int quality = group->interpolationQuality;
    if (offlineProcessing && BOptions::interpQualityOffline != kOfflineUseGroupQuality)
        quality = BOptions::interpQualityOffline;
    // Any quality other than 1 or 2 clears both table pointers, so nothing remains from an earlier
    // use of the voice.
    switch (quality) {
    case 2:
        voice->interpUp = &BWindowedSinc::wSincUltraUp;
        voice->interpDown = &BWindowedSinc::wSincUltraDown;
        break;
    case 1:
        voice->interpUp = &BWindowedSinc::wSincHighUp;
        voice->interpDown = &BWindowedSinc::wSincHighDown;
        break;
    default:
        voice->interpUp = nullptr;
        voice->interpDown = nullptr;
        break;
    }

    voice->voiceGroup = group->voiceGroup;
    // Equal-tempered ratio to the root key: note 72 on root 60 gives exp2(12 / 12.0) = 2.0, note
    // 48 gives 0.5. The 12.0 keeps the division in floating point.
    voice->pitchFactor = group->keyTracking
                             ? static_cast<float>(std::exp2((voice->note - zone->rootKey) / 12.0))
                             : 1.0f;
    return true;
}
