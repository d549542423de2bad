// Voice start: what a starting voice plays, with which interpolation, gains and points, and how it
// becomes active and counted.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Core/BWindowedSinc.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/TM3ResourceManager.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The offline option leaves the group's choice alone at this value.
constexpr int kOfflineUseGroupQuality = 3;
constexpr int kTimeMachinePro = 9;
// The source modes that can play backwards: 0, 4, 7, 8 and the time machine pro.
bool modeCanReverse(int mode) noexcept
{
    return mode == 0 || mode == 4 || mode == 7 || mode == 8 || mode == kTimeMachinePro;
}

// (d + 1) / (w + 1) inside a crossfade of width w, 1 outside it or without one.
float crossfadeFactor(int width, int distance) noexcept
{
    if (width == 0 || distance >= width)
        return 1.0f;
    return static_cast<float>(distance + 1) / static_cast<float>(width + 1);
}

// Read at load, so that the audio thread never runs a guarded static initialiser.
const bool kMaskAVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// Four slots per compare: a null pointer compares equal to zero as a whole quadword.
template <int Count>
__attribute__((target("avx2"))) std::uint64_t occupiedAVX2(BSoundObj* const* slots) noexcept
{
    std::uint64_t empty = 0;
    const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int m = 0; m < Count; m += 4) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots + m));
        const auto bits = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(p, zero))));
        empty |= std::uint64_t{bits} << m;
    }
    return ~empty & ((std::uint64_t{1} << Count) - 1);
}

} // namespace

// ---- the voice record ----------------------------------------------------------------------------

std::uint64_t BVoice::ModObjectMask() const noexcept
{
    static_assert(kNumModSlots % 4 == 0 && kNumModSlots < 64);
    if (kMaskAVX2)
        return occupiedAVX2<kNumModSlots>(objects);
    std::uint64_t mask = 0;
    for (int m = NextModObject(0); m < kNumModSlots; m = NextModObject(m + 1))
        mask |= std::uint64_t{1} << m;
    return mask;
}

void BVoice::Reset() noexcept
{
    ResetReleaseState();
    noteEvent = nullptr;
    note = velocity = releaseVelocity = -1;
    eventId = 0;
    marks = 0;
    voiceFlag = 1;
    startFrame = 0;
    noMachine = false;
    output = -1;
    sample = nullptr;
    interpUp = interpDown = nullptr;
    loopSet = nullptr;
    ResetLoops();
    voiceGroup = exclusionGroup = -1;
    pitchFactor = tuneFactor = volume = crossfadeGain = 1.0f;
    pan = 0.0f;
    playDirection = 1;
    startPoint = endPoint = 0;
    playbackPosition = BFractionalPos{};
    state = kPlaying;
    fadeMs = 0.0f;
    endAfterFade = false;
    active = started = cachesAttached = false;
    isPreview = false;
    modSlotMaskKept = false;
    ResetStreaming();
    ResetRendering();
}

// ---- background-load requests --------------------------------------------------------------------

void BBackgroundLoader::PushSampleRequest(BSample* sample) noexcept
{
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(sample));
    std::uint64_t top = nextNeededSamples.load(std::memory_order_acquire);
    for (;;) {
        sample->bglRequestNext = reinterpret_cast<BSample*>(static_cast<std::uintptr_t>(top & kRequestPointerMask));
        const std::uint64_t tag = ((top >> 48) + 1) << 48;
        if (nextNeededSamples.compare_exchange_weak(top, tag | (bits & kRequestPointerMask), std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
            return;
    }
}

BSample* BBackgroundLoader::PopSampleRequest() noexcept
{
    std::uint64_t top = nextNeededSamples.load(std::memory_order_acquire);
    for (;;) {
        auto* sample = reinterpret_cast<BSample*>(static_cast<std::uintptr_t>(top & kRequestPointerMask));
        if (sample == nullptr)
            return nullptr;
        const auto next = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(sample->bglRequestNext));
        const std::uint64_t tag = ((top >> 48) + 1) << 48;
        if (nextNeededSamples.compare_exchange_weak(top, tag | (next & kRequestPointerMask), std::memory_order_acq_rel,
                                                     std::memory_order_acquire)) {
            sample->bglRequestNext = nullptr;
            return sample;
        }
    }
}

// ---- zone ----------------------------------------------------------------------------------------

int BZone::GetSampleStartModRange() const noexcept
{
    if (sampleStartModRange >= 0)
        return sampleStartModRange;
    if (sample == nullptr || sample->IsStreamedFromDisk())
        return 0;
    return sample->GetNumFrames(false);
}

// ---- set-up and start ----------------------------------------------------------------------------

void BEngine::AttachPCMChannelCaches(BVoice* voice) noexcept
{
    BPCMCache& cache = voice->ownPCMCache;
    // Buffers of the channel buffer block carry an in-use mark in the byte after their channel
    // data. The voice's buffers from its previous start go back first.
    const std::int32_t numBuffers = channelBufferBlock != nullptr ? 2 * maxNumChannels : 0;
    std::uint8_t* const blockEnd = channelBufferBlock + static_cast<std::size_t>(numBuffers) * kChannelBufferBytes;
    for (auto& buffers : cache.channelData)
        for (float*& b : buffers) {
            auto* p = reinterpret_cast<std::uint8_t*>(b);
            if (p != nullptr && p >= channelBufferBlock && p < blockEnd)
                p[kChannelBufferDataBytes] = 0;
            b = nullptr;
        }
    if (voice->sample == nullptr)
        return;
    cache.Reset(this, voice);
    const int channels = std::clamp(voice->sample->settings.numChannels, 0, BPCMCache::kMaxChannels);
    // Each channel takes its first and then its second buffer: the first free one from the
    // rotating index on, wrapping. The index moves on by one per buffer taken, not to the buffer
    // found, so that starts spread over the block. With none free the channel gets no buffer:
    // sharing one would let two voices rendered on two threads write into it at once.
    std::int32_t& rotating = channelBuffersInUse;
    for (int c = 0; c < channels && numBuffers > 0; ++c)
        for (int b = 0; b < 2; ++b) {
            const std::int32_t start = rotating % numBuffers;
            for (std::int32_t tried = 0; tried < numBuffers; ++tried) {
                const std::int32_t at = (start + tried) % numBuffers;
                std::uint8_t* p = channelBufferBlock + static_cast<std::size_t>(at) * kChannelBufferBytes;
                if (p[kChannelBufferDataBytes] == 0) {
                    p[kChannelBufferDataBytes] = 1;
                    cache.channelData[b][c] = reinterpret_cast<float*>(p);
                    break;
                }
            }
            rotating = (start + 1) % numBuffers;
        }
    voice->pcmCache = &cache;
    voice->cachesAttached = true;
}

bool BEngine::SetVoiceParameters(BVoice* voice, int zoneIdx, int programIdx)
{
    if (voice == nullptr)
        return false;
    BProgram* program = GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr || zone->GetSample() == nullptr || zone->notPlayable)
        return false;
    BGroup* group = program->GetGroup(zone->groupIdx);
    if (group == nullptr)
        return false;
    BSample* sample = zone->GetSample();
    zone->touched = true;
    ++zone->playCount;

    if (zone->reloadPending) {
        if (group->purged || !BOptions::loadSamplesInBackground)
            return false;
        zone->reloadPending = false;
    }
    if (!sample->IsAudioLoaded()) {
        // Offline rendering would make the sample resident at once through the sample pool; until
        // the purge logic exists it takes the same request path.
        if (sample->loadRequestCount.fetch_add(1, std::memory_order_acq_rel) == 0) {
            BBackgroundLoader::PushSampleRequest(sample);
            BBackgroundLoader::triggerBGL.signal();
        }
        // The preload buffers of a streamed sample are published with the rest of its audio: until
        // then the loader is still writing them, and there is nothing to start from.
        return false;
    }

    voice->program = program;
    voice->programIdx = programIdx;
    voice->group = group;
    voice->groupIdx = zone->groupIdx;
    voice->zone = zone;
    voice->zoneIdx = zoneIdx;
    voice->sample = sample;

    int quality = group->interpolationQuality;
    if (offlineProcessing && BOptions::interpQualityOffline != kOfflineUseGroupQuality)
        quality = BOptions::interpQualityOffline;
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

    voice->loopSet = &zone->loops;
    voice->voiceGroup = group->voiceGroup;
    const BVoiceLimit* limit = group->voiceGroup >= 0 ? program->GetVoiceLimit(1 + group->voiceGroup) : nullptr;
    voice->exclusionGroup = limit != nullptr ? limit->exclusionGroup : -1;

    voice->pitchFactor = group->keyTracking
                             ? static_cast<float>(std::exp2((voice->note - zone->rootKey) / 12.0))
                             : 1.0f;

    const float gain = crossfadeFactor(zone->fadeLowKey, voice->note - zone->lowKey) *
                       crossfadeFactor(zone->fadeHighKey, zone->highKey - voice->note) *
                       crossfadeFactor(zone->fadeLowVelo, voice->velocity - zone->lowVelocity) *
                       crossfadeFactor(zone->fadeHighVelo, zone->highVelocity - voice->velocity);
    voice->crossfadeGain = gain * voice->volume;
    voice->volume = gain * zone->zoneVolume * voice->volume;
    voice->pan = std::clamp(voice->pan + zone->zonePan, -1.0f, 1.0f);

    voice->playDirection = group->reverse && modeCanReverse(group->srcMode.mode) ? -1 : 1;

    const int length = sample->GetNumFrames(false);
    const int minPlay = BZone::kMinPlayFrames;
    voice->endPoint = std::max(std::min(zone->sampleEnd, 0), std::min(minPlay - length, 0));
    voice->startPoint = std::max(0, std::min(zone->sampleStart, length - minPlay));
    voice->playbackPosition.Store(voice->playDirection < 0 ? -voice->endPoint : voice->startPoint, 0.0f);

    voice->SetNextActiveLoop(0, false);
    return true;
}

bool BEngine::StartVoice(BVoice* voice)
{
    // The preview voice plays a sample without instrument, group or zone.
    if (voice == nullptr || (!voice->isPreview && (voice->group == nullptr || voice->program == nullptr)))
        return false;
    AttachPCMChannelCaches(voice);
    if (!voice->isPreview) {
        const int slot = voice->programIdx / kProgramsPerSlot;
        if (slot < 0 || slot >= kNumSlots)
            return false;
        std::atomic<std::int32_t>& uses = templateUseCount[slot];
        uses.fetch_add(1, std::memory_order_acq_rel);
        const bool copied = voice->group->UpdateVoiceFromTemplates(voice);
        // A rebuild waiting for the copies polls the count; it comes with the synchronised
        // template rebuild.
        uses.fetch_sub(1, std::memory_order_acq_rel);
        if (!copied || !StartVoice(voice->programIdx, voice->output)) {
            voice->cachesAttached = false;
            return false;
        }
        // A time machine pro copy borrows its stretch slot before its start position resets the
        // slot's instance; without a free slot it stays unusable and the voice renders silence.
        if (auto* pro = dynamic_cast<BTimeMachine3*>(voice->objects[BVoice::kSourceSlot]))
            pro->AcquireTM3VoiceResources(*voice);
        // The voice's machine copy gets the sample's analysis record and its start position.
        ResetMachine(voice->group, voice);
        // The copies' target programs start the note ("note", hasTail set, hasRun cleared). The
        // glide distance came with the copies (UpdateVoiceFromTemplates).
        for (int m = 0; m < BVoice::kNumModSlots; ++m)
            if (auto* mod = dynamic_cast<BContMod*>(voice->objects[m]))
                mod->PrepareTargetsForNote();
        ++numPlayingVoices;
        ++programPlayingVoices[voice->programIdx];
        BGroup* group = voice->group;
        if (group->playingVoices.load(std::memory_order_relaxed) == 0) {
            group->smoothedVolume = group->IsEffectivelyMuted() ? 0.0f : BGroup::LoadLevel(group->volume);
            group->smoothedPan = BGroup::LoadLevel(group->pan);
        }
        group->playingVoices.fetch_add(1, std::memory_order_relaxed);
        if (voice->voiceGroup >= 0 && voice->voiceGroup < 128)
            ++voice->program->voiceGroupVoices[voice->voiceGroup];
        if (TM3ResourceManager* stretch = voice->program->tm3ResourceManager)
            stretch->voiceStarted(TM3ResourceManager::StrategyOf(*voice));
    }
    if (voices.Count() == 1)
        noVoices.event.wait(0); // the pool holds a voice from now on
    voice->state = BVoice::kPlaying;
    voice->active = true;
    voice->started = true;
    if (voice->sample != nullptr) {
        voice->sample->voiceUseCount.fetch_add(1, std::memory_order_acq_rel);
        if (voice->sample == previewSample)
            previewPendingSample = nullptr;
    }
    return true;
}

BPoolMem* BEngine::VoiceTemplatePool() const noexcept
{
    // No fallback to the real-time pool: its mutex may be held by a control thread, and a voice
    // start must not wait for it. Without a voice-object pool the voice is refused.
    return m_voiceObjectPool.get();
}

void BEngine::ReleaseVoiceObjects(BVoice* voice) noexcept
{
    if (voice->objectBlock != nullptr) {
        // Only pointers are compared: a replaced voice-object pool may no longer exist.
        BPoolMem* live = VoiceTemplatePool();
        if (live != nullptr && voice->objectPool == live) {
            for (int i = BVoice::kFirstFXSlot; i < BVoice::kNumTemplateSlots; ++i) {
                if (BEffectCabinet* cabinet = BEffectCabinet::OfClassId(voice->objects[i]))
                    cabinet->DiscardDelayMem();
                else if (BEffectSurroundPanner* panner = BEffectSurroundPanner::OfClassId(voice->objects[i]))
                    panner->DiscardDelayMem();
            }
            voice->objectPool->Free(voice->objectBlock);
        }
    }
    voice->objectBlock = nullptr;
    voice->objectPool = nullptr;
    voice->objectBlockSize = 0;
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        voice->objects[i] = nullptr;
        voice->templates[i] = nullptr;
    }
    voice->modSlotMaskKept = false;
    voice->DropRenderModMask();
}

BEngine::VoiceObjectBlocks::~VoiceObjectBlocks()
{
    // The voice-object pool is gone by now (the engine's destructor deletes it), and its blocks
    // with it; blocks of the real-time pool go back to it.
    for (int i = 0; i < engine->voices.Capacity(); ++i)
        if (BVoice* voice = engine->voices.At(i))
            engine->ReleaseVoiceObjects(voice);
}
