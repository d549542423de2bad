// JPEG data from outside: readJPG, its source manager and the assembly of embedded ICC profiles
// must fail cleanly on damaged files and never write outside the picture.

#include "PictureFuzzSupport.h"

#include <lcms2.h>

namespace {

fuzz::Bytes sRGBProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    fuzz::Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("ycbcr", fuzz::withOptions(2, fuzz::seedJPEG(9, 7, JCS_RGB, JCS_YCbCr, false)));
    out.emplace_back("ycbcr-progressive", fuzz::withOptions(0, fuzz::seedJPEG(9, 7, JCS_RGB, JCS_YCbCr, true)));
    out.emplace_back("grey", fuzz::withOptions(0, fuzz::seedJPEG(5, 5, JCS_GRAYSCALE, JCS_GRAYSCALE, false)));
    out.emplace_back("rgb-icc", fuzz::withOptions(2, fuzz::seedJPEG(6, 4, JCS_RGB, JCS_RGB, false, sRGBProfile())));
    out.emplace_back("cmyk", fuzz::withOptions(0, fuzz::seedJPEG(4, 4, JCS_CMYK, JCS_CMYK, false)));
    out.emplace_back("ycck", fuzz::withOptions(0, fuzz::seedJPEG(4, 4, JCS_CMYK, JCS_YCCK, false)));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (fuzz::jpegTooLarge(data, size))
        return 0;
    return fuzz::readPicture(data, size, &OV::UIA::Picture::readJPG);
}
