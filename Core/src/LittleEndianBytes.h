#pragma once
// In-place reversal of the fields of a patch-header record stored in the other byte order (its
// fields need not be aligned); the loads and stores themselves are gp/ByteOrder.h's.

#include <algorithm>
#include <cstddef>

namespace core_bytes {

// Reverses the 32-bit fields at offsets32 and the 16-bit fields at offsets16 in place.
template <std::size_t N32, std::size_t N16>
void reverseFields(unsigned char* bytes, const std::size_t (&offsets32)[N32], const std::size_t (&offsets16)[N16])
{
    for (const std::size_t at : offsets32)
        std::reverse(bytes + at, bytes + at + 4);
    for (const std::size_t at : offsets16)
        std::reverse(bytes + at, bytes + at + 2);
}

} // namespace core_bytes
