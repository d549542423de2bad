#include "Core/BPatchHeaderV2.h"

#include <algorithm>

namespace {

constexpr std::size_t kSwapped32[] = {0, 4, 10, 16, 20, 24, 38, 42, 46, 50, 54, 158, 162, 166};
constexpr std::size_t kSwapped16[] = {8, 14, 28, 30, 32, 34, 36, 154, 156};
constexpr std::uint32_t kNativeMagics[] = {0x10874353, 0x7FA89012, 0xAB85EF01};

constexpr std::uint32_t reversed(std::uint32_t v)
{
    return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

} // namespace

std::uint32_t BPatchHeaderV2::U32(std::size_t at) const
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t BPatchHeaderV2::U16(std::size_t at) const
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool BPatchHeaderV2::IsByteSwapped() const
{
    const std::uint32_t magic = GetMagic();
    for (const std::uint32_t known : kNativeMagics) {
        if (magic == known)
            return false;
        if (magic == reversed(known))
            return true;
    }
    return false;
}

void BPatchHeaderV2::SwapByteOrder()
{
    for (const std::size_t at : kSwapped32)
        std::reverse(bytes + at, bytes + at + 4);
    for (const std::size_t at : kSwapped16)
        std::reverse(bytes + at, bytes + at + 2);
}
