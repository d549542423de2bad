// 10,000 glyphs of DejaVu Sans at 12 pixels (100 lines of 100 characters) drawn with the toolkit's
// TrueType font from a warm glyph cache, beside cairo_show_glyphs of the same glyphs at the same
// positions over the same FreeType face on an ARGB32 image surface of the same size. The toolkit
// rows run its whole text path (UTF-8 walk, advances, cache look-ups, blend) in its legacy mode,
// the one its pictures use, and in the standard mode. cairo renders without hinting, as the
// toolkit does with hinting and kerning switched off.
#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/PictureManager.h"
#include "qgl/TrueTypeFont.h"
#include "qgl/TrueTypeFontData.h"
#include "uia/AppModule.h"
#include "uia/Picture.h"
#include "uia/ResourceContainer.h"

namespace {

constexpr int kLines = 100;
constexpr int kColumns = 100;
constexpr int kWidth = 1280;
constexpr int kLineHeight = 15;
constexpr int kHeight = kLines * kLineHeight + 8;
constexpr std::uint32_t kColour = 0xFF102040u;

class BenchModule : public OV::UIA::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

std::vector<std::string> textLines()
{
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;-()";
    std::mt19937 random(1234);
    std::vector<std::string> lines(kLines);
    for (std::string& line : lines)
        for (int i = 0; i < kColumns; ++i)
            line.push_back(alphabet[random() % alphabet.size()]);
    return lines;
}

// DejaVu Sans as the "TTFd" resource of a font manager, and a 12-pixel TrueType font over it.
struct ToolkitFont {
    ToolkitFont() : fonts(&pictures)
    {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        OV::UIA::ResourceFacade::clearResourceMap();
        OV::UIA::ResourceFacade::g_theResourceMap.addResource(OV::UIA::resourceTypeCode("TTFd"), 1, file.data(),
                                                              file.size());
        pictures.init(0);
        fonts.init(0);
        font.setMode(OV::QGL::Font::eModeTrueType);
        font.setFontResourceID(1, 0);
        font.setFontHeight(12);
        font.setTextColour(kColour);
        ok = !file.empty() && font.init(&pictures, &fonts);
    }
    ~ToolkitFont()
    {
        font.resetResources();
        fonts.deInit();
        pictures.deInit();
        OV::UIA::ResourceFacade::clearResourceMap();
    }
    FT_Face face() const
    {
        auto* glyphs = static_cast<OV::QGL::DETAIL::TrueTypeFont*>(font.getStandardGlyphFont());
        return glyphs->getSizedFontData()->getFace();
    }

    BenchModule module;
    std::vector<std::uint8_t> file;
    OV::QGL::PictureManager pictures;
    OV::QGL::FontManager fonts;
    OV::QGL::Font font;
    bool ok = false;
};

void drawLines(OV::QGL::Font& font, OV::UIA::Picture& picture, const std::vector<std::string>& lines)
{
    for (int i = 0; i < kLines; ++i)
        font.draw(picture, 4, i * kLineHeight, kWidth - 8, kLineHeight, lines[i].c_str());
}

void BM_ToolkitGlyphs(benchmark::State& state)
{
    ToolkitFont toolkit;
    if (!toolkit.ok) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    const std::vector<std::string> lines = textLines();
    OV::UIA::Picture picture;
    picture.setSize(kWidth, kHeight, true);
    picture.clear(0xFFFFFFFFu);
    picture.setUseLegacyAlphaCompositing(state.range(0) != 0);
    drawLines(toolkit.font, picture, lines); // warms the glyph cache
    for (auto _ : state) {
        drawLines(toolkit.font, picture, lines);
        benchmark::DoNotOptimize(picture.getData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kColumns);
}

void BM_CairoShowGlyphs(benchmark::State& state)
{
    ToolkitFont toolkit;
    if (!toolkit.ok) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    const std::vector<std::string> lines = textLines();
    // The toolkit's own pen positions and baseline for every glyph.
    std::vector<std::vector<cairo_glyph_t>> glyphs(kLines);
    FT_Face face = toolkit.face();
    auto* layout = toolkit.font.getStandardGlyphFont();
    for (int i = 0; i < kLines; ++i) {
        int pen = 4;
        for (char ch : lines[i]) {
            glyphs[i].push_back({FT_Get_Char_Index(face, FT_ULong(ch)), double(pen), double(i * kLineHeight + 12)});
            pen += layout->getCharWidthFor(char32_t(ch));
        }
    }
    std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    cairo_set_font_face(cr, cairoFace);
    cairo_set_font_size(cr, 12.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_set_source_rgb(cr, 0x10 / 255.0, 0x20 / 255.0, 0x40 / 255.0);
    auto show = [&] {
        for (int i = 0; i < kLines; ++i)
            cairo_show_glyphs(cr, glyphs[i].data(), int(glyphs[i].size()));
        cairo_surface_flush(surface);
    };
    show(); // warms cairo's glyph cache
    for (auto _ : state) {
        show();
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kColumns);
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(cairoFace);
}

} // namespace

BENCHMARK(BM_ToolkitGlyphs)->ArgName("legacy")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoShowGlyphs)->Unit(benchmark::kMicrosecond);
