/*
 * Reads little-endian fields from a raw header image, detects and reverses its byte order, and
 * computes its hash. Fields are loaded from byte offsets, so unaligned ones such as the 32-bit
 * value at 10 need no special care.
 */
#include "Core/BPatchHeaderV2.h"

#include "Core/BPatchHeaderV42.h"

#include "LittleEndianBytes.h"
#include "gp/ByteOrder.h"

namespace {

// Together the two tables cover bytes 0 to 57 and 154 to 169 without overlap; bytes outside them
// keep their order when swapped.
constexpr std::size_t kSwapped32[] = {0, 4, 10, 16, 20, 24, 38, 42, 46, 50, 54, 158, 162, 166};
constexpr std::size_t kSwapped16[] = {8, 14, 28, 30, 32, 34, 36, 154, 156};
constexpr std::uint32_t kNativeMagics[] = {0x10874353, 0x7FA89012, 0xAB85EF01};

} // namespace

std::uint32_t BPatchHeaderV2::U32(std::size_t at) const
{
    return OV::GP::ByteOrder::loadLE32(bytes + at);
}

std::uint16_t BPatchHeaderV2::U16(std::size_t at) const
{
    return OV::GP::ByteOrder::loadLE16(bytes + at);
}

bool BPatchHeaderV2::IsByteSwapped() const
{
    const std::uint32_t magic = GetMagic();
    for (const std::uint32_t known : kNativeMagics) {
        if (magic == known)
            return false;
        // For example, 0x10874353 seen as 0x53438710 means swapped. An unknown magic returns
        // false, just like a native one.
        if (magic == OV::GP::ByteOrder::byteswap(known))
            return true;
    }
    return false;
}

void BPatchHeaderV2::SwapByteOrder()
{
    core_bytes::reverseFields(bytes, kSwapped32, kSwapped16);
}

std::uint32_t BPatchHeaderV2::CalcCurHashSum() const
{
    // Works on a copy with the hash field zeroed, so the stored hash does not affect the result
    // and the header stays unchanged.
    BPatchHeaderV2 image = *this;
    for (std::size_t at = kHashOffset; at < kHashOffset + 4; ++at)
        image.bytes[at] = 0;
    // The machine's order is little-endian: reversing the fields gives the big-endian image.
    image.SwapByteOrder();
    std::uint32_t hash = kPatchHeaderV2HashSeed;
    for (const unsigned char byte : image.bytes) {
        // This is the FNV-1a step, XOR before multiply, with its own seed; the order of the bytes
        // and of both operations determines the value.
        hash ^= byte;
        hash *= 0x01000193u;
    }
    return hash;
}
