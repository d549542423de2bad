#pragma once
// Rectangle tests that the toolkit's hit testing shares: right and bottom edges lie outside.

#include "gp/Point.h"
#include "gp/Region.h"

namespace OV::QGL::DETAIL {

inline bool contains(const OV::GP::Rect& rect, OV::GP::Point point) noexcept
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

} // namespace OV::QGL::DETAIL
