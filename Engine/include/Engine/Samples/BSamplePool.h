#pragma once
// BSamplePool: the one process-wide owner of loaded samples. Zones that name the same file with
// the same direct-from-disk preload window (size, and start when the size is not 0) share one
// item, so a sample is read and held once however many zones, instruments or engine instances
// play it; zones of one file with different windows get separate items with equal keys. The pool
// counts the zones of each item and frees an item when its last zone lets go (unless freeing is
// held off, or a voice still plays it), and keeps a byte total and a change counter for memory
// displays. Only static members: every engine instance, the background loader, the streaming
// engine and the editing commands work on the same pool.
//
// Threads: any non-audio thread ([control], the "BGLoading" loader). Every change of the set, of a
// zone's sample pointer or of a zone list happens under poolLock held for writing; lookups for
// displays take it for reading. The audio thread never takes the lock: it sees a zone's sample
// pointer change only inside a synchronised job, and it raises and lowers the item's
// voiceUseCount (atomic).

#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"
#include "gp/ReadWriteLock.h"

#include <boost/intrusive/set.hpp>

#include <atomic>
#include <cstdint>
#include <vector>

class BLoopSet;
class BPoolMem;
class BSampleSettings;
class BZone;
class SyncedThreadingJobManager;

// BSamplePoolItem: a sample as the pool holds it. Made only by BSamplePool::LoadSample in the
// sample-object pool memory, destroyed only by BSamplePool::FreeSample (or deInit). Everything
// here changes under the pool's write lock and is read under its read lock; the background
// loader's need count is BSample::loadRequestCount, which voices raise without a lock.
class BSamplePoolItem : public BSample {
public:
    explicit BSamplePoolItem(const BFileName& name) : BSample(name, kFormatUnknown) {}
    // Unlinks every zone still attached (their links and sample pointers cleared) and takes the
    // item out of the loader's queue and needed stack.
    ~BSamplePoolItem() override;
    BSamplePoolItem* GetSamplePoolItem() override { return this; }

    // Membership in the pool set; linked from a successful load until the item is freed.
    boost::intrusive::set_member_hook<> hookSamplePool;
    // The item's links in BBackgroundLoader::sampleLoadingQueue.
    struct LoadingHook {
        BSamplePoolItem* prev = nullptr;
        BSamplePoolItem* next = nullptr;
        bool linked = false;
    };
    LoadingHook hookSampleLoading;
    // The zones whose sample this is, in the order they attached, through each zone's
    // attachedPrev/attachedNext; numAttachedZones is always the length of that list.
    std::int64_t numAttachedZones = 0;
    BZone* firstAttachedZone = nullptr;
    BZone* lastAttachedZone = nullptr;
    // Larger loads first (BBackgroundLoader::comparePrio).
    std::int64_t priority = 0;

    // The bytes added to BSamplePool::totalNumBytesAllocated when the item entered the set, taken
    // off again when it is freed (loadedSize itself changes as the audio is purged and reloaded).
    std::int64_t countedBytes = 0;
    // The pool memory the item lives in (BPoolMem::globalSampleObjPoolMem when it was made); null
    // when the process had none and it came from the heap.
    BPoolMem* memoryPool = nullptr;
};

class BSamplePool {
public:
    BSamplePool() = delete;

    // Orders items by file name (BFileName::IsLessFast: cached segment counts and hash sums
    // before any text); equal names may occur more than once, one per preload window.
    struct BSamplePoolItemCompare {
        bool operator()(const BSamplePoolItem& a, const BSamplePoolItem& b) const { return a.fileName.IsLessFast(b.fileName); }
        bool operator()(const BFileName& a, const BSamplePoolItem& b) const { return a.IsLessFast(b.fileName); }
        bool operator()(const BSamplePoolItem& a, const BFileName& b) const { return a.fileName.IsLessFast(b); }
    };
    using PoolSet = boost::intrusive::multiset<
        BSamplePoolItem,
        boost::intrusive::member_hook<BSamplePoolItem, boost::intrusive::set_member_hook<>, &BSamplePoolItem::hookSamplePool>,
        boost::intrusive::compare<BSamplePoolItemCompare>>;

    // [control] Finds or creates the item of `file` for the window in `settings` and attaches the
    // zone to it. The settings' preload is computed (for the zone, group and instrument they
    // refer to) when they hold none. headerOnly reads the file's information but not its audio
    // (background loading, purged zones); loops (may be null) receive the sample's loops; error
    // (may be null) receives 0, 4 when there is no pool memory for a new item, or the code of
    // BSample::LoadSample. jobs, the engine's job manager, when the zone may be live on the audio
    // thread. False on failure: the pool is unchanged and the zone keeps what it had.
    static bool LoadSample(BZone& zone, const BFileName& file, BSampleSettings& settings, bool headerOnly,
                           BLoopSet* loops, int* error, SyncedThreadingJobManager* jobs);
    // [control, write-locked] Makes the item the zone's sample and links the zone at the end of
    // its zone list. With jobs, the pointer is swapped in a synchronised job (the audio thread
    // sees the old or the new sample between two blocks) and the zone's old item is detached
    // afterwards; a zone that already points to the item is left as it is. Without jobs the zone
    // must not be live.
    static void AttachSample(BZone& zone, BSamplePoolItem* item, SyncedThreadingJobManager* jobs);
    // [control] Attaches a zone (a copied or split zone, not live yet) to an item already in the
    // pool, then reloads the item's audio unless the zone is purged or the audio is there.
    static void AddExistingSample(BZone& zone, BSamplePoolItem* item);
    // [control, write-locked] Unlinks the zone from the item's zone list (if it is in it) and
    // frees the item when no zone, no voice and no PreventClearSamples request keeps it.
    static void DetachSample(BZone& zone, BSamplePoolItem* item);
    // [control, write-locked] Destroys an item that has already left the set.
    static void FreeSample(BSamplePoolItem* item);
    // [control] true holds off freeing unused items, false ends one such request; requests nest.
    // When the last ends, every item without zones and voices is freed.
    static void PreventClearSamples(bool prevent);
    // [control, not holding the write lock] Bytes held by the items whose audio is loaded; cached
    // until the memory use changes.
    static double GetTotalNumBytesAllocated();
    // [control] Under the write lock detaches the zone's sample and clears the zone's pointer
    // (directly: the zone must not be live). A zone without a sample is left alone.
    static void ClearSample(BZone& zone);
    // [control, the zones not live] Gives the zones' item the name `file` in place, audio and
    // analyses kept: for a file that was just copied byte for byte from the item's own ordinary
    // file, so nothing needs reading again. Only when `zones` are every zone the item has, no
    // voice plays it and no item of that name holds the same window; false, and nothing
    // changed, otherwise (the caller then clears and loads).
    static bool RenameSampleFile(const std::vector<BZone*>& zones, const BFileName& file);

    // ---- lookups for callers that fill samples themselves and for displays ----
    // [control] The first item of a file (any window); null when none.
    static BSample* FindSample(const BFileName& name);
    // [control] Items in the pool.
    static int GetNumSamples();
    static bool Contains(const BSample* sample);
    // [control] An item of `name` made without reading the file, for callers that give it audio
    // themselves (SetAudioF32); it has no zone until one is attached. Null for an empty name or
    // without memory.
    static BSample* AcquireSample(const BFileName& name);
    // [control] Frees a sample of the pool that no zone and no voice uses (and nulls `sample`);
    // false, and `sample` unchanged, for a sample the pool does not hold.
    static bool ReleaseSample(BSample*& sample);
    // ---- end of lookups ----

    // ---- background loading and purging (BBackgroundLoading*.cpp) ----
    // [control, loader] Brings the item's loaded audio in line with its zones: loaded while one
    // of them is not purged, unloaded when none needs it. 0 or the loading error (4: out of
    // memory). The caller holds poolLock for reading (or writing).
    static int UpdatePurgeStateUnlocked(BSamplePoolItem* item);
    // ---- end of background loading and purging ----

    // ---- destructive sample editing (BAutoEditSample.cpp) ----
    // [control, main thread] Replaces the zone's sample (a compressed-wave file or an item of a
    // container) by a WAV copy the editor can change, after the user agreed: the copy lies beside
    // the file (or its container) under the sample's name with the extension "wav", made unique
    // when that name exists, streams the same preload window and carries the old sample's
    // analyses. False when there is no sample, the user declined, or the copy could not be
    // written or loaded (after a failed load the zone has no sample).
    static bool CreateEditableSampleFile(BZone& zone);
    // ---- end of destructive sample editing ----

    // ---- end of the last engine instance ----
    // [main] Frees every item still in the pool, whatever uses it: the last engine instance is
    // gone, so nothing plays or shows them any more.
    static void deInit();

    // The pool's state. The set, hashedEntries, totalNumBytesAllocated and
    // preventClearSamples change only under the write lock; recalcNBA and memoryUsageMagic are
    // also raised by the loader under the read lock, so they are atomics; readers of
    // memoryUsageMagic tolerate a stale value.
    static inline PoolSet poolSet;
    static inline std::uint64_t hashedEntries = 0;
    // Sum of the items' loadedSize: added when an item enters the set, subtracted when it is freed.
    static inline std::int64_t totalNumBytesAllocated = 0;
    // Cached GetTotalNumBytesAllocated; recomputed when recalcNBA is set.
    static inline std::atomic<double> lastNBA{0.0};
    static inline std::atomic<bool> recalcNBA{false};
    // Incremented on every change of the pool's memory use; memory displays recount only when it
    // differs from the value they saw last.
    static inline std::atomic<std::uint32_t> memoryUsageMagic{0};
    // Nesting count of PreventClearSamples(true).
    static inline std::int32_t preventClearSamples = 0;
    static inline OV::GP::ReadWriteLock poolLock;

private:
    // Unlinks the zone from the item's list; false when it was not in it.
    static bool unlinkZone(BZone& zone, BSamplePoolItem* item) noexcept;
    static void linkZone(BZone& zone, BSamplePoolItem* item) noexcept;
    // A new zero-filled item of `name` constructed in the sample-object pool; null without memory.
    static BSamplePoolItem* newItem(const BFileName& name);
    // Runs the destructor and returns the memory; the item is in no set.
    static void destroyItem(BSamplePoolItem* item) noexcept;
    // Takes an unused item out of the set and frees it.
    static void eraseAndFree(BSamplePoolItem* item);
    static bool isUnused(const BSamplePoolItem& item) noexcept;
};
