/*
 * Answers the widest limits, from 0 to the largest 64-bit value; the initial size is taken from
 * minSize().
 */
#include "moldari/data/VectorTrait.h"

#include <limits>

namespace ov::moldari::data {

VectorTrait::~VectorTrait() = default;

std::uint64_t VectorTrait::initialSize() const
{
    return minSize();
}

std::uint64_t VectorTrait::minSize() const
{
    return 0;
}

std::uint64_t VectorTrait::maxSize() const
{
    return std::numeric_limits<std::uint64_t>::max();
}

} // namespace ov::moldari::data
