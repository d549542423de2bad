#pragma once
// SER::CompactPathList: the sample list of a write pass, kept for storing it: the segments of all
// its paths one after another in one array, a path with a converter kept whole. A save adds a
// path for every zone on a sample; as path values (some three hundred bytes each, most of them
// unused inline slots) a large instrument's list outgrew the caches, while the segments of a
// path take a few dozen bytes. Readers get an entry as a path value, made when asked for.

#include "Core/BFileName.h"

#include <cstddef>
#include <vector>

namespace SER {

class CompactPathList {
public:
    // One entry as the table writer reads it: its segments, or the path kept whole.
    struct Entry {
        const BFileNameSegment* segments = nullptr;
        std::size_t count = 0;
        const BFileName* whole = nullptr; // valid until the next entry is added
    };

    std::size_t size() const noexcept { return m_entries.size(); }
    bool empty() const noexcept { return m_entries.empty(); }
    std::size_t capacity() const noexcept { return m_entries.capacity(); }
    // Room for this many entries of a few segments each.
    void reserve(std::size_t entries);

    // Appends a copy of path.
    void push_back(const BFileName& path);
    // Appends an entry of no segments, which append then extends.
    void open() { m_entries.push_back(Span{m_segments.size(), 0}); }
    // Adds a segment to the last entry, which must be one opened by open().
    void append(const BFileNameSegment& segment)
    {
        m_segments.push_back(segment);
        ++m_entries.back().count;
    }

    Entry entry(std::size_t index) const noexcept
    {
        const Span& span = m_entries[index];
        if (span.count == kWhole)
            return Entry{nullptr, 0, &m_whole[span.first]};
        return Entry{m_segments.data() + span.first, span.count, nullptr};
    }
    // The entry as a path value; index must lie in the list.
    BFileName operator[](std::size_t index) const;
    // The same; std::out_of_range beyond the list.
    BFileName at(std::size_t index) const;

private:
    // count kWhole: the entry is m_whole[first]; otherwise m_segments[first, first + count).
    static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
    struct Span {
        std::size_t first;
        std::size_t count;
    };
    std::vector<Span> m_entries;
    std::vector<BFileNameSegment> m_segments;
    std::vector<BFileName> m_whole;
};

} // namespace SER
