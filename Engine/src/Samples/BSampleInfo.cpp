#include "Engine/Samples/BSampleInfo.h"

#include "Engine/Samples/BEnrichedSampleMetaInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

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

bool BSampleInfo::SetSliceList(std::int32_t coveredLength, const BSliceEntry* from, int count)
{
    if (count < 0)
        return false;
    BHeapMem fresh;
    fresh.UsePoolAlloc(m_pool);
    if (!allocList(fresh, coveredLength, count))
        return false;
    if (count > 0 && from != nullptr)
        std::memcpy(static_cast<char*>(fresh.GetBlock()) + kSliceHeaderBytes, from, count * sizeof(BSliceEntry));
    m_slices.ExchangePtr(fresh); // fresh frees the previous list
    return true;
}

int BSampleInfo::MergeInfoItem(int position, bool* existed)
{
    if (existed != nullptr)
        *existed = false;
    const int count = GetNumSlices();
    const BSliceEntry* old = entries();
    // Any entry of that position counts, even in a list whose moved slices are not sorted yet.
    for (int i = 0; i < count; ++i) {
        if (old[i].position == position) {
            if (existed != nullptr)
                *existed = true;
            return i;
        }
    }
    int at = 0;
    while (at < count && old[at].position <= position)
        ++at;
    // A point past the last one would lie beyond the length the list covers.
    if (at == count)
        return -1;
    BHeapMem fresh;
    fresh.UsePoolAlloc(m_pool);
    if (!allocList(fresh, GetCoveredLength(), count + 1))
        return -1;
    auto* out = reinterpret_cast<BSliceEntry*>(static_cast<char*>(fresh.GetBlock()) + kSliceHeaderBytes);
    if (at > 0)
        std::memcpy(out, old, at * sizeof(BSliceEntry));
    out[at] = BSliceEntry{position, static_cast<float>(position), 0};
    std::memcpy(out + at + 1, old + at, (count - at) * sizeof(BSliceEntry));
    m_slices.ExchangePtr(fresh);
    return at;
}

bool BSampleInfo::Merge(const BSampleInfo& other, bool takeFlags)
{
    const int add = other.GetNumSlices();
    if (add == 0)
        return true;
    const int count = GetNumSlices();
    if (count > kMaxEntries - add)
        return false;
    // Both lists are in position order: one pass writes the union.
    BHeapMem fresh;
    fresh.UsePoolAlloc(m_pool);
    if (!allocList(fresh, HasSliceList() ? GetCoveredLength() : other.GetCoveredLength(), count + add))
        return false;
    auto* out = reinterpret_cast<BSliceEntry*>(static_cast<char*>(fresh.GetBlock()) + kSliceHeaderBytes);
    const BSliceEntry* mine = entries();
    const BSliceEntry* theirs = other.entries();
    int h = 0, n = 0;
    for (int i = 0; i < count; ++i) {
        while (h < add && theirs[h].position < mine[i].position)
            out[n++] = theirs[h++];
        out[n] = mine[i];
        if (h < add && theirs[h].position == mine[i].position) {
            if (takeFlags)
                out[n].flags = theirs[h].flags;
            ++h;
        }
        ++n;
    }
    while (h < add)
        out[n++] = theirs[h++];
    reinterpret_cast<std::int32_t*>(fresh.GetBlock())[1] = n;
    m_slices.ExchangePtr(fresh);
    return true;
}

void BSampleInfo::InitializeFromEnrichedSample(const BEnrichedSampleMetaInfo& meta, double scale, int* lastPosition)
{
    using Slice = BEnrichedSampleMetaInfo::Slice;
    m_slices.Free();
    if (!meta.valid || meta.slices.empty())
        return;
    // Readers hand their slices in file order, which need not be ascending (the beat-creator
    // grid is reversed); the list must be, and a repeated point would be an empty slice.
    std::vector<Slice> list(meta.slices);
    std::stable_sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end(),
                           [](const Slice& a, const Slice& b) { return a.position == b.position; }),
               list.end());
    if (lastPosition != nullptr)
        *lastPosition = list.back().position;
    const std::int32_t length = meta.numFrames;
    // Without a length (a loop whose frame count was not found) the slices end nowhere.
    if (length <= 0 || !(scale > 0.0) || !std::isfinite(scale))
        return;

    std::erase_if(list, [length](const Slice& s) { return s.position < 0 || s.position >= length; });
    if (list.empty() || list.front().position != 0)
        list.insert(list.begin(), Slice{0, 0.0f});
    // A last slice within 4 frames of the end is the end; the leading 0 stays where it is.
    const Slice end{length, static_cast<float>(length)};
    if (list.size() > 1 && std::int64_t{list.back().position} + 4 >= length)
        list.back() = end;
    if (list.back().position < length)
        list.push_back(end);

    if (list.size() > static_cast<std::size_t>(kMaxEntries) ||
        !allocList(m_slices, length, static_cast<int>(list.size())))
        return;
    BSliceEntry* out = entries();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double scaled = list[i].position / scale + 0.5;
        out[i].position = scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
                              ? std::numeric_limits<std::int32_t>::max()
                              : static_cast<std::int32_t>(scaled);
        out[i].positionF = static_cast<float>(list[i].exactPosition / scale);
        out[i].flags = 0;
    }
}

void BSampleInfo::SetLoops(const BLoopSet& from) noexcept
{
    const int count = GetNumSlices();
    const BSliceEntry* list = entries();
    // The index of the first entry at or after frame; count when there is none.
    auto firstAtOrAfter = [count, list](std::int64_t frame) {
        int i = 0;
        while (i < count && list[i].position < frame)
            ++i;
        return i;
    };
    for (int l = 0; l < BLoopSet::kNumLoops; ++l) {
        BLoop& out = loops.loops[l];
        out.ResetParameters();
        const BLoop& in = from.loops[l];
        // The alternating variants play as their plain mode.
        const std::int32_t mode = in.GetLoopMode() & ~BLoop::eLoopAlternatingFlag;
        if (mode != BLoop::eLoopOneShot && mode != BLoop::eLoopUntilEnd && mode != BLoop::eLoopUntilRelease)
            continue;
        out.SetLoopMode(in.GetLoopMode());
        out.loopCount = in.loopCount;
        const int start = firstAtOrAfter(in.loopStart);
        if (start == count)
            continue;
        const int end = firstAtOrAfter(std::int64_t{in.loopStart} + in.loopLength);
        out.loopStart = start;
        // A loop whose end comes before its start (a negative length from a damaged file, or
        // moved slices not sorted yet) spans no slice.
        if (end < count && end > start)
            out.loopLength = end - start;
    }
}

int QSortCompareSIE(const void* a, const void* b) noexcept
{
    const auto pa = static_cast<const BSampleInformationEntry*>(a)->position;
    const auto pb = static_cast<const BSampleInformationEntry*>(b)->position;
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

void BSampleInfo::ClearSlices() noexcept
{
    m_slices.Free();
}

void BSampleInfo::ClearRecord() noexcept
{
    m_slices.Free();
    info1 = -1;
    info2 = -1;
    loops.ResetParameters();
}
