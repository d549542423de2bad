/*
 * Keeps a slice list in one heap block: two 32-bit integers, the covered length and the count,
 * followed by the entries. SetSliceList, MergeInfoItem and Merge build a second block and swap it
 * in only when it is complete, so a failure leaves the current list intact. Reads of single slices
 * go through GetNumSlices, which checks the stored count against the block size. Both merges need
 * the entries in ascending position order.
 */
#include "Engine/BSampleInfo.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

// The largest count whose header and entries still fit a signed 32-bit byte size, which also keeps
// the unsigned sum in blockBytes from wrapping.
constexpr int kMaxEntries =
    static_cast<int>((std::numeric_limits<std::int32_t>::max() - BSampleInfo::kSliceHeaderBytes) / sizeof(BSliceEntry));

unsigned blockBytes(int count) noexcept
{
    return BSampleInfo::kSliceHeaderBytes + static_cast<unsigned>(count) * sizeof(BSliceEntry);
}

// Allocates a zero-filled list block of `count` entries into the empty block (from its pool)
// and writes the header.
bool allocList(BHeapMem& block, std::int32_t coveredLength, int count)
{
    if (count < 0 || count > kMaxEntries || block.Alloc(blockBytes(count), true) != BHeapMemBase::kOk)
        return false;
    auto* head = static_cast<std::int32_t*>(block.GetBlock());
    head[0] = coveredLength;
    head[1] = count;
    return true;
}

} // namespace

BSampleInfo::BSampleInfo(const BSampleInfo& other)
    : refRate(other.refRate), info1(other.info1), info2(other.info2), info3(other.info3),
      pitchMarkType(other.pitchMarkType), m_pool(other.m_pool)
{
    // The pool has to be set before allocList takes memory from it. If that allocation fails, the
    // copy has its other fields but no slice list.
    m_slices.UsePoolAlloc(m_pool);
    loops.CopyData(other.loops);
    if (other.HasSliceList()) {
        const int count = other.GetNumSlices();
        if (allocList(m_slices, other.GetCoveredLength(), count) && count > 0)
            std::memcpy(entries(), other.entries(), count * sizeof(BSliceEntry));
    }
}

void BSampleInfo::UsePool(BPoolMem* pool) noexcept
{
    // A new pool is ignored while a list is allocated, so a caller has to choose the pool before
    // filling the record.
    if (!m_slices.IsAllocated()) {
        m_pool = pool;
        m_slices.UsePoolAlloc(pool);
    }
}

void BSampleInfo::Exchange(BSampleInfo& other) noexcept
{
    m_slices.ExchangePtr(other.m_slices);
    std::swap(refRate, other.refRate);
    std::swap(info1, other.info1);
    std::swap(info2, other.info2);
    std::swap(info3, other.info3);
    std::swap(pitchMarkType, other.pitchMarkType);
    loops.ExchangeData(other.loops);
}

BSliceEntry* BSampleInfo::entries() const noexcept
{
    if (!m_slices.IsAllocated())
        return nullptr;
    return reinterpret_cast<BSliceEntry*>(static_cast<char*>(m_slices.GetBlock()) + kSliceHeaderBytes);
}

int BSampleInfo::GetNumSlices() const noexcept
{
    if (!m_slices.IsAllocated() || m_slices.GetBlockSize() < kSliceHeaderBytes)
        return 0;
    // A count that the block cannot hold (a damaged or foreign block) reads as no entries.
    const std::int32_t count = header()[1];
    // The negative test comes before the cast, which would turn -1 into a huge count. The
    // subtraction cannot wrap, because the size was checked against the header above.
    if (count < 0 || static_cast<std::uint64_t>(count) * sizeof(BSliceEntry) >
                         m_slices.GetBlockSize() - kSliceHeaderBytes)
        return 0;
    return count;
}

std::int32_t BSampleInfo::GetCoveredLength() const noexcept
{
    if (!m_slices.IsAllocated() || m_slices.GetBlockSize() < kSliceHeaderBytes)
        return 0;
    return header()[0];
}

void BSampleInfo::SetCoveredLength(std::int32_t frames) noexcept
{
    if (m_slices.IsAllocated() && m_slices.GetBlockSize() >= kSliceHeaderBytes)
        header()[0] = frames;
}

const BSliceEntry* BSampleInfo::GetSlice(int index) const noexcept
{
    // Without a list the count is 0, so every index is refused before entries() can yield null.
    if (index < 0 || index >= GetNumSlices())
        return nullptr;
    return entries() + index;
}

BSliceEntry* BSampleInfo::GetSlice(int index) noexcept
{
    if (index < 0 || index >= GetNumSlices())
        return nullptr;
    return entries() + index;
}

// A null from with a positive count gives that many zeroed entries. A count of 0 still allocates
// the header, so the covered length is kept, unlike after ClearSlices.
bool BSampleInfo::SetSliceList(std::int32_t coveredLength, const BSliceEntry* from, int count)
{
    if (count < 0)
        return false;
    BHeapMem fresh;
    fresh.UsePoolAlloc(m_pool);
    if (!allocList(fresh, coveredLength, count))
        return false;
    // The copy precedes the swap, so from may point into the current list.
    if (count > 0 && from != nullptr)
        std::memcpy(static_cast<char*>(fresh.GetBlock()) + kSliceHeaderBytes, from, count * sizeof(BSliceEntry));
    m_slices.ExchangePtr(fresh); // fresh frees the previous list
    return true;
}

// Inserts an entry at frame unless one is already there. True means the position existed and its
// entry, flags included, was left alone; false covers both a new entry and a failed allocation,
// which only failed tells apart.
bool BSampleInfo::MergeInfoItem(std::int32_t frame, std::int32_t flags, bool* failed)
{
    if (failed != nullptr)
        *failed = false;
    const int count = GetNumSlices();
    const BSliceEntry* old = entries();
    int at = 0;
    // Finds the insertion point: for positions 100 and 300 and frame 200 it stops at 1, so 100
    // stays at index 0, the new entry takes 1 and 300 moves to 2.
    while (at < count && old[at].position < frame)
        ++at;
    if (at < count && old[at].position == frame)
        return true;
    BHeapMem fresh;
    fresh.UsePoolAlloc(m_pool);
    if (!allocList(fresh, GetCoveredLength(), count + 1)) {
        if (failed != nullptr)
            *failed = true;
        return false;
    }
    auto* out = reinterpret_cast<BSliceEntry*>(static_cast<char*>(fresh.GetBlock()) + kSliceHeaderBytes);
    if (at > 0)
        std::memcpy(out, old, at * sizeof(BSliceEntry));
    out[at] = BSliceEntry{frame, static_cast<float>(frame), flags};
    if (count > at)
        std::memcpy(out + at + 1, old + at, (count - at) * sizeof(BSliceEntry));
    m_slices.ExchangePtr(fresh);
    return false;
}

bool BSampleInfo::Merge(const BSampleInfo& other)
{
    const int add = other.GetNumSlices();
    if (add == 0)
        return true;
    const int count = GetNumSlices();
    // Subtracting on the right avoids overflow in count + add.
    if (count > kMaxEntries - add)
        return false;
    // Both lists are in position order: one pass writes the union.
    BHeapMem fresh;
    fresh.UsePoolAlloc(m_pool);
    // Sized for two lists without a common position; the covered length of this record wins if it
    // has a list.
    if (!allocList(fresh, HasSliceList() ? GetCoveredLength() : other.GetCoveredLength(), count + add))
        return false;
    auto* out = reinterpret_cast<BSliceEntry*>(static_cast<char*>(fresh.GetBlock()) + kSliceHeaderBytes);
    const BSliceEntry* mine = entries();
    const BSliceEntry* theirs = other.entries();
    int i = 0, j = 0, n = 0;
    while (i < count || j < add) {
        if (j >= add || (i < count && mine[i].position < theirs[j].position)) {
            out[n++] = mine[i++];
        } else if (i >= count || theirs[j].position < mine[i].position) {
            out[n++] = theirs[j++];
        } else {
            // At equal positions this record's entry stays but takes the other's flags. Merging
            // 10, 30 with 20, 30 gives 10, 20, 30.
            out[n] = mine[i++];
            out[n++].flags = theirs[j++].flags;
        }
    }
    // The header still holds count + add, so it is lowered to the entries really written: 3
    // instead of 4 in that case.
    reinterpret_cast<std::int32_t*>(fresh.GetBlock())[1] = n;
    m_slices.ExchangePtr(fresh);
    return true;
}

void BSampleInfo::ClearSlices() noexcept
{
    m_slices.Free();
}

// Resets the slices, info1, info2 and the loops; refRate, info3 and pitchMarkType keep their
// values.
void BSampleInfo::ClearRecord() noexcept
{
    m_slices.Free();
    info1 = -1;
    info2 = -1;
    loops.ResetParameters();
}
