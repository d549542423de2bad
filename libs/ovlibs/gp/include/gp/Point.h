#pragma once
// A point in integer pixel coordinates (screen or view; see the caller).

#include <cstdint>

namespace OV::GP {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const Point& a, const Point& b) noexcept { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const Point& a, const Point& b) noexcept { return !(a == b); }
};

} // namespace OV::GP
