// TGA pictures: true-colour types 2 (raw) and 10 (run-length encoded) read, raw 32-bit written.
// Pixels are decoded in place in the picture's buffer.
#include "uia/Picture.h"

#include <cstring>
#include <vector>

#include "gp/Endian.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::UIA {

namespace {

constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeTrueColourRLE = 10;
constexpr std::uint8_t kTopLeftOrigin = 0x20;
constexpr std::uint32_t kHeaderSize = 18;

// Reads count bytes from the stream's storage; what the storage cannot deliver reads as zeros,
// as in every typed stream read. False when bytes were missing.
bool readBytes(GP::Stream& stream, void* destination, std::size_t count)
{
    GP::IStorage* const storage = stream.getStorage();
    const std::size_t got = storage != nullptr ? storage->read(destination, count) : 0;
    if (got < count)
        std::memset(static_cast<std::uint8_t*>(destination) + got, 0, count - got);
    return got == count;
}

std::uint32_t swap32(std::uint32_t v)
{
    return __builtin_bswap32(v);
}

// Run-length packets until count pixels are filled; a packet never writes past the last pixel.
// Once the data has run out the rest is zero.
void decodeRLE32(GP::Stream& stream, std::uint32_t* pixels, std::uint64_t count)
{
    std::uint64_t filled = 0;
    while (filled < count) {
        std::uint8_t header = 0;
        if (!readBytes(stream, &header, 1))
            break;
        const std::uint64_t n = header < 128 ? header + 1u : header - 127u;
        const std::uint64_t take = n < count - filled ? n : count - filled;
        if (header < 128) {
            if (!readBytes(stream, pixels + filled, take * 4)) {
                filled += take;
                break;
            }
        } else {
            std::uint32_t pixel = 0;
            const bool ok = readBytes(stream, &pixel, 4);
            for (std::uint64_t i = 0; i < take; ++i)
                pixels[filled + i] = pixel;
            if (!ok) {
                filled += take;
                break;
            }
        }
        filled += take;
    }
    if (filled < count)
        std::memset(pixels + filled, 0, (count - filled) * 4);
}

} // namespace

bool Picture::readTGA(GP::Stream& stream, std::int32_t /*orientation*/, bool detectAlpha)
{
    // The ID length is read and not used: the pixels are taken to follow the header directly.
    (void)stream.readU8();
    (void)stream.readU8(); // colour-map type
    const std::uint8_t type = stream.readU8();
    (void)stream.readU16(); // colour-map first index
    (void)stream.readU16(); // colour-map length
    (void)stream.readU8();  // colour-map entry size
    (void)stream.readU16(); // x origin
    (void)stream.readU16(); // y origin
    const std::int32_t width = stream.readU16();
    const std::int32_t height = stream.readU16();
    const std::uint8_t depth = stream.readU8();
    const std::uint8_t descriptor = stream.readU8();

    if (type != kTypeTrueColour && type != kTypeTrueColourRLE)
        return false;
    // Before any pixel is read, and in 64 bits: a header may claim up to 65535 x 65535.
    if (!pixelBytesFit(width, height) || !setSize(width, height, true))
        return false;
    if (detectAlpha)
        setAlphaChannel(false);

    const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
    std::uint32_t* const pixels = getData();
    auto* const bytes = reinterpret_cast<std::uint8_t*>(pixels);
    const bool swaps = stream.getByteOrder() != GP::Endian::eLittleEndian;

    if (depth == 32) {
        if (type == kTypeTrueColour)
            readBytes(stream, pixels, count * 4);
        else
            decodeRLE32(stream, pixels, count);
        if (swaps)
            for (std::uint64_t i = 0; i < count; ++i)
                pixels[i] = swap32(pixels[i]);
        if (detectAlpha)
            for (std::uint64_t i = 0; i < count; ++i)
                if ((pixels[i] >> 24) < 255) {
                    setAlphaChannel(true);
                    break;
                }
    } else if (depth == 24) {
        // Read into the last three quarters and expanded forwards: pixel i is read before its
        // four bytes are written, and they never reach the bytes of pixel i + 1.
        const std::uint8_t* const source = bytes + count;
        readBytes(stream, bytes + count, count * 3);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* const p = source + 3 * i;
            pixels[i] = 0xFF000000u | p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        }
    } else if (depth == 16) {
        // X1R5G5B5 read into the second half and expanded forwards, the channels not replicated
        // into their low bits.
        auto* const source = bytes + count * 2;
        readBytes(stream, source, count * 2);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint16_t w;
            std::memcpy(&w, source + 2 * i, 2);
            if (swaps)
                w = __builtin_bswap16(w);
            if (w == 0) {
                pixels[i] = 0;
                if (detectAlpha && !hasAlphaChannel())
                    setAlphaChannel(true);
                continue;
            }
            const std::uint32_t v = w;
            pixels[i] = 0xFF000000u | ((v << 9) & 0xF80000u) | ((v << 6) & 0xF800u) | ((v & 0x1Fu) << 3);
        }
    } else {
        return false;
    }

    if ((descriptor & kTopLeftOrigin) == 0 && height > 1) {
        std::vector<std::uint32_t> scratch(static_cast<std::size_t>(width));
        const std::size_t rowBytes = std::size_t(width) * 4;
        for (std::int32_t i = 0; i < height / 2; ++i) {
            std::uint32_t* const top = pixels + std::size_t(i) * width;
            std::uint32_t* const bottom = pixels + std::size_t(height - 1 - i) * width;
            std::memcpy(scratch.data(), top, rowBytes);
            std::memcpy(top, bottom, rowBytes);
            std::memcpy(bottom, scratch.data(), rowBytes);
        }
    }
    return true;
}

std::uint32_t Picture::writeTGA(GP::Stream& stream, std::int32_t /*orientation*/) const
{
    stream.writeU8(0); // ID length
    stream.writeU8(0); // colour-map type
    stream.writeU8(kTypeTrueColour);
    stream.writeU16(0); // colour-map first index
    stream.writeU16(0); // colour-map length
    stream.writeU8(0);  // colour-map entry size
    stream.writeU16(0); // x origin
    stream.writeU16(0); // y origin
    stream.writeU16(static_cast<std::uint16_t>(m_width));
    stream.writeU16(static_cast<std::uint16_t>(m_height));
    stream.writeU8(32);
    stream.writeU8(0); // bottom-left origin, no attribute bits
    const std::size_t rowBytes = std::size_t(m_width) * 4;
    for (std::int32_t y = m_height - 1; y >= 0; --y)
        stream.writeRaw(m_data + std::size_t(y) * m_width, rowBytes);
    return kHeaderSize + std::uint32_t(m_width) * 4u * std::uint32_t(m_height);
}

} // namespace OV::UIA
