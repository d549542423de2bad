// PNG pictures through libpng, decoded straight into the picture's rows as BGRA. PNG pictures are
// not colour-managed.
#include "uia/Picture.h"

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include <png.h>

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::UIA {

// libpng's error callback: back to the reader's setjmp context, which then fails.
[[noreturn]] void PNGErrorHelper(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void PNGWarningHelper(png_structp /*png*/, png_const_charp /*message*/) {}

// Reads exactly the requested bytes from the stream's storage; a short read is a libpng error, so a
// truncated file fails instead of decoding stale bytes.
void PNGReadHelper(png_structp png, png_bytep data, png_size_t length)
{
    auto* const stream = static_cast<GP::Stream*>(png_get_io_ptr(png));
    GP::IStorage* const storage = stream != nullptr ? stream->getStorage() : nullptr;
    if (storage == nullptr || storage->read(data, length) != length)
        png_error(png, "read error");
}

namespace {

// libpng keeps no block of its own above a row of the widest picture it takes (a million 64-bit
// pixels) or a buffered chunk (8 MB). Some of its chunk paths size their buffer from the length a
// file claims and clear it before reading, so a file of a hundred bytes could make it touch
// gigabytes; an allocation past this fails, which libpng turns into a failed read.
constexpr png_alloc_size_t kLargestLibpngBlock = png_alloc_size_t(32) << 20;

png_voidp PNGAllocate(png_structp /*png*/, png_alloc_size_t size)
{
    return size <= kLargestLibpngBlock ? std::malloc(size) : nullptr;
}

void PNGRelease(png_structp /*png*/, png_voidp block)
{
    std::free(block);
}

// What the decoder touches after its setjmp: kept outside the function that calls setjmp, so the
// values stay defined when libpng jumps back.
struct PNGDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep>* rows = nullptr;
    int colourType = 0;
};

bool decodePNG(PNGDecode& d, Picture& picture, GP::Stream& stream)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;

    png_set_read_fn(d.png, &stream, &PNGReadHelper);
    png_read_info(d.png, d.info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0;
    if (!png_get_IHDR(d.png, d.info, &width, &height, &bitDepth, &d.colourType, nullptr, nullptr, nullptr))
        return false;

    if (png_get_valid(d.png, d.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(d.png);
    png_set_strip_16(d.png);
    switch (d.colourType) {
    case PNG_COLOR_TYPE_GRAY:
        png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
        png_set_gray_to_rgb(d.png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(d.png);
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(d.png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
        png_set_palette_to_rgb(d.png);
        png_set_bgr(d.png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_bgr(d.png);
        break;
    default:
        return false;
    }
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    // Every combination above ends in four bytes per pixel; anything else would overrun the rows.
    if (png_get_rowbytes(d.png, d.info) != png_size_t(width) * 4)
        return false;

    // Checked in 64 bits before a pixel is read.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || !Picture::pixelBytesFit(width, height) ||
        !picture.setSize(std::int32_t(width), std::int32_t(height), true))
        return false;
    d.rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*d.rows)[y] = reinterpret_cast<png_bytep>(picture.getData() + std::size_t(y) * width);
    png_read_image(d.png, d.rows->data());
    png_read_end(d.png, nullptr);
    return true;
}

} // namespace

bool Picture::readPNG(GP::Stream& stream, std::int32_t /*orientation*/, bool detectAlpha)
{
    std::vector<png_bytep> rows;
    PNGDecode d;
    d.rows = &rows;
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &PNGErrorHelper, &PNGWarningHelper, nullptr,
                                     &PNGAllocate, &PNGRelease);
    if (d.png == nullptr)
        return false;
    d.info = png_create_info_struct(d.png);
    if (d.info == nullptr) {
        png_destroy_read_struct(&d.png, nullptr, nullptr);
        return false;
    }
    const bool ok = decodePNG(d, *this, stream);
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    if (!ok)
        return false;

    bool alpha = false;
    if (detectAlpha && (d.colourType == PNG_COLOR_TYPE_PALETTE || d.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                        d.colourType == PNG_COLOR_TYPE_RGB_ALPHA)) {
        const std::uint32_t* const pixels = getData();
        const std::size_t count = std::size_t(getWidth()) * std::size_t(getHeight());
        for (std::size_t i = 0; i < count && !alpha; ++i)
            alpha = (pixels[i] >> 24) < 255;
    }
    setAlphaChannel(alpha);
    return true;
}

} // namespace OV::UIA
