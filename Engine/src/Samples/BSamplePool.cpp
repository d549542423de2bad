#include "Engine/Samples/BSamplePool.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Model/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

} // namespace

BSamplePoolItem::~BSamplePoolItem()
{
    while (BZone* zone = firstAttachedZone) {
        firstAttachedZone = zone->attachedNext;
        zone->attachedItem = nullptr;
        zone->attachedPrev = zone->attachedNext = nullptr;
        // Only deInit frees an item that zones still hold; they must not keep its address.
        if (zone->GetSample() == this)
            zone->SetSampleRef(nullptr);
    }
    lastAttachedZone = nullptr;
    numAttachedZones = 0;
    BBackgroundLoader::ForgetItem(this);
}

// ---- zone lists ----

void BSamplePool::linkZone(BZone& zone, BSamplePoolItem* item) noexcept
{
    zone.attachedItem = item;
    zone.attachedNext = nullptr;
    zone.attachedPrev = item->lastAttachedZone;
    (item->lastAttachedZone != nullptr ? item->lastAttachedZone->attachedNext : item->firstAttachedZone) = &zone;
    item->lastAttachedZone = &zone;
    ++item->numAttachedZones;
}

bool BSamplePool::unlinkZone(BZone& zone, BSamplePoolItem* item) noexcept
{
    if (item == nullptr || zone.attachedItem != item)
        return false;
    (zone.attachedPrev != nullptr ? zone.attachedPrev->attachedNext : item->firstAttachedZone) = zone.attachedNext;
    (zone.attachedNext != nullptr ? zone.attachedNext->attachedPrev : item->lastAttachedZone) = zone.attachedPrev;
    --item->numAttachedZones;
    zone.attachedItem = nullptr;
    zone.attachedPrev = zone.attachedNext = nullptr;
    return true;
}

// ---- item memory ----

BSamplePoolItem* BSamplePool::newItem(const BFileName& name)
{
    BPoolMem* pool = BPoolMem::globalSampleObjPoolMem;
    void* memory = nullptr;
    if (pool != nullptr) {
        memory = pool->AllocAligned(sizeof(BSamplePoolItem), alignof(BSamplePoolItem) > BPoolMem::kAllocAlignment
                                                                 ? alignof(BSamplePoolItem)
                                                                 : BPoolMem::kAllocAlignment);
    } else {
        // A process that never set up its sample-object pool (tools, some tests) still loads.
        memory = ::operator new(sizeof(BSamplePoolItem), std::nothrow);
    }
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, sizeof(BSamplePoolItem));
    auto* item = new (memory) BSamplePoolItem(name);
    item->memoryPool = pool;
    return item;
}

void BSamplePool::destroyItem(BSamplePoolItem* item) noexcept
{
    BPoolMem* pool = item->memoryPool;
    item->~BSamplePoolItem();
    if (pool != nullptr)
        pool->Free(item);
    else
        ::operator delete(item);
}

bool BSamplePool::isUnused(const BSamplePoolItem& item) noexcept
{
    return item.numAttachedZones == 0 && item.voiceUseCount.load(std::memory_order_acquire) <= 0;
}

void BSamplePool::eraseAndFree(BSamplePoolItem* item)
{
    if (item->hookSamplePool.is_linked()) {
        poolSet.erase(poolSet.iterator_to(*item));
        --hashedEntries;
    }
    FreeSample(item);
}

// ---- loading and attaching ----

bool BSamplePool::LoadSample(BZone& zone, const BFileName& file, BSampleSettings& settings, bool headerOnly,
                             BLoopSet* loops, int* error, SyncedThreadingJobManager* jobs)
{
    int localError = 0;
    int& result = error != nullptr ? *error : localError;
    Guard guard(poolLock, Guard::Kind::Write);

    const auto range = poolSet.equal_range(file, BSamplePoolItemCompare{});
    for (auto it = range.first; it != range.second; ++it) {
        BSamplePoolItem& item = *it;
        if (!item.fileName.IsEqual(file))
            continue;
        if (!settings.dfdInfoValid)
            settings.CalculateDFDInfo(BSampleSettings::GetBitDepthFromSampleDataType(item.settings.dataType),
                                      item.numChannels, item.numFrames);
        // One item per window: a streamed zone never shares with one held in memory, nor with a
        // streamed zone whose preload starts elsewhere.
        if (item.settings.dfdPreloadBytes != settings.dfdPreloadBytes)
            continue;
        if (settings.dfdPreloadBytes != 0 && item.settings.dfdStartFrame != settings.dfdStartFrame)
            continue;
        memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
        result = BSampleEnums::kOk;
        AttachSample(zone, &item, jobs);
        if (loops != nullptr)
            item.ReadLoops(*loops);
        return true;
    }

    BSamplePoolItem* item = newItem(file);
    if (item == nullptr) {
        result = BSampleEnums::kErrNoMemory;
        return false;
    }
    if (BOptions::useMemoryExtension)
        item->useMemoryServer = true;
    if (const int code = item->LoadSample(headerOnly, &settings, loops); code != BSampleEnums::kOk) {
        result = code;
        destroyItem(item);
        return false;
    }
    // The item outlives the zone it was first loaded for.
    item->settings.program = nullptr;
    item->settings.group = nullptr;
    item->settings.zone = nullptr;

    item->countedBytes = item->loadedSize;
    totalNumBytesAllocated += item->countedBytes;
    recalcNBA.store(true, std::memory_order_release);
    memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
    poolSet.insert(*item); // behind the items with an equal name
    ++hashedEntries;
    result = BSampleEnums::kOk;
    AttachSample(zone, item, jobs);
    return true;
}

void BSamplePool::AttachSample(BZone& zone, BSamplePoolItem* item, SyncedThreadingJobManager* jobs)
{
    if (item == nullptr)
        return;
    BSample* old = zone.GetSample();
    if (old == item && zone.attachedItem == item)
        return;
    if (old != item)
        RunSyncedJob(jobs, [&zone, item] { zone.SetSampleRef(item); });
    // The zone leaves the list of the item it had (which may free that item) before it joins
    // the new one, so it is never in two lists.
    BSamplePoolItem* oldItem = zone.attachedItem != nullptr ? zone.attachedItem
                               : old != nullptr             ? old->GetSamplePoolItem()
                                                            : nullptr;
    if (oldItem != nullptr && oldItem != item)
        DetachSample(zone, oldItem);
    if (zone.attachedItem != item)
        linkZone(zone, item);
}

void BSamplePool::AddExistingSample(BZone& zone, BSamplePoolItem* item)
{
    if (item == nullptr)
        return;
    memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
    {
        Guard guard(poolLock, Guard::Kind::Write);
        AttachSample(zone, item, nullptr);
    }
    if (zone.purged)
        return;
    // As the loader brings audio in: under the read lock (no writer can free the item meanwhile)
    // and the lock the loader holds while it loads, so the two never load it twice.
    Guard guard(poolLock, Guard::Kind::Read);
    std::lock_guard<platform::RecursiveMutex> loading(BSample::auxPCMCacheCritSect);
    if (!item->IsAudioLoaded())
        UpdatePurgeStateUnlocked(item);
}

void BSamplePool::DetachSample(BZone& zone, BSamplePoolItem* item)
{
    if (item == nullptr)
        return;
    unlinkZone(zone, item);
    if (preventClearSamples != 0 || !isUnused(*item))
        return;
    eraseAndFree(item);
}

void BSamplePool::FreeSample(BSamplePoolItem* item)
{
    if (item == nullptr)
        return;
    totalNumBytesAllocated -= item->countedBytes;
    recalcNBA.store(true, std::memory_order_release);
    memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
    // No pending preload request may refer to the item once it is gone.
    if (item->settings.dfdPreloadBytes != 0)
        BStreamingEngine::CompleteDFDPreload(item);
    // The destructor takes it out of the loading queue and the needed stack.
    destroyItem(item);
}

void BSamplePool::ClearSample(BZone& zone)
{
    Guard guard(poolLock, Guard::Kind::Write);
    BSample* sample = zone.GetSample();
    BSamplePoolItem* item = sample != nullptr ? sample->GetSamplePoolItem() : nullptr;
    if (zone.attachedItem != nullptr && zone.attachedItem != item)
        DetachSample(zone, zone.attachedItem);
    if (item != nullptr)
        DetachSample(zone, item);
    zone.SetSampleRef(nullptr);
}

bool BSamplePool::RenameSampleFile(const std::vector<BZone*>& zones, const BFileName& file)
{
    if (zones.empty() || file.GetPathType() != BFileName::kPathOrdinary)
        return false;
    Guard guard(poolLock, Guard::Kind::Write);
    BSample* sample = zones.front()->GetSample();
    BSamplePoolItem* item = sample != nullptr ? sample->GetSamplePoolItem() : nullptr;
    if (item == nullptr || !item->hookSamplePool.is_linked() || item->fileName.GetPathType() != BFileName::kPathOrdinary)
        return false;
    // Another zone (another instrument) playing the item must keep its own file.
    std::int64_t attached = 0;
    for (const BZone* zone : zones) {
        if (zone->GetSample() != item || zone->attachedItem != item)
            return false;
        ++attached;
    }
    if (attached != item->numAttachedZones || item->voiceUseCount.load(std::memory_order_acquire) > 0)
        return false;
    const auto range = poolSet.equal_range(file, BSamplePoolItemCompare{});
    for (auto it = range.first; it != range.second; ++it)
        if (it->fileName.IsEqual(file) && it->settings.dfdPreloadBytes == item->settings.dfdPreloadBytes &&
            (item->settings.dfdPreloadBytes == 0 || it->settings.dfdStartFrame == item->settings.dfdStartFrame))
            return false;
    // The set orders by name: the item leaves it while its key changes.
    poolSet.erase(poolSet.iterator_to(*item));
    item->fileName = file;
    poolSet.insert(*item);
    memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void BSamplePool::PreventClearSamples(bool prevent)
{
    Guard guard(poolLock, Guard::Kind::Write);
    if (prevent) {
        ++preventClearSamples;
        return;
    }
    // An unbalanced end is ignored: a negative count would keep every unused item for good.
    if (preventClearSamples <= 0)
        return;
    if (--preventClearSamples != 0)
        return;
    for (auto it = poolSet.begin(); it != poolSet.end();) {
        BSamplePoolItem& item = *it++;
        if (isUnused(item))
            eraseAndFree(&item);
    }
}

double BSamplePool::GetTotalNumBytesAllocated()
{
    if (!recalcNBA.load(std::memory_order_acquire))
        return lastNBA.load(std::memory_order_acquire);
    Guard guard(poolLock, Guard::Kind::Read);
    // The loader changes loaded states under the read lock too, holding this one.
    std::lock_guard<platform::RecursiveMutex> loading(BSample::auxPCMCacheCritSect);
    // Cleared before counting: a change made while this counts sets it again.
    recalcNBA.store(false, std::memory_order_release);
    double sum = 0.0;
    for (const BSamplePoolItem& item : poolSet)
        if (item.IsAudioLoaded())
            sum += static_cast<double>(item.loadedSize);
    lastNBA.store(sum, std::memory_order_release);
    return sum;
}

// ---- lookups ----

BSample* BSamplePool::FindSample(const BFileName& name)
{
    Guard guard(poolLock, Guard::Kind::Read);
    const auto range = poolSet.equal_range(name, BSamplePoolItemCompare{});
    for (auto it = range.first; it != range.second; ++it)
        if (it->fileName.IsEqual(name))
            return &*it;
    return nullptr;
}

int BSamplePool::GetNumSamples()
{
    Guard guard(poolLock, Guard::Kind::Read);
    return static_cast<int>(hashedEntries);
}

bool BSamplePool::Contains(const BSample* sample)
{
    if (sample == nullptr)
        return false;
    Guard guard(poolLock, Guard::Kind::Read);
    // By address only: the sample may be a stale pointer, so nothing of it is read.
    for (const BSamplePoolItem& item : poolSet)
        if (&item == sample)
            return true;
    return false;
}

BSample* BSamplePool::AcquireSample(const BFileName& name)
{
    if (name.IsEmpty())
        return nullptr;
    Guard guard(poolLock, Guard::Kind::Write);
    const auto range = poolSet.equal_range(name, BSamplePoolItemCompare{});
    for (auto it = range.first; it != range.second; ++it)
        if (it->fileName.IsEqual(name))
            return &*it;
    BSamplePoolItem* item = newItem(name);
    if (item == nullptr)
        return nullptr;
    memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
    recalcNBA.store(true, std::memory_order_release);
    poolSet.insert(*item);
    ++hashedEntries;
    return item;
}

bool BSamplePool::ReleaseSample(BSample*& sample)
{
    if (sample == nullptr)
        return false;
    Guard guard(poolLock, Guard::Kind::Write);
    BSamplePoolItem* found = nullptr;
    for (BSamplePoolItem& item : poolSet)
        if (&item == sample)
            found = &item;
    if (found == nullptr)
        return false;
    if (preventClearSamples == 0 && isUnused(*found))
        eraseAndFree(found);
    sample = nullptr;
    return true;
}

void BSamplePool::deInit()
{
    Guard guard(poolLock, Guard::Kind::Write);
    while (!poolSet.empty()) {
        BSamplePoolItem& item = *poolSet.begin();
        poolSet.erase(poolSet.begin());
        --hashedEntries;
        FreeSample(&item);
    }
    hashedEntries = 0;
    preventClearSamples = 0;
}
