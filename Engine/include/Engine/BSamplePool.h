#pragma once
// BSamplePool: the process-wide set of loaded samples, one BSample per file, counted by the
// zones that refer to it. A sample is destroyed when its last reference goes. The pool's
// read-write lock guards the set: lookups share it, changes take it exclusively (waiting until
// readers leave). Control and loading threads only; the audio thread never calls the pool.

#include "Core/BFileName.h"
#include "Engine/BSample.h"
#include "gp/ReadWriteLock.h"

#include <atomic>
#include <cstdint>
#include <vector>

class BZone;

// BSamplePoolItem: a sample as the pool holds it, with what background loading keeps per sample:
// its place in the loader's queue, its loading priority and the zones attached to it. All of it
// changes under the pool's write lock (the attached zones and the queue) and is read under its
// read lock; the needed flag and the needed-stack link are BSample's loadRequestCount and
// bglRequestNext, which voices set without a lock.
class BSamplePoolItem : public BSample {
public:
    explicit BSamplePoolItem(const BFileName& name) : BSample(name) {}
    // Unlinks every attached zone (their links cleared) before the sample goes.
    ~BSamplePoolItem() override;
    BSamplePoolItem* GetSamplePoolItem() override { return this; }

    // The item's links in BBackgroundLoader::sampleLoadingQueue.
    struct LoadingHook {
        BSamplePoolItem* prev = nullptr;
        BSamplePoolItem* next = nullptr;
        bool linked = false;
    };
    LoadingHook hookSampleLoading;
    // Larger loads first (BBackgroundLoader::comparePrio).
    std::int64_t priority = 0;
    // The zones whose sample this is, through each zone's attachedPrev/attachedNext.
    BZone* firstAttachedZone = nullptr;
    int numAttachedZones = 0;
};

class BSamplePool {
public:
    BSamplePool() = default;
    BSamplePool(const BSamplePool&) = delete;
    BSamplePool& operator=(const BSamplePool&) = delete;
    // Destroys every sample still in the pool.
    ~BSamplePool();

    // The process-wide pool.
    static BSamplePool& Get();

    // [control] The sample of a file with one more reference, created (without audio) when the
    // pool has none. Null for an empty name.
    BSample* AcquireSample(const BFileName& name);
    // [control] One more reference to a sample of this pool; false for a sample it does not hold.
    bool AddRef(BSample* sample);
    // [control] Drops one reference and nulls `sample`; the last reference destroys the sample.
    // False (and `sample` unchanged) for a sample this pool does not hold.
    bool ReleaseSample(BSample*& sample);
    // [control] When the zone refers to a sample: detaches it (ReleaseSample) and nulls the zone's
    // reference, under the write lock.
    void ClearSample(BZone& zone);

    // ---- background loading and purging (BBackgroundLoading*.cpp) ----
    // [control] Makes `sample` the zone's sample in the pool's list of attached zones (the
    // zone's own reference is set by the caller); null only detaches. Takes the write lock.
    void AttachZone(BZone& zone, BSample* sample);
    void DetachZone(BZone& zone);
    // [control, loader] Brings the item's loaded audio in line with its zones: loaded while one
    // of them is not purged, unloaded when none needs it. 0 or the loading error (4: out of
    // memory). The caller holds poolLock for reading (or writing).
    int UpdatePurgeStateUnlocked(BSamplePoolItem* item);
    // Set whenever a load or unload changed the pool's memory; whoever shows the total recounts.
    std::atomic<bool> recalcNBA{false};
    static inline std::atomic<std::uint32_t> memoryUsageMagic{0};
    // Guards the set of samples, the attached zones and the background-loading queue.
    mutable OV::GP::ReadWriteLock poolLock;
    // ---- end of background loading and purging ----

    // [control] The sample of a file without taking a reference; null when none.
    BSample* FindSample(const BFileName& name) const;
    int GetNumSamples() const;
    bool Contains(const BSample* sample) const;

    // ---- end of the last engine instance ----
    // [main] Destroys every sample still in the process-wide pool, whatever its references: the
    // last engine instance is gone, so nothing plays or shows them any more.
    static void deInit();

private:
    BSample* findLocked(const BFileName& name) const;
    bool releaseLocked(BSample*& sample);
    void detachLocked(BZone& zone);

    std::vector<BSample*> m_samples;
};
