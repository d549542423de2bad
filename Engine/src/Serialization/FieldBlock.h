#pragma once
// SER::FieldBlock: fixed-size fields gathered in a stream's byte order and handed to the stream
// in one write. The calls mirror OV::GP::Stream's, so a body written through a block has the
// same bytes as one written field by field; a zone body is some sixty fields, and one stream
// call per field was a large part of saving a big instrument. Stack object of one writer.

#include "gp/ByteOrder.h"
#include "gp/Endian.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace SER {

// The bytes to the stream as writeRaw gives them, straight into its storage's write window where
// they fit: a chunk tree frames every chunk and section with such small writes.
inline void PutBytes(OV::GP::Stream& stream, const void* bytes, std::size_t count)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->writeInWindow(bytes, count))
        stream.writeRaw(bytes, count);
}

// The first count (at most 8) bytes of a value built in a register, its lowest byte first, as
// writeRaw gives them. A few bytes gathered in memory one store at a time and then copied make
// the copy wait for every store; a register goes out in one.
inline void PutLowBytes(OV::GP::Stream& stream, std::uint64_t bytes, std::size_t count)
{
    static_assert(std::endian::native == std::endian::little);
    assert(count <= sizeof bytes);
    PutBytes(stream, &bytes, count);
}

// The u32 placeholder of a length or count at the position, straight into the write window, and
// its position; false when the window cannot take it (ARRAY::BeginCount must then). A chunk tree
// opens a few of these for every object it holds.
inline bool BeginCountInWindow(OV::GP::Stream& stream, std::int64_t& position) noexcept
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        return false;
    position = storage->windowPosition();
    const std::uint32_t placeholder = 0;
    return position >= 0 && storage->writeInWindow(&placeholder, sizeof placeholder);
}

// Fills in the length field at lengthPos as ARRAY::PatchLength does, straight in the window's
// memory; false, with nothing written, when that cannot be done there or the length is not a
// valid one (ARRAY::PatchLength must then, and reports it).
inline bool PatchLengthInWindow(OV::GP::Stream& stream, std::int64_t lengthPos) noexcept
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || stream.getByteOrder() != OV::GP::Endian::eLittleEndian)
        return false;
    const std::int64_t end = storage->windowPosition();
    const std::int64_t length = end - lengthPos - 4;
    if (end < 0 || lengthPos < 0 || length < 0 || length > 0xffffffffLL)
        return false;
    const auto field = static_cast<std::uint32_t>(length);
    return storage->overwriteInWindow(lengthPos, &field, sizeof field);
}

// A u16 in the stream's byte order, as its two bytes lowest first.
inline std::uint64_t OrderedU16(const OV::GP::Stream& stream, std::uint16_t v) noexcept
{
    return stream.getByteOrder() != OV::GP::Endian::eLittleEndian ? OV::GP::ByteOrder::byteswap(v) : v;
}

template <std::size_t Capacity>
class FieldBlock {
public:
    explicit FieldBlock(const OV::GP::Stream& stream) noexcept
        : m_swaps(stream.getByteOrder() != OV::GP::Endian::eLittleEndian)
    {
    }

    void writeU8(std::uint8_t v) noexcept { put(v); }
    void writeS8(std::int8_t v) noexcept { put(v); }
    void writeBoolean(bool v) noexcept { put(static_cast<std::uint8_t>(v ? 1 : 0)); }
    void writeU16(std::uint16_t v) noexcept { put(v); }
    void writeS16(std::int16_t v) noexcept { put(v); }
    void writeU32(std::uint32_t v) noexcept { put(v); }
    void writeS32(std::int32_t v) noexcept { put(v); }
    void writeU64(std::uint64_t v) noexcept { put(v); }
    void writeF32(float v) noexcept { put(v); }
    // One bit per flag, eight to a byte, least significant first (as SER::ARRAY::WritePresence).
    void writePresence(std::span<const bool> present) noexcept
    {
        for (std::size_t b = 0; b < present.size(); b += 8) {
            std::uint8_t bits = 0;
            for (std::size_t bit = 0; bit < 8 && b + bit < present.size(); ++bit)
                if (present[b + bit])
                    bits = static_cast<std::uint8_t>(bits | (1u << bit));
            put(bits);
        }
    }

    // Writes the gathered fields and starts an empty block.
    void flush(OV::GP::Stream& stream)
    {
        if (m_used != 0)
            PutBytes(stream, m_bytes, m_used);
        m_used = 0;
    }

private:
    template <typename T>
    void put(T v) noexcept
    {
        using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                     std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                        std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
        U bits = std::bit_cast<U>(v);
        if (m_swaps)
            bits = OV::GP::ByteOrder::byteswap(bits);
        assert(m_used + sizeof bits <= Capacity);
        std::memcpy(m_bytes + m_used, &bits, sizeof bits);
        m_used += sizeof bits;
    }

    bool m_swaps;
    std::size_t m_used = 0;
    unsigned char m_bytes[Capacity];
};

} // namespace SER
