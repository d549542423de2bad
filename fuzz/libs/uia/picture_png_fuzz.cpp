// PNG data from outside (resources, instrument folders, caches): readPNG must fail cleanly on
// anything libpng rejects and never write outside the picture.

#include "PictureFuzzSupport.h"

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    struct Seed {
        const char* name;
        int type;
        bool trns;
        bool interlaced;
    };
    for (const Seed& s : {Seed{"grey", PNG_COLOR_TYPE_GRAY, false, false}, Seed{"grey-trns", PNG_COLOR_TYPE_GRAY, true, false},
                          Seed{"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, false, false}, Seed{"rgb", PNG_COLOR_TYPE_RGB, false, true},
                          Seed{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, false, false},
                          Seed{"palette-trns", PNG_COLOR_TYPE_PALETTE, true, false}})
        out.emplace_back(s.name, fuzz::withOptions(2, fuzz::seedPNG(7, 5, s.type, s.trns, s.interlaced)));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (fuzz::pngTooLarge(data, size))
        return 0;
    return fuzz::readPicture(data, size, &OV::UIA::Picture::readPNG);
}
