#pragma once
// The grid of a column list in content space: columns and rows of a uniform size except for
// sparse exceptions, each followed by its spacing. Lists of many uniform rows cost nothing per
// row, and position lookups walk only the exceptions. Owned by its list; main thread.

#include <cstdint>
#include <map>

namespace OV::QGL::DETAIL {

// One axis: the items' uniform size and the items whose size differs.
class ListAxis {
public:
    explicit ListAxis(std::int32_t uniform) noexcept : m_iUniform(uniform) {}

    std::int32_t getUniform() const noexcept { return m_iUniform; }
    void setUniform(std::int32_t size) noexcept { m_iUniform = size; }
    std::int32_t getSize(std::int32_t item) const;
    // The uniform size removes the item's entry.
    void setSize(std::int32_t item, std::int32_t size);
    // Where the item starts; each item is followed by the spacing.
    std::int32_t getStart(std::int32_t item, std::int32_t spacing) const;
    // The item at a content coordinate; a coordinate in an item's trailing spacing belongs to it.
    // Not clamped: coordinates past the last item give indices at or beyond the count, negative
    // ones negative indices.
    std::int32_t getItemAt(std::int32_t position, std::int32_t spacing) const;
    // The length of count items without the last spacing; 0 for none.
    std::int32_t getTotal(std::int32_t count, std::int32_t spacing) const;
    // Forgets the entries of items from count on.
    void truncate(std::int32_t count);
    const std::map<std::int32_t, std::int32_t>& getEntries() const noexcept { return m_entries; }

private:
    std::int32_t m_iUniform;
    std::map<std::int32_t, std::int32_t> m_entries;
};

class ListGeometry {
public:
    static constexpr std::int32_t kMinimumColumnWidth = 10;

    ListAxis& columns() noexcept { return m_columns; }
    const ListAxis& columns() const noexcept { return m_columns; }
    ListAxis& rows() noexcept { return m_rows; }
    const ListAxis& rows() const noexcept { return m_rows; }

    // The larger of the width and the column's minimum, which is at least 10.
    std::int32_t boundColWidth(std::int32_t column, std::int32_t width) const;
    void setMinColumnWidth(std::int32_t column, std::int32_t width) { m_minColumnWidths[column] = width; }
    // The column's own minimum entry, 0 without one.
    std::int32_t getMinColumnWidthEntry(std::int32_t column) const;

private:
    ListAxis m_columns{100};
    ListAxis m_rows{20};
    std::map<std::int32_t, std::int32_t> m_minColumnWidths;
};

} // namespace OV::QGL::DETAIL
