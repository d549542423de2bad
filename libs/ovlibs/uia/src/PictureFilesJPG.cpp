// JPEG pictures through libjpeg, one scanline at a time into the picture's rows. RGB and CMYK files
// with an embedded ICC profile are converted to sRGB by Little CMS; everything else only changes
// pixel format, which libjpeg does itself for RGB output and Little CMS's null transform otherwise.
#include "uia/Picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::UIA {

// libjpeg's standard error manager whose error exit returns to the reader's setjmp context.
struct JPGErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;

    [[noreturn]] static void errorExitHandler(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<JPGErrorManager*>(info->err)->jump, 1);
    }
};

// Feeds libjpeg from the stream's storage through a buffer of Size bytes. A storage that has
// nothing more to give reports that no data is available, so a truncated file fails the read.
// With 512 bytes libjpeg-turbo's Huffman decoder stays on its careful path (the fast one wants 512
// bytes per block of an MCU buffered); a read still takes within 10 % of a decode from memory.
template <std::size_t Size>
struct JPGSourceManager {
    jpeg_source_mgr pub;
    GP::Stream* stream = nullptr;
    JOCTET buffer[Size];

    explicit JPGSourceManager(GP::Stream& s) : stream(&s)
    {
        pub.next_input_byte = nullptr;
        pub.bytes_in_buffer = 0;
        pub.init_source = &initSource;
        pub.fill_input_buffer = &fillInputBuffer;
        pub.skip_input_data = &skipInputData;
        pub.resync_to_restart = &jpeg_resync_to_restart;
        pub.term_source = &jpg_term_source;
    }

    static JPGSourceManager* of(j_decompress_ptr info) { return reinterpret_cast<JPGSourceManager*>(info->src); }

    static void initSource(j_decompress_ptr info)
    {
        of(info)->pub.next_input_byte = nullptr;
        of(info)->pub.bytes_in_buffer = 0;
    }

    static boolean fillInputBuffer(j_decompress_ptr info)
    {
        JPGSourceManager* const self = of(info);
        GP::IStorage* const storage = self->stream->getStorage();
        const std::size_t got = storage != nullptr ? storage->read(self->buffer, Size) : 0;
        if (got == 0)
            return FALSE;
        self->pub.next_input_byte = self->buffer;
        self->pub.bytes_in_buffer = got;
        return TRUE;
    }

    static void skipInputData(j_decompress_ptr info, long count)
    {
        if (count <= 0)
            return;
        JPGSourceManager* const self = of(info);
        const auto n = static_cast<std::size_t>(count);
        if (n <= self->pub.bytes_in_buffer) {
            self->pub.next_input_byte += n;
            self->pub.bytes_in_buffer -= n;
            return;
        }
        const std::size_t rest = n - self->pub.bytes_in_buffer;
        self->pub.next_input_byte += self->pub.bytes_in_buffer;
        self->pub.bytes_in_buffer = 0;
        if (GP::IStorage* const storage = self->stream->getStorage())
            storage->seek64(static_cast<std::int64_t>(rest), GP::IStorage::eSeekCurrent);
    }

    static void jpg_term_source(j_decompress_ptr /*info*/) {}
};

namespace {

constexpr int kICCMarker = JPEG_APP0 + 2;
constexpr std::size_t kICCHeaderSize = 14;
constexpr char kICCSignature[12] = "ICC_PROFILE"; // with its zero byte

// The profile carried in the APP2 markers, chunks joined in sequence order; empty when there is
// none or the chunks do not form one consistent sequence.
std::vector<std::uint8_t> embeddedProfile(const jpeg_decompress_struct& info)
{
    std::vector<const jpeg_marker_struct*> chunks;
    unsigned count = 0;
    for (const jpeg_marker_struct* m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker != kICCMarker || m->data_length < kICCHeaderSize ||
            std::memcmp(m->data, kICCSignature, sizeof kICCSignature) != 0)
            continue;
        const unsigned sequence = m->data[12];
        const unsigned chunkCount = m->data[13];
        if (chunks.empty()) {
            count = chunkCount;
            if (count == 0)
                return {};
            chunks.assign(count, nullptr);
        } else if (chunkCount != count) {
            return {};
        }
        if (sequence < 1 || sequence > count || chunks[sequence - 1] != nullptr)
            return {};
        chunks[sequence - 1] = m;
    }
    std::vector<std::uint8_t> profile;
    for (const jpeg_marker_struct* m : chunks) {
        if (m == nullptr)
            return {};
        profile.insert(profile.end(), m->data + kICCHeaderSize, m->data + m->data_length);
    }
    return profile;
}

cmsColorSpaceSignature colourSpaceOf(cmsUInt32Number format)
{
    switch (T_COLORSPACE(format)) {
    case PT_GRAY:
        return cmsSigGrayData;
    case PT_RGB:
        return cmsSigRgbData;
    default:
        return cmsSigCmykData;
    }
}

// Everything the decoder owns after its setjmp, released by the caller on every path. Kept out
// of the function that calls setjmp, so the values stay defined when libjpeg jumps back.
struct JPGDecode {
    jpeg_decompress_struct info;
    JPGErrorManager error;
    bool created = false;
    cmsHPROFILE embedded = nullptr;
    cmsHPROFILE sRGB = nullptr;
    cmsHTRANSFORM transform = nullptr;
    std::vector<std::uint8_t>* profile = nullptr;
};

bool decodeJPG(JPGDecode& d, JPGSourceManager<512>& source, Picture& picture)
{
    d.info.err = jpeg_std_error(&d.error.pub);
    d.error.pub.error_exit = &JPGErrorManager::errorExitHandler;
    if (setjmp(d.error.jump))
        return false;

    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.src = &source.pub;
    jpeg_save_markers(&d.info, kICCMarker, 0xFFFF);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;

    cmsUInt32Number space = 0;
    bool profileHandling = false;
    cmsUInt32Number flavour = 0;
    switch (d.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.info.out_color_space = JCS_GRAYSCALE;
        space = PT_GRAY;
        break;
    case JCS_RGB:
        d.info.out_color_space = JCS_RGB;
        space = PT_RGB;
        profileHandling = true;
        break;
    case JCS_YCbCr:
        d.info.out_color_space = JCS_RGB;
        space = PT_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.info.out_color_space = JCS_CMYK;
        space = PT_CMYK;
        flavour = d.info.saw_Adobe_marker ? 1 : 0;
        profileHandling = true;
        break;
    default:
        return false;
    }
    const cmsUInt32Number inputFormat = COLORSPACE_SH(space) | CHANNELS_SH(d.info.num_components) | BYTES_SH(1) |
                                        FLAVOR_SH(flavour);

    if (profileHandling)
        *d.profile = embeddedProfile(d.info);
#ifdef JCS_ALPHA_EXTENSIONS
    // The null transform from RGB only reorders bytes. libjpeg-turbo writes the same BGRA bytes,
    // alpha 255 included, straight into the picture's rows, in a third of the time the transform
    // and the line buffer take (bench/picture_file_bench).
    const bool direct = d.profile->empty() && space == PT_RGB;
#else
    const bool direct = false;
#endif
    if (direct) {
#ifdef JCS_ALPHA_EXTENSIONS
        d.info.out_color_space = JCS_EXT_BGRA;
#endif
    } else if (!d.profile->empty()) {
        d.embedded = cmsOpenProfileFromMem(d.profile->data(), static_cast<cmsUInt32Number>(d.profile->size()));
        if (d.embedded == nullptr || cmsGetColorSpace(d.embedded) != colourSpaceOf(inputFormat))
            return false;
        d.sRGB = cmsCreate_sRGBProfile();
        if (d.sRGB == nullptr)
            return false;
        d.transform = cmsCreateTransform(d.embedded, inputFormat, d.sRGB, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    } else {
        d.transform = cmsCreateTransform(nullptr, inputFormat, nullptr, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NULLTRANSFORM);
    }
    if (!direct && d.transform == nullptr)
        return false;

    // Checked in 64 bits before decoding starts: a progressive file is read whole by the start.
    if (!Picture::pixelBytesFit(d.info.image_width, d.info.image_height))
        return false;
    if (!jpeg_start_decompress(&d.info))
        return false;
    const JDIMENSION width = d.info.output_width;
    const JDIMENSION height = d.info.output_height;
    if (!Picture::pixelBytesFit(width, height) || !picture.setSize(std::int32_t(width), std::int32_t(height), true))
        return false;
    if (direct) {
        if (d.info.output_components != 4)
            return false;
        for (JDIMENSION y = 0; y < height; ++y) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(picture.getData() + std::size_t(y) * width);
            if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
                return false;
        }
        jpeg_finish_decompress(&d.info);
        return true;
    }
    // From libjpeg's image pool: released with the decoder, whichever way the read ends.
    JSAMPARRAY line = (*d.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.info), JPOOL_IMAGE,
                                                  width * JDIMENSION(d.info.output_components), 1);
    // The transform leaves the extra byte alone: alpha reads 255.
    std::memset(picture.getData(), 0xFF, std::size_t(width) * height * 4);
    for (JDIMENSION y = 0; y < height; ++y) {
        if (jpeg_read_scanlines(&d.info, line, 1) != 1)
            return false;
        cmsDoTransform(d.transform, line[0], picture.getData() + std::size_t(y) * width, width);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace

bool Picture::readJPG(GP::Stream& stream, std::int32_t /*orientation*/, bool detectAlpha)
{
    std::vector<std::uint8_t> profile;
    JPGDecode d;
    d.profile = &profile;
    JPGSourceManager<512> source(stream);
    const bool ok = decodeJPG(d, source, *this);
    if (d.created)
        jpeg_destroy_decompress(&d.info);
    if (d.transform != nullptr)
        cmsDeleteTransform(d.transform);
    if (d.sRGB != nullptr)
        cmsCloseProfile(d.sRGB);
    if (d.embedded != nullptr)
        cmsCloseProfile(d.embedded);
    if (!ok)
        return false;
    if (detectAlpha)
        setAlphaChannel(false);
    return true;
}

} // namespace OV::UIA
