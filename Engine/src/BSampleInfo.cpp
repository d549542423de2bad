#include "Engine/BSampleInfo.h"

#include <cstring>
#include <utility>

BSampleInfo::BSampleInfo(const BSampleInfo& other)
    : refRate(other.refRate), info1(other.info1), info2(other.info2), info3(other.info3),
      m_pool(other.m_pool), m_coveredLength(other.m_coveredLength) {
    m_slices.UsePoolAlloc(m_pool);
    loops.CopyData(other.loops);
    if (other.m_count > 0 &&
        m_slices.Alloc(static_cast<unsigned>(other.m_count * sizeof(BSliceEntry)), false) == BHeapMemBase::kOk) {
        std::memcpy(m_slices.GetBlock(), other.m_slices.GetBlock(), other.m_count * sizeof(BSliceEntry));
        m_count = other.m_count;
    }
}

void BSampleInfo::UsePool(BPoolMem* pool) noexcept {
    if (!m_slices.IsAllocated()) {
        m_pool = pool;
        m_slices.UsePoolAlloc(pool);
    }
}

void BSampleInfo::Exchange(BSampleInfo& other) noexcept {
    m_slices.ExchangePtr(other.m_slices);
    std::swap(m_count, other.m_count);
    std::swap(m_coveredLength, other.m_coveredLength);
    std::swap(refRate, other.refRate);
    std::swap(info1, other.info1);
    std::swap(info2, other.info2);
    std::swap(info3, other.info3);
    loops.ExchangeData(other.loops);
}

const BSliceEntry* BSampleInfo::GetSlice(int index) const noexcept {
    if (index < 0 || index >= m_count)
        return nullptr;
    return static_cast<const BSliceEntry*>(m_slices.GetBlock()) + index;
}

bool BSampleInfo::MergeInfoItem(std::int32_t frame, std::int32_t flags, bool* failed) {
    if (failed != nullptr)
        *failed = false;
    const BSliceEntry* old = static_cast<const BSliceEntry*>(m_slices.GetBlock());
    int at = 0;
    while (at < m_count && old[at].position < frame)
        ++at;
    if (at < m_count && old[at].position == frame)
        return true;
    // Blocks keep to the pool of m_slices: park the old block in `fresh`, allocate the new one
    // in place, and swap the old one back in to free it to its pool.
    BHeapMem fresh;
    fresh.ExchangePtr(m_slices);
    if (m_slices.Alloc(static_cast<unsigned>((m_count + 1) * sizeof(BSliceEntry)), false) != BHeapMemBase::kOk) {
        m_slices.ExchangePtr(fresh);
        if (failed != nullptr)
            *failed = true;
        return false;
    }
    auto* entries = static_cast<BSliceEntry*>(m_slices.GetBlock());
    const auto* prev = static_cast<const BSliceEntry*>(fresh.GetBlock());
    for (int i = 0; i < at; ++i)
        entries[i] = prev[i];
    entries[at] = BSliceEntry{frame, static_cast<float>(frame), flags};
    for (int i = at; i < m_count; ++i)
        entries[i + 1] = prev[i];
    ++m_count;
    m_slices.ExchangePtr(fresh);
    m_slices.Free();
    m_slices.ExchangePtr(fresh);
    return false;
}

void BSampleInfo::ClearSlices() noexcept {
    m_slices.Free();
    m_count = 0;
    m_coveredLength = 0;
}
