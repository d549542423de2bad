/*
 * Keeps an initial size with the lower and upper limit around it, all checked together in the
 * constructor.
 */
#include "moldari/data/MinMaxVectorSize.h"

#include <stdexcept>
#include <string>

namespace ov::moldari::data {

MinMaxVectorSize::MinMaxVectorSize(std::uint64_t initialSize, std::uint64_t minSize, std::uint64_t maxSize)
    : m_initialSize(initialSize)
    , m_minSize(minSize)
    , m_maxSize(maxSize)
{
    // Both limits are inclusive: (minSize, initialSize, maxSize) = (2, 2, 2) passes and (3, 2, 4)
    // throws. Passing both tests also proves minSize <= maxSize.
    if (minSize > initialSize || initialSize > maxSize)
        throw std::runtime_error(
            "minSize <= initialSize <= maxSize expected, got (minSize, initialSize, maxSize) = ("
            + std::to_string(minSize) + ", " + std::to_string(initialSize) + ", " + std::to_string(maxSize) + ")");
}

std::uint64_t MinMaxVectorSize::initialSize() const
{
    return m_initialSize;
}

std::uint64_t MinMaxVectorSize::minSize() const
{
    return m_minSize;
}

std::uint64_t MinMaxVectorSize::maxSize() const
{
    return m_maxSize;
}

} // namespace ov::moldari::data
