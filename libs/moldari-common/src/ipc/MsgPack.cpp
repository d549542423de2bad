/*
 * Turns values into msgpack bytes and back. The writer appends a head byte, then a big-endian
 * length or number where the head calls for one, then the text if there is one. The reader moves
 * one position forward through a buffer it does not own and tests the bounds before each move.
 * Values must be read in the order they were written: an array gives only its count, and its
 * elements follow as separate values.
 */
#include "moldari/ipc/MsgPack.h"

#include <limits>

namespace ov::moldari::ipc {

void MsgPackWriter::putBig(std::uint64_t value, int bytes)
{
    // The highest byte goes first: 0x1234 in 2 bytes gives 0x12, then 0x34. Bits above the asked
    // width are dropped, which lets sint() pass a sign-extended value.
    for (int i = bytes - 1; i >= 0; --i)
        put(static_cast<std::uint8_t>(value >> (8 * i)));
}

void MsgPackWriter::array(std::uint32_t count)
{
    // 3 elements give the single byte 0x93; 16 no longer fit in its low four bits and give 0xDC
    // 0x00 0x10. The caller must then write exactly that many values.
    if (count < 16) {
        put(static_cast<std::uint8_t>(0x90 | count));
    } else if (count <= 0xFFFF) {
        put(0xDC);
        putBig(count, 2);
    } else {
        put(0xDD);
        putBig(count, 4);
    }
}

void MsgPackWriter::str(std::string_view text)
{
    const std::uint64_t n = text.size();
    // Tested before a byte is put, so a refused text leaves m_bytes as it was.
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw MsgPackTypeError("text too long for msgpack");
    if (n < 32) {
        put(static_cast<std::uint8_t>(0xA0 | n));
    } else if (n <= 0xFF) {
        put(0xD9);
        putBig(n, 1);
    } else if (n <= 0xFFFF) {
        put(0xDA);
        putBig(n, 2);
    } else {
        put(0xDB);
        putBig(n, 4);
    }
    m_bytes.append(text);
}

void MsgPackWriter::uint(std::uint64_t value)
{
    if (value < 128) {
        put(static_cast<std::uint8_t>(value));
    } else if (value <= 0xFF) {
        put(0xCC);
        putBig(value, 1);
    } else if (value <= 0xFFFF) {
        put(0xCD);
        putBig(value, 2);
    } else if (value <= 0xFFFFFFFFu) {
        put(0xCE);
        putBig(value, 4);
    } else {
        put(0xCF);
        putBig(value, 8);
    }
}

void MsgPackWriter::sint(std::int64_t value)
{
    if (value >= 0) {
        uint(static_cast<std::uint64_t>(value));
    } else if (value >= -32) {
        // The low byte serves as its own head: -5 becomes 0xFB and -32 becomes 0xE0.
        put(static_cast<std::uint8_t>(value));
    } else if (value >= std::numeric_limits<std::int8_t>::min()) {
        put(0xD0);
        putBig(static_cast<std::uint64_t>(value), 1);
    } else if (value >= std::numeric_limits<std::int16_t>::min()) {
        put(0xD1);
        putBig(static_cast<std::uint64_t>(value), 2);
    } else if (value >= std::numeric_limits<std::int32_t>::min()) {
        put(0xD2);
        putBig(static_cast<std::uint64_t>(value), 4);
    } else {
        put(0xD3);
        putBig(static_cast<std::uint64_t>(value), 8);
    }
}

void MsgPackWriter::boolean(bool value)
{
    put(value ? 0xC3 : 0xC2);
}

void MsgPackWriter::nil()
{
    put(0xC0);
}

void MsgPackReader::need(std::size_t bytes) const
{
    // m_pos never passes m_size, so this subtraction cannot wrap, while m_pos + bytes could for a
    // huge length.
    if (bytes > m_size - m_pos)
        throw MsgPackTypeError("msgpack data ends inside a value");
}

std::uint8_t MsgPackReader::next()
{
    need(1);
    return m_data[m_pos++];
}

std::uint64_t MsgPackReader::big(int bytes)
{
    need(static_cast<std::size_t>(bytes));
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | m_data[m_pos++];
    return value;
}

std::size_t MsgPackReader::lengthOf(std::uint8_t first, std::uint8_t fixBase, std::uint8_t fixMask, std::uint8_t big8,
                                    std::uint8_t big16, std::uint8_t big32)
{
    // The head byte must already be consumed. A fixMask of 0 says that the type has no short form
    // (bin), a big8 of 0 that it has no one-byte length (arrays). A head of 0xA5 with base 0xA0
    // and mask 0x1F gives 5.
    if (fixMask != 0 && (first & ~fixMask) == fixBase)
        return first & fixMask;
    if (big8 != 0 && first == big8)
        return static_cast<std::size_t>(big(1));
    if (first == big16)
        return static_cast<std::size_t>(big(2));
    if (first == big32)
        return static_cast<std::size_t>(big(4));
    throw MsgPackTypeError("msgpack value of another type");
}

std::size_t MsgPackReader::readArray()
{
    need(1);
    const std::uint8_t first = m_data[m_pos];
    // The head is only looked at here, so a value of another type throws with the position
    // unchanged.
    if ((first & 0xF0) != 0x90 && first != 0xDC && first != 0xDD)
        throw MsgPackTypeError("msgpack array expected");
    ++m_pos;
    const std::size_t count = lengthOf(first, 0x90, 0x0F, 0, 0xDC, 0xDD);
    // Every element takes at least one byte: a count beyond the rest is a lie.
    need(count);
    return count;
}

std::string MsgPackReader::readString()
{
    need(1);
    const std::uint8_t first = m_data[m_pos];
    std::size_t n = 0;
    if ((first & 0xE0) == 0xA0 || first == 0xD9 || first == 0xDA || first == 0xDB) {
        ++m_pos;
        n = lengthOf(first, 0xA0, 0x1F, 0xD9, 0xDA, 0xDB);
    } else if (first == 0xC4 || first == 0xC5 || first == 0xC6) {
        ++m_pos;
        n = lengthOf(first, 0, 0, 0xC4, 0xC5, 0xC6);
    } else {
        throw MsgPackTypeError("msgpack text expected");
    }
    // A length running past the end is refused before the text is built, so it cannot cause a
    // large allocation.
    need(n);
    std::string text(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return text;
}

std::int64_t MsgPackReader::readInt()
{
    need(1);
    const std::uint8_t first = m_data[m_pos];
    if (first < 0x80) {
        ++m_pos;
        return first;
    }
    if (first >= 0xE0) {
        ++m_pos;
        return static_cast<std::int8_t>(first);
    }
    auto takeUnsigned = [&](int bytes) {
        ++m_pos;
        const std::uint64_t v = big(bytes);
        // 0xCF can carry values above the int64_t maximum; they are refused rather than turned
        // negative.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw MsgPackTypeError("msgpack integer out of range");
        return static_cast<std::int64_t>(v);
    };
    auto takeSigned = [&](int bytes) {
        ++m_pos;
        const std::uint64_t v = big(bytes);
        // Shifting up and back down spreads the sign bit: the single byte 0x9C goes up by 56 bits
        // and comes back as -100.
        const int shift = 64 - 8 * bytes;
        return static_cast<std::int64_t>(v << shift) >> shift;
    };
    switch (first) {
    case 0xCC: return takeUnsigned(1);
    case 0xCD: return takeUnsigned(2);
    case 0xCE: return takeUnsigned(4);
    case 0xCF: return takeUnsigned(8);
    case 0xD0: return takeSigned(1);
    case 0xD1: return takeSigned(2);
    case 0xD2: return takeSigned(4);
    case 0xD3: return takeSigned(8);
    default: throw MsgPackTypeError("msgpack integer expected");
    }
}

bool MsgPackReader::readBool()
{
    need(1);
    const std::uint8_t first = m_data[m_pos];
    if (first != 0xC2 && first != 0xC3)
        throw MsgPackTypeError("msgpack boolean expected");
    ++m_pos;
    return first == 0xC3;
}

bool MsgPackReader::readNil()
{
    // At the end of the data this answers false instead of throwing.
    if (m_pos < m_size && m_data[m_pos] == 0xC0) {
        ++m_pos;
        return true;
    }
    return false;
}

void MsgPackReader::skip(int depth)
{
    // The outermost object has depth 0, so depth 64 is still taken and 65 is refused.
    if (depth > kMaxDepth)
        throw MsgPackTypeError("msgpack nested too deep");
    const std::uint8_t first = next();
    auto pass = [&](std::uint64_t bytes) {
        need(static_cast<std::size_t>(bytes));
        m_pos += static_cast<std::size_t>(bytes);
    };
    // A false count cannot keep this looping: each skip consumes at least one byte or throws at
    // the end of the data.
    auto elements = [&](std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i)
            skip(depth + 1);
    };
    if (first < 0x80 || first >= 0xE0 || first == 0xC0 || first == 0xC2 || first == 0xC3)
        return;
    // A map entry is a key and a value, so 0x82 passes over 4 objects.
    if ((first & 0xF0) == 0x80)
        return elements(2u * (first & 0x0F));
    if ((first & 0xF0) == 0x90)
        return elements(first & 0x0F);
    if ((first & 0xE0) == 0xA0)
        return pass(first & 0x1F);
    switch (first) {
    case 0xC4: case 0xD9: return pass(big(1));
    case 0xC5: case 0xDA: return pass(big(2));
    case 0xC6: case 0xDB: return pass(big(4));
    // The added byte is the extension's type, which the length leaves out. The sizes for 0xD4 to
    // 0xD8 already include it, as in 1 + 16 = 17.
    case 0xC7: return pass(big(1) + 1);
    case 0xC8: return pass(big(2) + 1);
    case 0xC9: return pass(big(4) + 1);
    case 0xCA: return pass(4);
    case 0xCB: return pass(8);
    case 0xCC: case 0xD0: return pass(1);
    case 0xCD: case 0xD1: return pass(2);
    case 0xCE: case 0xD2: return pass(4);
    case 0xCF: case 0xD3: return pass(8);
    case 0xD4: return pass(2);
    case 0xD5: return pass(3);
    case 0xD6: return pass(5);
    case 0xD7: return pass(9);
    case 0xD8: return pass(17);
    case 0xDC: return elements(big(2));
    case 0xDD: return elements(big(4));
    case 0xDE: return elements(2 * big(2));
    case 0xDF: return elements(2 * big(4));
    default: throw MsgPackTypeError("msgpack byte 0xC1 is never used");
    }
}

} // namespace ov::moldari::ipc
