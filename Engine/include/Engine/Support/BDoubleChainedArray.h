#pragma once
// BDoubleChainedArray<T>: a pre-allocated pool of fixed-size records with a doubly linked list of
// the records in use. Voices, every event queue and the per-thread group reminders live in one.
// Nothing is allocated while audio runs: Insert takes a free record and links it, Remove and
// Clear unlink and free records again; all three only relink pointers.
//
// Each record is the payload T followed by a trailer the pool owns (free flag, slot index, list
// links), rounded up to whole 64-byte units inside 64-byte aligned, zero-filled blocks, so two
// records never share a cache line. The storage is a chain of slices taken from
// BPoolMem::globalPoolMem; ReAlloc adds or drops slices without moving the records that exist.
//
// The list keeps the order callers give: Insert(null) appends, Insert(before) links the new record
// in front of `before`. A caller that wants a time order passes the record the new one precedes.
// Insert restarts at slot 0 when the list is empty; AppendFromSearchStart never restarts.
//
// Threads: no lock. Insert, Remove, Clear and iteration belong to the audio thread, or to synced
// jobs that run between its blocks. Alloc runs while no one uses the pool. ReAlloc changes the
// links inside a synced job: growing prepares the new slice on the calling thread first,
// shrinking frees the unlinked slices after the job (and refuses while one holds a record in use).

#include "Core/BHeapMem.h"
#include "Core/BPoolMem.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

template <class T>
class BDoubleChainedArray {
    // Slices release their blocks without running destructors, and a record is rewritten in place
    // by each creator. (T is default-constructed into every free slot; that is not asserted here,
    // since a record type nested in a class is not default-constructible until the class is
    // complete.)
    static_assert(std::is_trivially_destructible_v<T>, "pool records are released without destructors");
    static_assert(alignof(T) <= 64, "records are placed on 64-byte units");

public:
    struct Trailer {
        bool free;
        std::int32_t poolIndex;
        T* prev;
        T* next;
    };

    static constexpr std::size_t kUnit = 64;
    static constexpr std::size_t kTrailerOffset = (sizeof(T) + alignof(Trailer) - 1) / alignof(Trailer) * alignof(Trailer);
    static constexpr std::size_t kRecordSize = (kTrailerOffset + sizeof(Trailer) + kUnit - 1) / kUnit * kUnit;

    // One block of records. The header lives in the same pool memory as its block.
    struct Slice {
        BHeapMemAligned block;
        std::int32_t numRecords = 0;
        Slice* next = nullptr;

        // [control] Releases this slice's block and every later slice (block and header).
        void Clear() noexcept
        {
            block.Free();
            numRecords = 0;
            if (next != nullptr) {
                next->Clear();
                destroySlice(next);
                next = nullptr;
            }
        }

        T* Record(int i) const noexcept
        {
            return reinterpret_cast<T*>(static_cast<char*>(block.GetBlock()) + static_cast<std::size_t>(i) * kRecordSize);
        }
    };

    BDoubleChainedArray() = default;
    explicit BDoubleChainedArray(int n) { Alloc(n); }
    ~BDoubleChainedArray() { release(); }
    BDoubleChainedArray(const BDoubleChainedArray&) = delete;
    BDoubleChainedArray& operator=(const BDoubleChainedArray&) = delete;

    // [control, pool unused] (Re)creates the pool with n free slots. When the pool memory cannot
    // supply the slice the pool is left with capacity 0 and Insert answers null.
    void Alloc(int n)
    {
        release();
        head = tail = nullptr;
        searchStart = count = capacity = 0;
        if (n <= 0)
            return;
        slices = makeSlice(n, 0);
        if (slices != nullptr)
            capacity = n;
    }

    // [control] Changes the capacity of a live pool, inside one job of `jobs` (directly when null)
    // so the audio thread never sees a half-changed pool; the existing records stay where they
    // are. Growing links a slice of new free slots. Shrinking unlinks the slices beyond n and
    // frees them only after the job, when the audio thread can no longer reach them; it refuses,
    // keeping the capacity, while a record of such a slice is in use (the audio thread may still
    // walk it). False when refused or when the pool memory could not supply the new slice; the
    // pool is unchanged then.
    bool ReAlloc(int n, SyncedThreadingJobManager* jobs)
    {
        if (n < 0)
            n = 0;
        if (n == capacity)
            return true;
        if (n > capacity) {
            Slice* added = makeSlice(n - capacity, capacity);
            if (added == nullptr)
                return false;
            Slice* last = slices;
            while (last != nullptr && last->next != nullptr)
                last = last->next;
            RunSyncedJob(jobs, [this, last, added, n] {
                if (last != nullptr)
                    last->next = added;
                else
                    slices = added;
                capacity = n;
            });
            return true;
        }
        // Keep the slices up to the one that holds slot n - 1; records above it in that slice stay
        // allocated but are never searched.
        std::int32_t sum = 0;
        Slice* keep = nullptr;
        for (Slice* s = slices; s != nullptr && sum < n; s = s->next) {
            sum += s->numRecords;
            keep = s;
        }
        Slice* dropped = keep != nullptr ? keep->next : slices;
        bool refused = false;
        // Decided inside the job: only there can no Insert run between the check and the unlink.
        RunSyncedJob(jobs, [this, keep, dropped, n, &refused] {
            if (anyInUse(dropped)) {
                refused = true;
                return;
            }
            if (keep != nullptr)
                keep->next = nullptr;
            else
                slices = nullptr;
            capacity = n;
            if (searchStart >= capacity)
                searchStart = 0;
        });
        if (refused)
            return false;
        if (dropped != nullptr) {
            dropped->Clear();
            destroySlice(dropped);
        }
        return true;
    }

    // [audio] Takes a free record and links it: appended when `before` is null, else in front of
    // `before` (which must be in use). Null when the pool is full; nothing changes then.
    T* Insert(T* before) noexcept
    {
        if (capacity <= 0)
            return nullptr;
        T* record = nullptr;
        int slot = 0;
        if (head == nullptr) {
            record = At(0);
            Trailer& t = TrailerOf(record);
            t.free = false;
            t.prev = t.next = nullptr;
            head = tail = record;
        } else {
            slot = findFree(searchStart, capacity);
            if (slot < 0)
                slot = findFree(0, searchStart < capacity ? searchStart : capacity);
            if (slot < 0)
                return nullptr;
            record = At(slot);
            Trailer& t = TrailerOf(record);
            t.free = false;
            if (before == nullptr) {
                t.prev = tail;
                t.next = nullptr;
                TrailerOf(tail).next = record;
                tail = record;
            } else {
                Trailer& b = TrailerOf(before);
                t.next = before;
                t.prev = b.prev;
                if (b.prev != nullptr)
                    TrailerOf(b.prev).next = record;
                b.prev = record;
                if (head == before)
                    head = record;
            }
        }
        searchStart = (slot + 1) % capacity;
        ++count;
        modified = true;
        return record;
    }

    // [audio] Appends a record from the first free slot at or after searchStart, wrapping round
    // once, and moves searchStart past it; unlike Insert also into an empty list, so successive
    // records rotate through the pool. Null when the pool is full; nothing changes then.
    T* AppendFromSearchStart() noexcept
    {
        if (capacity <= 0)
            return nullptr;
        const int from = searchStart < capacity ? searchStart : 0;
        int slot = findFree(from, capacity);
        if (slot < 0)
            slot = findFree(0, from);
        if (slot < 0)
            return nullptr;
        T* record = At(slot);
        Trailer& t = TrailerOf(record);
        t.free = false;
        t.prev = tail;
        t.next = nullptr;
        if (tail != nullptr)
            TrailerOf(tail).next = record;
        else
            head = record;
        tail = record;
        searchStart = (slot + 1) % capacity;
        ++count;
        modified = true;
        return record;
    }

    // [audio] Unlinks r (in use) and frees its slot.
    void Remove(T* r) noexcept
    {
        Trailer& t = TrailerOf(r);
        if (t.prev != nullptr)
            TrailerOf(t.prev).next = t.next;
        if (t.next != nullptr)
            TrailerOf(t.next).prev = t.prev;
        if (head == r)
            head = t.next;
        if (tail == r)
            tail = t.prev;
        t.prev = t.next = nullptr;
        t.free = true;
        if (count > 0)
            --count;
    }

    // [audio] Frees every record of the list.
    void Clear() noexcept
    {
        for (T* r = head; r != nullptr;) {
            Trailer& t = TrailerOf(r);
            T* next = t.next;
            t.prev = t.next = nullptr;
            t.free = true;
            r = next;
        }
        head = tail = nullptr;
        count = 0;
    }

    // The record of slot i (0 .. capacity - 1), null outside; walks the slices.
    T* At(int i) const noexcept
    {
        if (i < 0 || i >= capacity)
            return nullptr;
        for (Slice* s = slices; s != nullptr; s = s->next) {
            if (i < s->numRecords)
                return s->Record(i);
            i -= s->numRecords;
        }
        return nullptr;
    }

    static Trailer& TrailerOf(T* r) noexcept
    {
        return *std::launder(reinterpret_cast<Trailer*>(reinterpret_cast<char*>(r) + kTrailerOffset));
    }
    static const Trailer& TrailerOf(const T* r) noexcept
    {
        return *std::launder(reinterpret_cast<const Trailer*>(reinterpret_cast<const char*>(r) + kTrailerOffset));
    }
    static T* Next(const T* r) noexcept { return TrailerOf(r).next; }
    static T* Prev(const T* r) noexcept { return TrailerOf(r).prev; }
    static bool IsFree(const T* r) noexcept { return TrailerOf(r).free; }
    static std::int32_t PoolIndex(const T* r) noexcept { return TrailerOf(r).poolIndex; }

    T* First() const noexcept { return head; }
    T* Last() const noexcept { return tail; }
    int Count() const noexcept { return count; }
    int Capacity() const noexcept { return capacity; }
    bool IsFull() const noexcept { return count >= capacity; }

    // Header fields, in the pool's layout. `modified` is set by every successful Insert; the
    // timed-event merge clears it and repeats its passes while a queue it feeds was modified.
    Slice* slices = nullptr;
    T* head = nullptr;
    T* tail = nullptr;
    std::int32_t searchStart = 0;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    bool modified = false;

private:
    // First free slot in [from, to), -1 when none.
    int findFree(int from, int to) const noexcept
    {
        int base = 0;
        for (Slice* s = slices; s != nullptr && base < to; s = s->next) {
            const int end = base + s->numRecords;
            if (end > from) {
                const int first = from > base ? from : base;
                const int last = end < to ? end : to;
                for (int i = first; i < last; ++i) {
                    if (TrailerOf(s->Record(i - base)).free)
                        return i;
                }
            }
            base = end;
        }
        return -1;
    }

    // Whether a record of `first` or a later slice is in use.
    static bool anyInUse(const Slice* first) noexcept
    {
        for (const Slice* s = first; s != nullptr; s = s->next)
            for (int i = 0; i < s->numRecords; ++i)
                if (!TrailerOf(s->Record(i)).free)
                    return true;
        return false;
    }

    // A slice of n free records with slot indexes firstIndex .., or null when the pool memory has
    // no room for its header or block.
    static Slice* makeSlice(int n, int firstIndex)
    {
        BPoolMem* pool = BPoolMem::globalPoolMem;
        if (pool == nullptr || static_cast<std::size_t>(n) > (0xFFFFFFFFu - kUnit) / kRecordSize)
            return nullptr;
        void* header = pool->Alloc(sizeof(Slice));
        if (header == nullptr)
            return nullptr;
        Slice* slice = new (header) Slice();
        slice->block.UsePoolAlloc(pool);
        if (slice->block.Alloc(static_cast<unsigned>(static_cast<std::size_t>(n) * kRecordSize), true) != BHeapMemBase::kOk) {
            destroySlice(slice);
            return nullptr;
        }
        slice->numRecords = n;
        for (int i = 0; i < n; ++i) {
            T* record = new (slice->Record(i)) T();
            Trailer* t = new (reinterpret_cast<char*>(record) + kTrailerOffset) Trailer{};
            t->free = true;
            t->poolIndex = firstIndex + i;
        }
        return slice;
    }

    static void destroySlice(Slice* slice) noexcept
    {
        slice->~Slice();
        BPoolMem::globalPoolMem->Free(slice);
    }

    void release() noexcept
    {
        if (slices == nullptr)
            return;
        slices->Clear();
        destroySlice(slices);
        slices = nullptr;
        head = tail = nullptr;
        count = capacity = searchStart = 0;
    }
};
