#pragma once
// OV::AB::SourceTargetMap: up to 16 {position, value} pairs travelling with an audio block, e.g.
// the host time of frame positions, which the rate converters carry over to the other rate.
// Occupied entries come first; a free entry has position kFree. Owned by its block.

#include <cstdint>

namespace OV::AB {

class SourceTargetMap {
public:
    static constexpr int kEntries = 16;
    static constexpr std::int32_t kFree = 0x7FFFFFFF;

    struct Entry {
        std::int32_t position = kFree;
        std::int32_t value = kFree;
    };

    // Frees every occupied entry and clears the header.
    void reset() noexcept;
    // Moves the position of every occupied entry by delta.
    void move(std::int32_t delta) noexcept;
    // Appends an entry; false when all 16 are taken.
    bool add(std::int32_t position, std::int32_t value) noexcept;

    int count() const noexcept;
    const Entry& entry(int index) const noexcept { return m_entries[index]; }
    Entry& entry(int index) noexcept { return m_entries[index]; }
    std::uint64_t header() const noexcept { return m_header; }
    void setHeader(std::uint64_t header) noexcept { m_header = header; }

private:
    std::uint64_t m_header = 0;
    Entry m_entries[kEntries];
};

} // namespace OV::AB
