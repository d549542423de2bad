#pragma once
// Shared by the picture-file harnesses: an exact-size read-only stream over the input, the
// reader's options taken from the input's first byte, and small seed pictures encoded with the
// libraries themselves.

#include "FuzzSupport.h"

#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "gp/MemoryStream.h"
#include "uia/Picture.h"

namespace fuzz {

// Pictures above this many pixels are skipped before reading: the readers would accept them (up
// to Picture::kMaxPixelBytes) but decoding them takes far longer than a fuzzing run allows.
constexpr std::uint64_t kMaxFuzzPixels = 1u << 20;

// Width and height from the IHDR chunk, where a PNG keeps them.
inline bool pngTooLarge(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + 24)
        return false;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    return std::uint64_t(be32(1 + 16)) * be32(1 + 20) > kMaxFuzzPixels;
}

// Any frame header (SOF0..SOF15 but DHT, JPG and DAC) that claims a large picture.
inline bool jpegTooLarge(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 1; i + 8 < size; ++i) {
        const std::uint8_t m = data[i + 1];
        if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC)
            continue;
        const std::uint64_t height = std::uint64_t(data[i + 5]) << 8 | data[i + 6];
        const std::uint64_t width = std::uint64_t(data[i + 7]) << 8 | data[i + 8];
        if (width * height > kMaxFuzzPixels)
            return true;
    }
    return false;
}

// Width and height of a TGA header.
inline bool tgaTooLarge(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + 16)
        return false;
    // Either byte order, as bit 0 chooses.
    const bool big = (data[0] & 1) != 0;
    auto u16 = [&](std::size_t at) {
        return big ? std::uint32_t(data[at]) << 8 | data[at + 1] : std::uint32_t(data[at + 1]) << 8 | data[at];
    };
    return std::uint64_t(u16(1 + 12)) * u16(1 + 14) > kMaxFuzzPixels;
}

using PictureReader = bool (OV::UIA::Picture::*)(OV::GP::Stream&, std::int32_t, bool);

// Byte 0: bit 0 big-endian stream, bit 1 detect alpha; the rest is the file. The picture must hold
// what its size says and the flag must be consistent after a successful read.
inline int readPicture(const std::uint8_t* data, std::size_t size, PictureReader reader)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    std::vector<std::uint8_t> file(data + 1, data + size); // exact size: the sanitizer sees overreads
    OV::GP::MemoryStream stream;
    stream.init(OV::GP::IStorage::eAccessRead, file.data(), file.size());
    stream.setByteOrder((data[0] & 1) ? OV::GP::Endian::eBigEndian : OV::GP::Endian::eLittleEndian);
    OV::UIA::Picture picture;
    if ((picture.*reader)(stream, 0, (data[0] & 2) != 0)) {
        const std::uint64_t count = std::uint64_t(picture.getWidth()) * std::uint64_t(picture.getHeight());
        std::uint32_t sum = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            sum += picture.getData()[i];
        if (picture.getWidth() < 0 || picture.getHeight() < 0)
            __builtin_trap();
        (void)sum;
    }
    return 0;
}

inline Bytes withOptions(std::uint8_t options, const Bytes& file)
{
    Bytes out{options};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

inline void pngAppend(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A width x height PNG of the colour type, 8 bits, with a tRNS chunk when asked.
inline Bytes seedPNG(int width, int height, int colourType, bool trns, bool interlaced = false)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, &pngAppend, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    int channels = 3;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, palette, 4);
        channels = 1;
    } else if (colourType == PNG_COLOR_TYPE_GRAY) {
        channels = 1;
    } else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        channels = 2;
    } else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
        channels = 4;
    }
    if (trns) {
        png_byte alpha[2] = {0, 128};
        png_color_16 colour{};
        png_set_tRNS(png, info, alpha, colourType == PNG_COLOR_TYPE_PALETTE ? 2 : 0, &colour);
    }
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(width) * std::size_t(channels));
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = png_byte(colourType == PNG_COLOR_TYPE_PALETTE ? (i + y) & 3 : i * 37 + y * 11);
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A width x height JPEG in the colour space (input RGB, grey or CMYK), with an optional APP2 ICC
// marker holding `profile`.
inline Bytes seedJPEG(int width, int height, J_COLOR_SPACE input, J_COLOR_SPACE stored, bool progressive,
                      const Bytes& iccChunk = {})
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &mem, &length);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = input == JCS_GRAYSCALE ? 1 : input == JCS_CMYK ? 4 : 3;
    info.in_color_space = input;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 80, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    info.restart_interval = 1;
    jpeg_start_compress(&info, TRUE);
    if (!iccChunk.empty()) {
        Bytes marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
        marker.insert(marker.end(), iccChunk.begin(), iccChunk.end());
        jpeg_write_marker(&info, JPEG_APP0 + 2, marker.data(), unsigned(marker.size()));
    }
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(info.input_components));
    while (info.next_scanline < info.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE(i * 13 + info.next_scanline * 7);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(mem, mem + length);
    std::free(mem);
    jpeg_destroy_compress(&info);
    return out;
}

} // namespace fuzz
