// The voice side of streaming from disk: segment requests and releases, made from the audio thread
// and the render workers with atomic operations only, handed to the "Disk" thread through its
// schedule stack. Also the move of a voice's objects into a new voice-object pool.
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectSurroundPanner.h"

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Voice/BVoice.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int kBlock = BSampleEnums::kFramesPerBlock;

// The segment holding frame `position` (clamped to the sample), -1 for a negative position.
int segmentAt(const BSample& sample, std::int32_t position, int hint) noexcept
{
    if (position < 0)
        return -1;
    position = std::min(position, std::max(sample.settings.numFrames - 1, 0));
    return sample.FindDFDSegment(position / kBlock, hint);
}

} // namespace

namespace {

// Rendering offline there is no deadline: the block waits for its segments to be read (the
// request lock, the file mapping) rather than play silence where the data would be. The only
// audio-side work allowed to lock and do file I/O, so the real-time guard is lifted for it alone.
void completeDFDPreloadOffline(BSample* sample) noexcept
{
    platform::RealtimeScopePause offline;
    BStreamingEngine::CompleteDFDPreload(sample);
}

} // namespace

void BEngine::DFDOnCacheNewBlock(BVoice& voice) noexcept
{
    BSample* sample = voice.sample;
    BPCMCache* cache = voice.pcmCache;
    if (voice.dfdStreamingOff || sample == nullptr || cache == nullptr || sample->dfdSegments == nullptr)
        return;
    // The reader in use moved on: what it reads now against what the streaming side was told.
    const int reader = cache->readerSlot & 1;
    const BPCMCache::Window& read = cache->ReadWindow(reader);
    BPCMCache::Window& notified = cache->NotifiedWindow(reader);
    const std::int32_t readLast = read.Last();
    const std::int32_t newPosition = read.first;
    // Nothing handed over yet counts as the sample's start, where the resident preload lies.
    const std::int32_t oldPosition = std::max(notified.first, 0);
    notified.Set(newPosition, readLast);

    const int newSegment = segmentAt(*sample, newPosition, voice.dfdCachedSegment[0]);
    const int oldSegment = segmentAt(*sample, oldPosition, voice.dfdCachedSegment[1]);
    voice.dfdCachedSegment[0] = static_cast<short>(newSegment);
    voice.dfdCachedSegment[1] = static_cast<short>(oldSegment);

    if (cache->noData) {
        if (newSegment >= 0 && newSegment != oldSegment)
            HandleDFDSegmentRequest(voice, static_cast<short>(newSegment), static_cast<short>(oldSegment));
        return;
    }
    if (newSegment == oldSegment || oldSegment < 0)
        return;
    BSample::DFDSegment& left = sample->dfdSegments[oldSegment];
    if (left.resident)
        return;
    // Only a reference the voice recorded is given back: one its full map could not hold never
    // raised the count.
    if (!voice.dfdSegmentRefs.Dec(static_cast<short>(oldSegment)))
        return;
    const int before = left.refCount.fetch_sub(1, std::memory_order_seq_cst);
    if (before <= 0) {
        left.refCount.fetch_add(1, std::memory_order_seq_cst);
        dfdRefCountError.store(true, std::memory_order_relaxed);
        return;
    }
    if (before == 1) {
        BStreamingEngine::ScheduleDFDSegment(left);
        if (offlineProcessing)
            completeDFDPreloadOffline(sample);
    }
}

void BEngine::HandleDFDSegmentRequest(BVoice& voice, short segment, short currentSegment) noexcept
{
    ++voice.dfdNumRequests;
    BSample* sample = voice.sample;
    if (sample == nullptr || sample->dfdSegments == nullptr || segment < 0 || segment >= sample->numDFDSegments)
        return;
    BSample::DFDSegment& wanted = sample->dfdSegments[segment];
    if (wanted.resident)
        return;
    // The map first: a reference it cannot record must not raise the count, or nobody would ever
    // give it back and the segment would stay mapped for good.
    if (!voice.dfdSegmentRefs.Inc(segment)) {
        dfdDroppedReferences.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (wanted.refCount.fetch_add(1, std::memory_order_seq_cst) == 0) {
        double budget = 0.0;
        if (currentSegment >= 0 && currentSegment < sample->numDFDSegments && sampleRate > 0.0f) {
            const BSample::DFDSegment& playing = sample->dfdSegments[currentSegment];
            const std::int64_t frameBytes =
                std::int64_t{sample->settings.numChannels} * BSampleEnums::GetBytesPerSample(sample->settings.dataType);
            if (frameBytes > 0)
                budget = static_cast<double>(sample->GetDFDBlockBytes(playing.firstBlock, playing.numBlocks)) /
                         static_cast<double>(frameBytes) / (static_cast<double>(sampleRate) / 1000.0);
        }
        std::atomic_ref<double>(wanted.budgetMs).store(budget, std::memory_order_relaxed);
        std::atomic_ref<double>(wanted.requestTimeMs).store(BStreamingEngine::NowMs(), std::memory_order_relaxed);
        BStreamingEngine::ScheduleDFDSegment(wanted);
    }
    if (offlineProcessing)
        completeDFDPreloadOffline(sample);
}

void BEngine::FreePendingDFDSegments(BVoice* voice) noexcept
{
    if (voice == nullptr)
        return;
    BSample* sample = voice->sample;
    for (int i = 0; i < voice->dfdSegmentRefs.Capacity(); ++i) {
        auto& entry = voice->dfdSegmentRefs.At(i);
        if (entry.count <= 0)
            continue;
        if (sample != nullptr && sample->dfdSegments != nullptr && entry.key >= 0 && entry.key < sample->numDFDSegments) {
            BSample::DFDSegment& held = sample->dfdSegments[entry.key];
            bool released = false;
            for (; entry.count > 0; --entry.count) {
                const int before = held.refCount.fetch_sub(1, std::memory_order_seq_cst);
                if (before <= 0) {
                    held.refCount.fetch_add(1, std::memory_order_seq_cst);
                    dfdRefCountError.store(true, std::memory_order_relaxed);
                } else if (before == 1) {
                    BStreamingEngine::ScheduleDFDSegment(held);
                    released = true;
                }
            }
            if (released && offlineProcessing)
                BStreamingEngine::CompleteDFDPreload(sample);
        }
        entry.count = 0;
    }
    voice->dfdCachedSegment[0] = voice->dfdCachedSegment[1] = -1;
}

void BEngine::DFDError(BVoice& voice)
{
    dfdErrorFlag.store(true, std::memory_order_relaxed);
    statDFDErrors.fetch_add(1, std::memory_order_relaxed);
    voice.dfdStreamingOff = true;
    voice.dfdStreamingOffAux = true;
    voice.stopRequest = true;
}

float BEngine::IO_GetDiskLoad() const noexcept
{
    return static_cast<float>(BStreamingEngine::curDFDUsage.load(std::memory_order_relaxed));
}

bool BEngine::RemapVoiceObjectsToNewMem(BVoice& voice, BPoolMem& pool) noexcept
{
    if (voice.objectBlock == nullptr || voice.objectBlockSize == 0)
        return false;
    void* moved = pool.AllocAligned(voice.objectBlockSize, BPoolMem::kAllocAlignment);
    if (moved == nullptr)
        return false;
    // The copies are plain bytes, as they were made; pointers into the block keep their offsets.
    std::memcpy(moved, voice.objectBlock, voice.objectBlockSize);
    auto* from = static_cast<unsigned char*>(voice.objectBlock);
    auto* to = static_cast<unsigned char*>(moved);
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(from);
    const std::uintptr_t end = begin + voice.objectBlockSize;
    bool inBlock[BVoice::kNumTemplateSlots] = {};
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        BSoundObj*& object = voice.objects[i];
        const auto at = reinterpret_cast<std::uintptr_t>(object);
        inBlock[i] = object != nullptr && at >= begin && at < end;
        if (inBlock[i])
            object = reinterpret_cast<BSoundObj*>(to + (at - begin));
    }
    // Cabinet copies in the block move their room lines into the new pool with what they hold;
    // panner copies give back their lines and take new, silent ones from the new pool.
    for (int i = BVoice::kFirstFXSlot; i < BVoice::kNumTemplateSlots; ++i) {
        if (!inBlock[i])
            continue;
        if (BEffectCabinet* cabinet = BEffectCabinet::OfClassId(voice.objects[i])) {
            cabinet->MoveDelayMemTo(&pool);
        } else if (BEffectSurroundPanner* panner = BEffectSurroundPanner::OfClassId(voice.objects[i])) {
            panner->DiscardDelayMem();
            panner->ReplaceDelayMem(&pool);
        }
    }
    voice.objectBlock = moved;
    voice.objectPool = &pool;
    return true;
}
