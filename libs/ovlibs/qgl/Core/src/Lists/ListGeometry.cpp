/*
 * Computes where rows or columns lie and which one is at a given position, without storing a size
 * for each item. A ListAxis holds one uniform size plus a sorted map of exceptions, so its cost
 * depends on the exceptions and not on the item count. getStart and getItemAt are inverse views of
 * the same layout and must treat spacing alike. Sums run in 64 bits and are clamped on return.
 */
#include "qgl/Lists/ListGeometry.h"

#include <algorithm>

namespace OV::QGL::DETAIL {

namespace {

// Floor division, so that positions before the content give negative indices.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept
{
    // Division in C++ rounds towards zero, so -5 / 20 gives 0, and the correction turns it into
    // -1.
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int32_t clampIndex(std::int64_t v) noexcept
{
    return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

std::int32_t ListAxis::getSize(std::int32_t item) const
{
    const auto it = m_entries.find(item);
    return it != m_entries.end() ? it->second : m_iUniform;
}

void ListAxis::setSize(std::int32_t item, std::int32_t size)
{
    // A size equal to the uniform one is not an exception, so the map stays small.
    if (size == m_iUniform)
        m_entries.erase(item);
    else
        m_entries[item] = size;
}

std::int32_t ListAxis::getStart(std::int32_t item, std::int32_t spacing) const
{
    // Treats all items before this one as uniform, then adds the difference for each exception.
    // With uniform 20, spacing 1 and item 1 set to 50, item 3 starts at 3 * 21 + 30 = 93. Negative
    // keys are skipped, as they lie before the content.
    std::int64_t start = std::int64_t(item) * (std::int64_t(m_iUniform) + spacing);
    for (auto it = m_entries.lower_bound(0); it != m_entries.end() && it->first < item; ++it)
        start += std::int64_t(it->second) - m_iUniform;
    return clampIndex(start);
}

std::int32_t ListAxis::getItemAt(std::int32_t position, std::int32_t spacing) const
{
    // At least 1, so that the division below cannot be by zero.
    const std::int64_t pitch = std::max<std::int64_t>(1, std::int64_t(m_iUniform) + spacing);
    std::int64_t start = 0;
    std::int64_t item = 0;
    if (position >= 0) {
        // Walks from exception to exception, jumping over the uniform stretch between them. With
        // uniform 20, spacing 1 and item 1 set to 50, position 80 passes item 0 (to 21) and item 1
        // (to 72), and the remaining 8 falls into item 2. The gap behind an item belongs to that
        // item.
        for (auto it = m_entries.lower_bound(0); it != m_entries.end(); ++it) {
            const std::int64_t span = (it->first - item) * pitch;
            if (position < start + span)
                break;
            start += span;
            const std::int64_t own = std::int64_t(it->second) + spacing;
            if (position < start + own)
                return it->first;
            start += std::max<std::int64_t>(own, 0);
            item = std::int64_t(it->first) + 1;
        }
    }
    return clampIndex(item + floorDiv(position - start, pitch));
}

std::int32_t ListAxis::getTotal(std::int32_t count, std::int32_t spacing) const
{
    if (count <= 0)
        return 0;
    std::int64_t total = std::int64_t(count) * (std::int64_t(m_iUniform) + spacing);
    for (auto it = m_entries.lower_bound(0); it != m_entries.end() && it->first < count; ++it)
        total += std::int64_t(it->second) - m_iUniform;
    // Spacing lies between items, so the one behind the last item is taken off again.
    return clampIndex(total - spacing);
}

void ListAxis::truncate(std::int32_t count)
{
    m_entries.erase(m_entries.lower_bound(count), m_entries.end());
}

std::int32_t ListGeometry::boundColWidth(std::int32_t column, std::int32_t width) const
{
    return std::max(width, std::max(kMinimumColumnWidth, getMinColumnWidthEntry(column)));
}

std::int32_t ListGeometry::getMinColumnWidthEntry(std::int32_t column) const
{
    const auto it = m_minColumnWidths.find(column);
    return it != m_minColumnWidths.end() ? it->second : 0;
}

} // namespace OV::QGL::DETAIL
