#pragma once
// Rectangle tests that the toolkit's hit testing shares (right and bottom edges lie outside), and
// the walk over a region's rectangles.

#include "gp/Point.h"
#include "gp/Region.h"

namespace OV::QGL::DETAIL {

inline bool contains(const OV::GP::Rect& rect, OV::GP::Point point) noexcept
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// Every rectangle of a region; one without a list stands for its bounding rectangle.
template <class F>
void forEachRect(const OV::GP::Region& region, F&& f)
{
    if (region.itemCount() == 0) {
        if (!region.extents().isEmpty())
            f(region.extents());
        return;
    }
    for (const OV::GP::Region::Item* item = region.firstItem(); item != nullptr; item = item->next)
        f(item->value);
}

} // namespace OV::QGL::DETAIL
