#pragma once
// List events as the lists' listeners hear them, for the list tests.

#include <cstdint>
#include <ostream>
#include <vector>

namespace QGLTest {

// An event id with the row and column it carried.
struct ListHeard {
    std::uint32_t id;
    int row;
    int col;
    bool operator==(const ListHeard&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ListHeard& h)
{
    return os << "{" << h.id << ", " << h.row << ", " << h.col << "}";
}

// The event ids alone, in the order heard.
inline std::vector<std::uint32_t> idsOf(const std::vector<ListHeard>& heard)
{
    std::vector<std::uint32_t> out;
    for (const ListHeard& h : heard)
        out.push_back(h.id);
    return out;
}

} // namespace QGLTest
