#include "Engine/Serialization/SerArray.h"

#include "Engine/Serialization/BSerError.h"
#include "Serialization/FieldBlock.h"
#include "gp/Endian.h"
#include "gp/IStorage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace SER::ARRAY {

namespace {

// The general forms, for a stream without an open write window (and the errors): apart from the
// window's fast forms, so that those run without the set-up these need.
[[gnu::noinline]] std::int64_t BeginCountOutsideWindow(OV::GP::Stream& stream)
{
    CheckWritable(stream);
    const std::int64_t position = WritePosition(stream);
    const std::uint32_t placeholder = 0;
    PutBytes(stream, &placeholder, sizeof placeholder);
    return position;
}

[[gnu::noinline]] void PatchLengthOutsideWindow(OV::GP::Stream& stream, std::int64_t lengthPos)
{
    // Reached without an open write window, in the other byte order, or with a length that is not
    // a valid one, which is an error here as well.
    OV::GP::IStorage* storage = stream.getStorage();
    if (const std::int64_t end = storage != nullptr ? storage->windowPosition() : -1;
        end >= 0 && stream.getByteOrder() == OV::GP::Endian::eLittleEndian) {
        const std::int64_t length = end - lengthPos - 4;
        if (lengthPos < 0 || length < 0 || length > 0xffffffffLL)
            throw BStreamBadWrite();
        const auto field = static_cast<std::uint32_t>(length);
        if (storage->overwriteInWindow(lengthPos, &field, sizeof field))
            return;
    }
    CheckWritable(stream);
    const std::int64_t length = WritePosition(stream) - lengthPos - 4;
    // A length that does not fit its field would leave a chunk that no scan can skip. A length
    // of 0 or more also puts the field before the position, as PatchCount checks; patched here
    // directly, since every chunk and section of a save ends here.
    if (lengthPos < 0 || length < 0 || length > 0xffffffffLL)
        throw BStreamBadWrite();
    stream.patchU32(lengthPos, static_cast<std::uint32_t>(length));
    CheckWritable(stream);
}

} // namespace

std::int64_t BeginCount(OV::GP::Stream& stream)
{
    std::int64_t position;
    if (BeginCountInWindow(stream, position))
        return position;
    return BeginCountOutsideWindow(stream);
}

void PatchCount(OV::GP::Stream& stream, std::int64_t countPos, std::uint32_t count)
{
    CheckWritable(stream);
    const std::int64_t end = WritePosition(stream);
    if (countPos < 0 || countPos + 4 > end)
        throw BStreamBadWrite();
    stream.patchU32(countPos, count);
    CheckWritable(stream);
}

void PatchLength(OV::GP::Stream& stream, std::int64_t lengthPos)
{
    if (!PatchLengthInWindow(stream, lengthPos))
        PatchLengthOutsideWindow(stream, lengthPos);
}

std::uint32_t ReadCount(OV::GP::Stream& stream, std::uint32_t minBytesEach)
{
    const std::uint32_t count = stream.readU32();
    CheckReadable(stream);
    CheckCount(stream, count, minBytesEach);
    return count;
}

void WritePresence(OV::GP::Stream& stream, const std::vector<bool>& present)
{
    const std::size_t bytes = (present.size() + 7) / 8;
    for (std::size_t b = 0; b < bytes; ++b) {
        std::uint8_t bits = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            const std::size_t slot = b * 8 + bit;
            if (slot < present.size() && present[slot])
                bits = static_cast<std::uint8_t>(bits | (1u << bit));
        }
        stream.writeU8(bits);
    }
}

void WritePresence(OV::GP::Stream& stream, std::span<const bool> present)
{
    // Up to eight bytes at a time in one write: every zone stores its loops' bitmap.
    std::uint64_t word = 0;
    std::size_t n = 0;
    for (std::size_t b = 0; b < present.size(); b += 8) {
        std::uint64_t bits = 0;
        const std::size_t end = std::min(present.size(), b + 8);
        if (end == b + 8 && std::endian::native == std::endian::little && sizeof(bool) == 1) {
            // Eight flags of 0 or 1 as the bytes of one word: the product moves byte i's bit to
            // bit 56 + i, and no two partial products meet, so nothing carries.
            std::uint64_t flags;
            std::memcpy(&flags, present.data() + b, sizeof flags);
            bits = flags * 0x0102040810204080ull >> 56;
        } else {
            for (std::size_t slot = b; slot < end; ++slot)
                bits |= static_cast<std::uint64_t>(present[slot]) << (slot - b);
        }
        word |= bits << (8 * n);
        if (++n == 8) {
            PutLowBytes(stream, word, n);
            word = 0;
            n = 0;
        }
    }
    if (n != 0)
        PutLowBytes(stream, word, n);
}

std::vector<bool> ReadPresence(OV::GP::Stream& stream, int slots)
{
    const std::size_t count = slots > 0 ? static_cast<std::size_t>(slots) : 0;
    std::vector<bool> present(count, false);
    const std::size_t bytes = (count + 7) / 8;
    for (std::size_t b = 0; b < bytes; ++b) {
        const std::uint8_t bits = stream.readU8();
        for (std::size_t bit = 0; bit < 8; ++bit) {
            const std::size_t slot = b * 8 + bit;
            if (slot < count)
                present[slot] = (bits >> bit & 1u) != 0;
        }
    }
    CheckReadable(stream);
    return present;
}

} // namespace SER::ARRAY
