/*
 * Keeps an initial size and an upper limit, and refuses a pair out of order when it is built.
 */
#include "moldari/data/MaxVectorSize.h"

#include <stdexcept>
#include <string>

namespace ov::moldari::data {

MaxVectorSize::MaxVectorSize(std::uint64_t initialSize, std::uint64_t maxSize)
    : m_initialSize(initialSize)
    , m_maxSize(maxSize)
{
    // Equal sizes pass, so (4, 4) is accepted while (5, 4) throws.
    if (initialSize > maxSize)
        throw std::runtime_error("initialSize <= maxSize expected, got (initialSize, maxSize) = ("
                                 + std::to_string(initialSize) + ", " + std::to_string(maxSize) + ")");
}

std::uint64_t MaxVectorSize::initialSize() const
{
    return m_initialSize;
}

std::uint64_t MaxVectorSize::maxSize() const
{
    return m_maxSize;
}

} // namespace ov::moldari::data
