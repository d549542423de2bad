// Picture file reads beside bare library decodes of the same files: readPNG against libpng's
// png_read_image with the same BGRA transforms, readJPG against libjpeg's jpeg_read_scanlines into
// a buffer. The files (1280 x 800, a noisy gradient like a photograph's) are encoded once with the
// libraries themselves. Target: each reader at most 1.1x its bare decode.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "gp/MemoryStream.h"
#include "uia/Picture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The encoders and the plain decoders share these two sizes: the plain decoders size their buffers
// from them and not from the decoded header, so a file of other dimensions would not fit.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// One colour byte of the test image, computed from position and channel alone, so repeated runs
// encode the same pixels. Channel 0 rises with x, channel 1 with y, and channel 2 along the
// diagonal, wrapping to 0 where x + y reaches 768.
std::uint8_t sample(int x, int y, int c)
{
    const std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(c) * 83492791u;
    const int base = c == 0 ? x * 255 / kWidth : c == 1 ? y * 255 / kHeight : ((x + y) / 3) & 255;
    // The top four bits of the hash give 0 to 15, so the noise is -8 to 7. At x = 1279 channel 0
    // has base 254 and could reach 261, hence the clamp below.
    const int v = base + int(h >> 28) - 8;
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// libpng hands over the encoded file piece by piece; appending keeps the pieces in order in the
// vector registered by encodePNG.
void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes encodePNG(bool alpha)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, &pngWrite, nullptr);
    const int channels = alpha ? 4 : 3;
    png_set_IHDR(png, info, kWidth, kHeight, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(std::size_t(kWidth) * channels);
    for (int y = 0; y < kHeight; ++y) {
        // Alpha runs from 128 to 255 and repeats every 128 pixels, so no pixel is fully
        // transparent; x = 130 gets 128 + 2 = 130.
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c)
                row[std::size_t(x) * channels + c] = c == 3 ? std::uint8_t(128 + (x & 127)) : sample(x, y, c);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes encodeJPEG()
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // A null buffer with size 0 makes libjpeg allocate the output itself and enlarge it as needed;
    // the caller then has to free it.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are derived from the input colour space, so that has to be set before this
    // call, and the quality after it, or the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t(kWidth) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(x) * 3 + c] = sample(x, int(info.next_scanline), c);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    // Finishing flushes the last bytes and stores the final pointer and length in mem and size, so
    // the copy can only be taken afterwards.
    jpeg_finish_compress(&info);
    Bytes out(mem, mem + size);
    std::free(mem);
    jpeg_destroy_compress(&info);
    return out;
}

// The first call encodes both variants, whichever is asked for. The benchmarks fetch their file
// before their loops start, which keeps the encoding out of the timings.
const Bytes& pngFile(bool alpha)
{
    static const Bytes rgb = encodePNG(false);
    static const Bytes rgba = encodePNG(true);
    return alpha ? rgba : rgb;
}

const Bytes& jpegFile()
{
    static const Bytes file = encodeJPEG();
    return file;
}

// Times one reader, passed as a member pointer so that PNG and JPEG share the loop. The picture
// outlives the iterations, while the stream is made anew over the same bytes, so each read starts
// at the beginning of the file.
void readPicture(benchmark::State& state, const Bytes& file, bool (OV::UIA::Picture::*reader)(OV::GP::Stream&, std::int32_t, bool))
{
    OV::UIA::Picture picture;
    for (auto _ : state) {
        OV::GP::MemoryStream stream;
        stream.init(OV::GP::IStorage::eAccessRead, const_cast<std::uint8_t*>(file.data()), file.size());
        if (!(picture.*reader)(stream, 0, true)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(picture.getData());
    }
    // Items are pixels, 1,024,000 per iteration, as in the plain decodes, so the rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_ReadPNG(benchmark::State& state)
{
    readPicture(state, pngFile(state.range(0) != 0), &OV::UIA::Picture::readPNG);
}
BENCHMARK(BM_ReadPNG)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct MemorySource {
    const Bytes* file;
    std::size_t pos;
};

// Copies the next bytes and advances pos. Since pos never passes the file size, the subtraction
// cannot wrap: with 10 bytes left, a request for 20 goes to png_error, which jumps to the setjmp
// in BM_LibpngPlain and does not return here.
void pngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->file->size() - source->pos)
        png_error(png, "read error");
    std::memcpy(data, source->file->data() + source->pos, length);
    source->pos += length;
}

// libpng alone: the same transformations into one buffer of rows.
void BM_LibpngPlain(benchmark::State& state)
{
    const Bytes& file = pngFile(state.range(0) != 0);
    std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y)
        rows[std::size_t(y)] = reinterpret_cast<png_bytep>(pixels.data() + std::size_t(y) * kWidth);
    for (auto _ : state) {
        MemorySource source{&file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // Errors in the libpng calls below land here with a non-zero result. The jump buffer
        // belongs to the png struct, so it is set again for each new one.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("libpng failed");
            break;
        }
        png_set_read_fn(png, &source, &pngRead);
        png_read_info(png, info);
        // The row pointers assume four bytes per pixel, 5120 per row. An RGB file delivers three,
        // so a 0xFF byte is added after them; an RGBA file already has its fourth.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB)
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        // Applies the transformations requested above to the row layout, so it has to come after
        // them and before the pixels are read.
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_LibpngPlain)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadJPG(benchmark::State& state)
{
    readPicture(state, jpegFile(), &OV::UIA::Picture::readJPG);
}
BENCHMARK(BM_ReadJPG)->Unit(benchmark::kMillisecond);

// libjpeg alone: RGB scanlines into one buffer.
void BM_LibjpegPlain(benchmark::State& state)
{
    const Bytes& file = jpegFile();
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        // Reading the header picks a default output colour space, so the choice is made after it
        // and before decompression starts.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            // jpeg_read_scanlines advances output_scanline, which both selects the destination and
            // ends the loop: row 2 starts at byte 2 * 1280 * 3 = 7680.
            JSAMPROW row = pixels.data() + std::size_t(info.output_scanline) * kWidth * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_LibjpegPlain)->Unit(benchmark::kMillisecond);

} // namespace
