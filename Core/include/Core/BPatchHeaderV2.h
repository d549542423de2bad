#pragma once
// BPatchHeaderV2: the 170-byte patch header of format version 2, as raw bytes in the order they
// were read. The probes of BCheckPatchHeader and the patch readers test its byte order and swap
// its numeric fields; what the unnamed fields mean belongs to the patch readers. A plain value,
// one thread at a time.

#include <cstddef>
#include <cstdint>

class BPatchHeaderV2 {
public:
    static constexpr std::size_t kSize = 170;
    static constexpr std::size_t kMonolithOffset = 42;
    static constexpr std::size_t kLibraryIdOffset = 156;
    static constexpr std::size_t kFlagsOffset = 158;

    // Flags at 158: the field at 156 holds the upper half of a library fingerprint, or the
    // library id itself rather than the id written as a decimal number.
    static constexpr std::uint32_t kFlagFingerprint = 0x10;
    static constexpr std::uint32_t kFlagLibraryIdHex = 0x20;

    // True when the magic, read in the machine's order, is one of the byte-swapped forms of
    // 0x10874353, 0x7FA89012 or 0xAB85EF01.
    bool IsByteSwapped() const;
    // Reverses every numeric field; the text and byte fields (58 to 153) stay. Its own inverse.
    void SwapByteOrder();
    // The header's hash: FNV-1a from kPatchHeaderV2HashSeed over all 170 bytes, with the hash
    // field taken as 0 and every numeric field big-endian (the header is in the machine's order,
    // as after SwapByteOrder where needed). The header stays as it is.
    std::uint32_t CalcCurHashSum() const;
    static constexpr std::size_t kHashOffset = 162;
    std::uint32_t GetHash() const { return U32(kHashOffset); }

    // Fields in the machine's (little-endian) order.
    std::uint32_t GetMagic() const { return U32(0); }
    std::uint16_t GetVersion() const { return U16(8); }
    std::uint32_t GetMonolith() const { return U32(kMonolithOffset); }
    std::uint16_t GetLibraryId() const { return U16(kLibraryIdOffset); }
    std::uint32_t GetFlags() const { return U32(kFlagsOffset); }

    unsigned char bytes[kSize] = {};

private:
    std::uint32_t U32(std::size_t at) const;
    std::uint16_t U16(std::size_t at) const;
};
