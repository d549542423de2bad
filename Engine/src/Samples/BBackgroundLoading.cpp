// Background loading: what gets queued with which priority, and the "BGLoading" thread's passes.
#include "Engine/Samples/BBackgroundLoader.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"

#include <algorithm>
#include <ctime>

namespace {

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

// Samples that are not loaded rank by their zones' last-played values, but never below this, so
// any of them goes after what a voice needs now or what waits to be unloaded (the current time).
constexpr std::int64_t kMinLoadPriority = 1000000;

std::int64_t nowSeconds() noexcept
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::int64_t lastPlayedOf(const BZone& zone) noexcept
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(zone.lastPlayed, INT64_MAX));
}

BSamplePoolItem* itemOf(const BZone* zone) noexcept
{
    BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
    return sample != nullptr ? sample->GetSamplePoolItem() : nullptr;
}

BProgram* namedInstrument(BEngine* engine, BProgram& program) noexcept
{
    BProgram* named = engine != nullptr ? engine->GetProgram(program.programIdx) : nullptr;
    return named != nullptr ? named : &program;
}

} // namespace

void BBackgroundLoader::ScheduleBackgroundLoading(BEngine* engine, BProgram& program)
{
    Guard guard(BSamplePool::poolLock, Guard::Kind::Write);
    BProgram* instrument = namedInstrument(engine, program);
    const std::int64_t now = nowSeconds();
    for (BZone* zone : instrument->zones) {
        BSamplePoolItem* item = itemOf(zone);
        if (item == nullptr)
            continue;
        const bool queued = item->hookSampleLoading.linked;
        const std::int64_t lastPlayed = lastPlayedOf(*zone);
        if (!item->IsAudioLoaded()) {
            if (zone->purged)
                continue;
            if (queued) {
                item->priority = std::max(item->priority, lastPlayed);
            } else {
                item->priority = std::max(lastPlayed, kMinLoadPriority);
                sampleLoadingQueue.pushBack(item);
            }
        } else if (zone->purged) {
            // Perhaps no zone needs it any more: the loader checks and unloads it.
            if (!queued) {
                item->priority = now;
                sampleLoadingQueue.pushBack(item);
            } else if (item->priority < lastPlayed) {
                item->priority = now;
            }
        } else if (item->IsRequestedAnalysisMissing() && !queued) {
            // Loaded and needed, but an analysis it asks for is missing: the loader computes it.
            item->priority = now;
            sampleLoadingQueue.pushBack(item);
        }
    }
    sampleLoadingQueue.sort();
}

void BBackgroundLoader::reorderBGLQueue(BEngine* engine, BProgram* program)
{
    if (program == nullptr)
        return;
    Guard guard(BSamplePool::poolLock, Guard::Kind::Write);
    BProgram* instrument = namedInstrument(engine, *program);
    for (BZone* zone : instrument->zones) {
        BSamplePoolItem* item = itemOf(zone);
        if (item == nullptr || !item->hookSampleLoading.linked)
            continue;
        std::int64_t largest = 0;
        for (BZone* attached = item->firstAttachedZone; attached != nullptr; attached = attached->attachedNext)
            largest = std::max(largest, lastPlayedOf(*attached));
        item->priority = largest;
    }
    sampleLoadingQueue.sort();
}

void BBackgroundLoader::CleanBackgroundLoadingQueue()
{
    Guard guard(BSamplePool::poolLock, Guard::Kind::Write);
    while (BSamplePoolItem* item = sampleLoadingQueue.first) {
        sampleLoadingQueue.remove(item);
        const bool loaded = item->IsAudioLoaded();
        for (BZone* zone = item->firstAttachedZone; zone != nullptr; zone = zone->attachedNext)
            zone->purged = zone->ignored || !loaded;
    }
}

void BBackgroundLoader::run()
{
    for (;;) {
        triggerBGL.wait();
        if (bglStopRequest.load(std::memory_order_acquire) > 0)
            return;
        if (BEngine::s_bMemoryFullError.load(std::memory_order_acquire) ||
            backgroundLoadingSuspended.load(std::memory_order_acquire) > 0)
            continue;
        while (serveOne())
            if (bglStopRequest.load(std::memory_order_acquire) > 0)
                return;
    }
}

bool BBackgroundLoader::serveOne()
{
    BSamplePool::poolLock.lockWrite();
    // With the queue empty no earlier needed sample is left to serve, whatever the count says (a
    // rescheduling may have taken them out): the count would otherwise keep the requests waiting.
    if (s_pendingNeeded <= 0 || sampleLoadingQueue.first == nullptr) {
        // Samples voices need now go first, ahead of everything queued before.
        s_pendingNeeded = 0;
        const std::int64_t now = nowSeconds();
        while (BSample* sample = PopSampleRequest()) {
            sample->loadRequestCount.store(0, std::memory_order_release);
            BSamplePoolItem* item = sample->GetSamplePoolItem();
            if (item == nullptr)
                continue;
            item->priority = now;
            sampleLoadingQueue.remove(item);
            sampleLoadingQueue.pushFront(item);
            ++s_pendingNeeded;
        }
    }
    BSamplePoolItem* item = sampleLoadingQueue.first;
    if (item != nullptr) {
        sampleLoadingQueue.remove(item);
        if (s_pendingNeeded > 0)
            --s_pendingNeeded;
    }
    // Loading runs under the read lock: readers go on, and no writer can drop the item meanwhile.
    BSamplePool::poolLock.downgradeToRead();
    int result = 0;
    if (item != nullptr) {
        result = BSamplePool::UpdatePurgeStateUnlocked(item);
        if (result != 0 && result != BSampleEnums::kErrNoMemory) {
            // Silent from now on; stored as not purged, so the next load tries again.
            for (BZone* zone = item->firstAttachedZone; zone != nullptr; zone = zone->attachedNext)
                zone->purged = zone->ignored = true;
        }
    }
    BSamplePool::poolLock.unlockRead();

    if (result == BSampleEnums::kErrNoMemory) {
        BEngine::s_bMemoryFullError.store(true, std::memory_order_release);
        BEngine::IO_PanicUnload();
        CleanBackgroundLoadingQueue();
        s_pendingNeeded = 0;
    }
    return item != nullptr && backgroundLoadingSuspended.load(std::memory_order_acquire) == 0 &&
           !BEngine::s_bMemoryFullError.load(std::memory_order_acquire);
}
