#include "Engine/Serialization/SerArray.h"

#include "Engine/Serialization/BSerError.h"

namespace SER::ARRAY {

std::int64_t BeginCount(OV::GP::Stream& stream)
{
    CheckWritable(stream);
    const std::int64_t position = WritePosition(stream);
    stream.writeU32(0);
    return position;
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
    for (std::size_t b = 0; b < present.size(); b += 8) {
        std::uint8_t bits = 0;
        for (std::size_t bit = 0; bit < 8 && b + bit < present.size(); ++bit)
            if (present[b + bit])
                bits = static_cast<std::uint8_t>(bits | (1u << bit));
        stream.writeU8(bits);
    }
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
