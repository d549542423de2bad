// "TTFd" font data from any bytes: opened as a face at a pixel size, its glyphs rendered, cached,
// measured and blended into a small picture through a TrueType font, then released. Byte 0 gives
// the pixel size (1 to 64) and the hinting and kerning switch; the rest is the font file.

#include "FuzzSupport.h"

#include <fstream>
#include <iterator>

#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "qgl/TrueTypeFontData.h"
#include "uia/AppModule.h"
#include "uia/Picture.h"
#include "uia/ResourceContainer.h"

namespace {

class FuzzModule : public OV::UIA::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    // Whole font files of the system: DejaVu Sans, and two small ones that fit the fuzzing length.
    for (const auto& [name, path] : {std::pair{"dejavu", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                                     std::pair{"symbols", "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"},
                                     std::pair{"dingbats", "/usr/share/fonts/opentype/urw-base35/D050000L.otf"}}) {
        std::ifstream in(path, std::ios::binary);
        fuzz::Bytes font{12};
        font.insert(font.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (font.size() > 1)
            out.emplace_back(name, font);
    }
    out.emplace_back("empty", fuzz::Bytes{7});
    out.emplace_back("truncated", fuzz::Bytes{7, 0, 1, 0, 0, 0, 4, 0, 0x80});
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzModule module;
    if (size < 1 || size > (4u << 20))
        return 0;
    OV::UIA::ResourceFacade::clearResourceMap();
    OV::UIA::ResourceFacade::g_theResourceMap.addResource(OV::UIA::resourceTypeCode("TTFd"), 1, data + 1, size - 1);
    OV::QGL::Lib::s_fontHintingAndKerningEnabled = (data[0] & 0x80) != 0;

    OV::QGL::PictureManager pictures;
    pictures.init(0);
    {
        OV::QGL::FontManager fonts(&pictures);
        fonts.init(0);
        OV::QGL::Font font;
        font.setMode(OV::QGL::Font::eModeTrueType);
        font.setFontHeight(1 + (data[0] & 0x3F));
        font.setLetterSpacing(static_cast<OV::QGL::Font::eLetterSpacing>((data[0] >> 6) & 1 ? 3 : 0));
        if (font.init(&pictures, &fonts)) {
            OV::UIA::Picture picture;
            picture.setSize(48, 24, true);
            picture.clear(0x80FFFFFFu);
            picture.setUseLegacyAlphaCompositing((data[0] & 0x40) != 0);
            const char* text = "Ag\t\xC3\xA9\xCE\xB1\xE2\x88\x91\xE2\x9C\x88\xF0\x9F\x8E\xB9?\xEF\xBF\xBD";
            font.getStringWidth(text, -1);
            font.getCharPos(text, 9, false);
            font.draw(picture, -3, -2, 60, 30, text);
            font.drawSelected(picture, 20, 5, 10, 10, "W");
        }
    }
    pictures.deInit();
    OV::UIA::ResourceFacade::clearResourceMap();
    return 0;
}
