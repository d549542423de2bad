// A full redraw of a window-sized form (1280 x 800) tiled with 200 opaque picture controls (labels
// showing a picture frame, 20 x 10 tiles of 64 x 80), beside cairo painting the same pictures into
// the same rectangles with CAIRO_OPERATOR_SOURCE on an ARGB32 image surface. The form's run is what
// a window does per frame after the whole form was invalidated: collect the invalid region, draw
// background and controls into the off-screen picture, reset. Target: at most 1.5 x cairo's time.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "gp/Region.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Form.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"
#include "uia/Picture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kColumns = 20;
constexpr int kRows = 10;
constexpr int kTileWidth = kWidth / kColumns;
constexpr int kTileHeight = kHeight / kRows;
constexpr int kPictures = 8; // distinct pictures, shared by the tiles as a skin shares its bitmaps

// Opaque pixels that differ from picture to picture and from pixel to pixel.
std::uint32_t texel(int picture, int x, int y)
{
    const auto v = std::uint32_t(picture * 2654435761u + std::uint32_t(x) * 40503u + std::uint32_t(y) * 9973u);
    return 0xFF000000u | (v >> 8 & 0x00FFFFFFu);
}

struct Tile {
    int x, y, picture;
};

std::vector<Tile> tiles()
{
    std::vector<Tile> out;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            out.push_back({c * kTileWidth, r * kTileHeight, (r * kColumns + c) % kPictures});
    return out;
}

void BM_FormFullRedraw(benchmark::State& state)
{
    OV::GP::Region::init();
    {
        OV::QGL::ResourceManager resources;
        resources.init(0, 0);
        OV::QGL::PictureManager* pictures = resources.getPictureManager();
        for (int p = 0; p < kPictures; ++p) {
            auto* picture = new OV::UIA::Picture;
            picture->setSize(kTileWidth, kTileHeight, true);
            for (int y = 0; y < kTileHeight; ++y)
                for (int x = 0; x < kTileWidth; ++x)
                    picture->getData()[y * kTileWidth + x] = texel(p, x, y);
            OV::QGL::DETAIL::PictureEntry* entry = nullptr;
            pictures->addResource(std::uint32_t(p + 1), &entry);
            entry->setAlphaChannel(false);
            entry->setResource(picture);
        }
        auto form = std::make_unique<OV::QGL::Form>();
        form->setResourceManager(&resources);
        form->resize({kWidth, kHeight});
        form->init();
        for (const Tile& t : tiles()) {
            auto* label = new OV::QGL::LabelControl;
            label->setPosition({t.x, t.y, t.x + kTileWidth, t.y + kTileHeight});
            label->setDrawMode(OV::QGL::eDrawPicture);
            form->addControl(label);
            label->setPictureID(std::uint32_t(t.picture + 1));
        }
        OV::UIA::Picture target;
        target.setSize(kWidth, kHeight, true);
        target.clear(0xFF000000);
        OV::GP::Region region;
        for (auto _ : state) {
            form->invalidate(0);
            form->getInvalidRegion(region, 0xFFFF);
            form->onDraw(target, region);
            form->resetInvalidRegion();
            benchmark::DoNotOptimize(target.getData());
            benchmark::ClobberMemory();
        }
        // Every pixel comes from a control's picture: nothing of the background shows.
        bool exact = true;
        for (const Tile& t : tiles())
            exact = exact && target.getData()[(t.y + 7) * kWidth + t.x + 5] == texel(t.picture, 5, 7);
        if (!exact)
            state.SkipWithError("the redraw did not show the pictures");
        state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
        form.reset();
        resources.deInit();
    }
    OV::GP::Region::deInit();
}

void BM_CairoPaintPictures(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    std::vector<cairo_surface_t*> sources;
    for (int p = 0; p < kPictures; ++p) {
        cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTileWidth, kTileHeight);
        cairo_surface_flush(source);
        auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(source));
        const int stride = cairo_image_surface_get_stride(source) / 4;
        for (int y = 0; y < kTileHeight; ++y)
            for (int x = 0; x < kTileWidth; ++x)
                data[y * stride + x] = texel(p, x, y); // opaque: premultiplied equals straight
        cairo_surface_mark_dirty(source);
        sources.push_back(source);
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const std::vector<Tile> all = tiles();
    for (auto _ : state) {
        for (const Tile& t : all) {
            cairo_set_source_surface(cr, sources[std::size_t(t.picture)], t.x, t.y);
            cairo_rectangle(cr, t.x, t.y, kTileWidth, kTileHeight);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
    cairo_destroy(cr);
    for (cairo_surface_t* s : sources)
        cairo_surface_destroy(s);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_FormFullRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoPaintPictures)->Unit(benchmark::kMicrosecond);

} // namespace
