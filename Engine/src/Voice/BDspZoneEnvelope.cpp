// Zone level envelopes: readies a voice's zone envelope modulators for a sub-block.

#include "Engine/Voice/BDsp.h"

#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/BZoneLevelEnv.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/BVintageMachine.h"
#include "Engine/Misc/BZEnvMod.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

// Modulator slots below this are the group's internal modulators; from it on the external ones,
// which zone envelopes are assigned to (slot o plays the envelope assigned to o - 16).
constexpr int kFirstExternalSlot = 16;

// The zone's envelope for external slot `slot`: the lowest zone slot assigned to it that holds
// breakpoints.
BZoneLevelEnv* envelopeFor(BZone* zone, int slot) noexcept
{
    if (zone == nullptr)
        return nullptr;
    // Only the envelopes with a slot and breakpoints, lowest first.
    for (unsigned stored = zone->StoredLevelEnvs(); stored != 0; stored &= stored - 1) {
        BZoneLevelEnv* env = zone->GetLevelEnv(std::countr_zero(stored));
        if (env->GetExtModIdx() == slot)
            return env;
    }
    return nullptr;
}

// The vintage machines and the time machine pro play the sample at the sampler's ratio, so an
// envelope locked to them follows that ratio and the pitch modulation; the other machines run
// at their own speed.
bool playsAtSamplerSpeed(const BMachineBase* machine) noexcept
{
    return machine == nullptr || dynamic_cast<const BVintageMachine*>(machine) != nullptr ||
           dynamic_cast<const BTimeMachine3*>(machine) != nullptr;
}

} // namespace

bool BDsp::PrepareZLE(int t, BVoice& voice, bool sampler, const BDSPTimeStamp& stamp, int position, int frames)
{
    if (position < kFirstExternalSlot || position >= BVoice::kNumModSlots || t < 0 || t >= kMaxThreads)
        return false;
    auto* mod = dynamic_cast<BZEnvMod*>(voice.objects[position]);
    if (mod == nullptr)
        return false;
    mod->blockSamples = frames;
    BZoneLevelEnv* env = envelopeFor(voice.zone, position - kFirstExternalSlot);
    if (env == nullptr)
        return false;

    // Read before the sample start is applied, which marks it done.
    const bool first = !voice.isPreview && !voice.sampleStartApplied;
    ModulateSampleStart(t, voice, stamp);
    mod->SetReverseOffset(voice.playDirection < 0 ? voice.startPoint - voice.endPoint : 0);
    // Bound before it is seated, so that the start finds its segment in this envelope.
    mod->env = env;
    if (first)
        mod->ChangeStartPos(static_cast<int>(voice.playbackPosition.AsDouble()));
    mod->speedInput = nullptr;
    mod->speed = 1.0f;
    if (!mod->IsSpeedLocked())
        return true;

    const int steps = std::clamp((frames + 31) / 32, 0, BModBufferManager::kValuesPerBuffer);
    auto* machine = dynamic_cast<BMachineBase*>(voice.objects[BVoice::kSourceSlot]);
    const bool samplerSpeed = sampler || playsAtSamplerSpeed(machine);
    mod->speed = samplerSpeed ? SamplerPlaybackRatio(voice) : machine->speed;

    // The ratios are worked out once per voice and sub-block for all its zone envelopes, from
    // what the modulators before the first of them wrote.
    ZoneEnvelopeSpeed& shared = zoneEnvelopeSpeed[t];
    float* ratios = gainBuffers[t];
    if (!shared.computed && ratios != nullptr) {
        const BModBufferManager* manager = ModBufferManager(t);
        const int target = samplerSpeed ? BModTargetBase::targetPitch : BModTargetBase::targetGrainSpeed;
        const BModBufferManager::Entry* entry =
            manager != nullptr ? manager->Current(BModBufferManager::Key(target, 0),
                                                  static_cast<std::int32_t>(stamp.renderSerial))
                               : nullptr;
        if (entry != nullptr) {
            // Pitch is in octaves; grain speed counts double.
            const float scale = samplerSpeed ? 1.0f : 2.0f;
            for (int i = 0; i < steps; ++i)
                ratios[i] = FastExp2(scale * entry->buffer[i]);
            shared.valid = true;
        }
    }
    shared.computed = true;
    if (shared.valid)
        mod->speedInput = ratios;
    return true;
}
