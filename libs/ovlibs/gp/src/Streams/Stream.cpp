/*
 * Converts numbers, strings and raw bytes to and from the bytes of an IStorage, swapping byte
 * order when swaps() says so. Writes try the storage's window first and fall back to its full
 * call, which can also grow the buffer. Reads that come up short are filled with zeros, and no
 * method reports a failure, so callers have to look at the storage's state. Without a storage,
 * writes vanish and numbers read as 0.
 */
#include "gp/Stream.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "gp/ByteOrder.h"
#include "gp/IStorage.h"
#include "gp/StringUtil.h"
#include "gp/UtfConvert.h"

namespace OV::GP {

namespace {

// Names the unsigned integer as wide as a value, as bit_cast needs equal sizes. Any size not
// listed fails to compile.
template <std::size_t N> struct UnsignedOf;
template <> struct UnsignedOf<1> { using type = std::uint8_t; };
template <> struct UnsignedOf<2> { using type = std::uint16_t; };
template <> struct UnsignedOf<4> { using type = std::uint32_t; };
template <> struct UnsignedOf<8> { using type = std::uint64_t; };

// readWString decodes up to this many units without touching the heap.
constexpr std::size_t kShortWStringUnits = 1023;
// Long strings are read in pieces of this many bytes.
constexpr std::size_t kStringPiece = 1 << 20;

} // namespace

Stream::~Stream() = default;

void Stream::put(const void* data, std::size_t count)
{
    if (m_storage && !m_storage->writeInWindow(data, count))
        m_storage->write(data, count);
}

void Stream::get(void* data, std::size_t count)
{
    std::size_t got = m_storage ? m_storage->read(data, count) : 0;
    // With 2 of 4 bytes left, the other two become 0, so values read from a cut-off stream are at
    // least the same on each run.
    if (got < count)
        std::memset(static_cast<unsigned char*>(data) + got, 0, count - got);
}

template <typename T>
void Stream::writeValue(T v)
{
    using U = typename UnsignedOf<sizeof(T)>::type;
    // Floating-point values are swapped as integers, because swapped bits held in a float could be
    // altered on the way.
    U bits = std::bit_cast<U>(v);
    if (swaps())
        bits = ByteOrder::byteswap(bits);
    // The window first with the size known here, so the copy is a single store.
    if (m_storage && m_storage->writeInWindow(&bits, sizeof bits))
        return;
    put(&bits, sizeof bits);
}

template <typename T>
T Stream::readValue()
{
    using U = typename UnsignedOf<sizeof(T)>::type;
    U bits = 0;
    get(&bits, sizeof bits);
    if (swaps())
        bits = ByteOrder::byteswap(bits);
    return std::bit_cast<T>(bits);
}

void Stream::writeU8(std::uint8_t v) { writeValue(v); }
void Stream::writeS8(std::int8_t v) { writeValue(v); }
void Stream::writeBoolean(bool v) { writeValue(static_cast<std::uint8_t>(v ? 1 : 0)); }
void Stream::writeU16(std::uint16_t v) { writeValue(v); }
void Stream::writeS16(std::int16_t v) { writeValue(v); }
void Stream::writeU32(std::uint32_t v) { writeValue(v); }
void Stream::writeS32(std::int32_t v) { writeValue(v); }
void Stream::writeU64(std::uint64_t v) { writeValue(v); }
void Stream::writeF32(float v) { writeValue(v); }
void Stream::writeF64(double v) { writeValue(v); }
void Stream::writeRaw(const void* data, std::size_t count) { put(data, count); }

// Fills in a value at an earlier position, such as a length known only after the data was written;
// the current position stays.
void Stream::patchU32(std::int64_t position, std::uint32_t v)
{
    if (swaps())
        v = ByteOrder::byteswap(v);
    if (m_storage && !m_storage->overwriteInWindow(position, &v, sizeof v))
        m_storage->overwrite(position, &v, sizeof v);
}

std::uint8_t Stream::readU8()
{
    std::uint8_t v = 0;
    get(&v, 1);
    return v;
}
std::int8_t Stream::readS8() { return static_cast<std::int8_t>(readU8()); }
bool Stream::readBoolean() { return readU8() != 0; }
std::uint16_t Stream::readU16() { return readValue<std::uint16_t>(); }
std::int16_t Stream::readS16() { return readValue<std::int16_t>(); }
std::uint32_t Stream::readU32() { return readValue<std::uint32_t>(); }
std::int32_t Stream::readS32() { return readValue<std::int32_t>(); }
std::uint64_t Stream::readU64() { return readValue<std::uint64_t>(); }
float Stream::readF32() { return readValue<float>(); }
double Stream::readF64() { return readValue<double>(); }

void Stream::writeString(const char* text)
{
    // A null text is written like an empty one, as a count of 0 and no bytes. The terminator is
    // neither counted nor stored.
    const std::size_t n = text ? std::strlen(text) : 0;
    writeU32(static_cast<std::uint32_t>(n));
    if (n)
        put(text, n);
}

void Stream::writeString(const std::string& bytes)
{
    writeU32(static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty())
        put(bytes.data(), bytes.size());
}

std::string Stream::readString()
{
    const std::uint32_t n = readU32();
    // A damaged count must not allocate gigabytes up front: the text grows piece by piece as the
    // storage delivers it, and a short piece (zero-padded as every short read) ends it.
    std::string s;
    std::size_t left = n;
    while (left > 0) {
        // A count of 2500000 is read as two pieces of 1048576 bytes and one of 402848.
        const std::size_t piece = left < kStringPiece ? left : kStringPiece;
        const std::size_t old = s.size();
        try {
            s.resize(old + piece);
        } catch (const std::bad_alloc&) {
            return {};
        }
        const std::size_t got = m_storage ? m_storage->read(s.data() + old, piece) : 0;
        // The result keeps its zero-filled last piece but not the pieces after it, so it can be
        // shorter than the stored count.
        if (got < piece)
            break; // resize left the missing bytes zero
        left -= piece;
    }
    return s;
}

void Stream::writeWString(const std::string& utf8)
{
    // ASCII text (file and folder names mostly) has one unit per byte: the count and the units
    // go out in one write, without building the converted text.
    if (utf8.size() <= kShortWStringUnits) {
        // The count and 1023 units of two bytes take 4 + 2 * 1023 = 2050 bytes.
        unsigned char bytes[4 + 2 * kShortWStringUnits];
        std::uint32_t count = static_cast<std::uint32_t>(utf8.size());
        if (swaps())
            count = ByteOrder::byteswap(count);
        std::memcpy(bytes, &count, 4);
        bool ascii = true;
        unsigned char* unit = bytes + 4;
        for (const char c : utf8) {
            const auto b = static_cast<unsigned char>(c);
            // One zero or non-ASCII byte rules out the short way for the whole text; the bytes
            // built so far are then dropped and the text is converted below.
            ascii = ascii && b != 0 && b < 0x80;
            // The letter A, 0x0041, goes out as 41 00 without swapping and as 00 41 with it.
            unit[0] = swaps() ? 0 : b;
            unit[1] = swaps() ? b : 0;
            unit += 2;
        }
        if (ascii) {
            put(bytes, static_cast<std::size_t>(unit - bytes));
            return;
        }
    }
    std::u16string units = details::utf_to_utf<char16_t, char>::apply(utf8);
    // Counts UTF-16 units, not characters or UTF-8 bytes: a character outside the basic plane
    // counts as 2.
    writeU32(static_cast<std::uint32_t>(units.size()));
    if (units.empty())
        return;
    if (swaps())
        for (char16_t& u : units)
            u = static_cast<char16_t>(ByteOrder::byteswap(static_cast<std::uint16_t>(u)));
    put(units.data(), units.size() * sizeof(char16_t));
}

std::string Stream::readWString()
{
    const std::uint32_t m = readU32();
    if (m == 0)
        return {};
    char16_t fixed[kShortWStringUnits + 1];
    std::vector<char16_t> heap;
    char16_t* units = fixed;
    std::size_t count = m;
    if (m <= kShortWStringUnits) {
        get(units, count * sizeof(char16_t));
    } else {
        // As readString: grow with the data, so a damaged count cannot allocate up front.
        std::size_t left = m;
        while (left > 0) {
            // A unit has two bytes, so half of kStringPiece units, 524288, make one piece of
            // kStringPiece bytes.
            const std::size_t piece = left < kStringPiece / 2 ? left : kStringPiece / 2;
            const std::size_t old = heap.size();
            try {
                heap.resize(old + piece);
            } catch (const std::bad_alloc&) {
                return {};
            }
            const std::size_t bytes = piece * sizeof(char16_t);
            const std::size_t got = m_storage ? m_storage->read(heap.data() + old, bytes) : 0;
            if (got < bytes)
                break;
            left -= piece;
        }
        units = heap.data();
        // After a short read fewer than m units may exist, so the swap and the conversion must go
        // by the real number.
        count = heap.size();
    }
    if (swaps())
        for (std::size_t i = 0; i < count; ++i)
            units[i] = static_cast<char16_t>(ByteOrder::byteswap(static_cast<std::uint16_t>(units[i])));
    return StringUtil::fromUTF<char16_t>(units, count);
}

// The caller owns the array and must release it with delete[]. The length is a single byte, so the
// text has at most 255 characters plus the terminator added here.
char* Stream::readShortCString()
{
    const std::uint8_t n = readU8();
    char* text = new char[std::size_t(n) + 1];
    if (n)
        get(text, n);
    text[n] = '\0';
    return text;
}

std::vector<std::uint8_t> Stream::readRest()
{
    constexpr std::size_t kPiece = 65536;
    std::vector<std::uint8_t> bytes;
    if (m_storage == nullptr || !m_storage->isOpen())
        return bytes;
    for (;;) {
        const std::size_t old = bytes.size();
        bytes.resize(old + kPiece);
        const std::size_t got = m_storage->read(bytes.data() + old, kPiece);
        // Cuts the piece down to what arrived. A rest of exactly 65536 bytes needs a second read
        // that returns 0 before the loop ends.
        bytes.resize(old + got);
        if (got < kPiece)
            return bytes;
    }
}

} // namespace OV::GP
