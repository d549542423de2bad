// TGA data from outside, and format detection over any data: readTGA decodes in place in the
// picture's buffer and its run-length packets must never write past the last pixel; readDetect
// tries PNG and JPEG first and must come back to the same position for TGA.

#include "PictureFuzzSupport.h"

namespace {

fuzz::Bytes tgaHeader(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t depth, std::uint8_t descriptor)
{
    return {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height),
            std::uint8_t(height >> 8), depth, descriptor};
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (std::uint8_t depth : {std::uint8_t(16), std::uint8_t(24), std::uint8_t(32)}) {
        fuzz::Bytes raw = tgaHeader(2, 3, 2, depth, 0);
        for (int i = 0; i < 3 * 2 * depth / 8; ++i)
            raw.push_back(std::uint8_t(i * 29));
        out.emplace_back("raw" + std::to_string(depth), fuzz::withOptions(2, raw));
    }
    fuzz::Bytes rle = tgaHeader(10, 4, 2, 32, 0x20);
    for (std::uint8_t b : {0x83, 0x10, 0x20, 0x30, 0x80, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x82, 0, 0, 0, 0})
        rle.push_back(b);
    out.emplace_back("rle32", fuzz::withOptions(6, rle));
    OV::UIA::Picture picture;
    picture.setSize(3, 3);
    picture.clear(0x80FF8040);
    OV::GP::MemoryStream written;
    written.init(OV::GP::IStorage::eAccessReadWrite, 0, 256);
    const std::uint32_t n = picture.writeTGA(written, 0);
    const auto* bytes = written.getMemoryStorage().getData();
    out.emplace_back("written", fuzz::withOptions(3, fuzz::Bytes(bytes, bytes + n)));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

// Byte 0, bit 2: readDetect instead of readTGA.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || fuzz::tgaTooLarge(data, size))
        return 0;
    if ((data[0] & 4) && (fuzz::pngTooLarge(data, size) || fuzz::jpegTooLarge(data, size)))
        return 0;
    return fuzz::readPicture(data, size, (data[0] & 4) ? &OV::UIA::Picture::readDetect : &OV::UIA::Picture::readTGA);
}
