// A translucent standard-mode fill of a 1280 x 800 picture (a window's off-screen picture) beside
// cairo's OVER fill of the same area and colour on an ARGB32 image surface. Rows: over an opaque
// destination (the usual case), a fill narrower than the picture (row by row), and over a
// translucent destination, uniform and varied (alpha and colour change per pixel: the full rule).
// cairo's arithmetic does not depend on the destination; its varied row shows the same fill after
// the same kind of reset (a copy of 4 MB, which leaves less of the surface in the cache).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "uia/Picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr std::uint32_t kColour = 0x80FF8040; // alpha 128

// A translucent destination whose alpha and colour change from pixel to pixel (straight alpha).
std::vector<std::uint32_t> variedPixels()
{
    std::vector<std::uint32_t> varied(std::size_t(kWidth) * kHeight);
    for (std::size_t i = 0; i < varied.size(); ++i)
        varied[i] = std::uint32_t((0x40 + (i * 37) % 0xA0) << 24 | (i * 2654435761u) >> 8);
    return varied;
}

// The same pixels premultiplied, as a cairo ARGB32 surface holds them.
std::vector<std::uint32_t> premultiplied(const std::vector<std::uint32_t>& straight)
{
    std::vector<std::uint32_t> out(straight.size());
    for (std::size_t i = 0; i < straight.size(); ++i) {
        const std::uint32_t a = straight[i] >> 24;
        const auto channel = [&](int shift) { return (((straight[i] >> shift) & 0xFF) * a + 127) / 255 << shift; };
        out[i] = a << 24 | channel(16) | channel(8) | channel(0);
    }
    return out;
}

// background 0 stands for the varied translucent destination.
void runPicture(benchmark::State& state, std::uint32_t background, int width)
{
    using OV::UIA::PICTURE_DETAIL::eBlendKernel;
    const auto kernel = eBlendKernel(state.range(0));
    if (!OV::UIA::PICTURE_DETAIL::selectBlendKernel(kernel)) {
        state.SkipWithError("kernel not supported here");
        return;
    }
    OV::UIA::Picture picture;
    if (!picture.setSize(kWidth, kHeight)) {
        state.SkipWithError("no buffer");
        return;
    }
    const std::vector<std::uint32_t> varied = variedPixels();
    const auto reset = [&] {
        if (background != 0)
            picture.clear(background);
        else
            std::copy(varied.begin(), varied.end(), picture.getData());
    };
    reset();
    for (auto _ : state) {
        picture.fillAreaUC(0, 0, width, kHeight, kColour);
        benchmark::DoNotOptimize(picture.getData());
        benchmark::ClobberMemory();
        // Keep the destination's alpha class from one iteration to the next.
        state.PauseTiming();
        reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * kHeight);
    OV::UIA::PICTURE_DETAIL::selectBlendKernel(eBlendKernel::eBest);
}

// backgroundAlpha below 0 stands for the varied translucent destination.
void runCairo(benchmark::State& state, double backgroundAlpha, int width)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    const std::vector<std::uint32_t> varied = backgroundAlpha < 0 ? premultiplied(variedPixels())
                                                                  : std::vector<std::uint32_t>{};
    const auto background = [&] {
        if (backgroundAlpha < 0) {
            cairo_surface_flush(surface);
            auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
            const int stride = cairo_image_surface_get_stride(surface) / 4;
            for (int y = 0; y < kHeight; ++y)
                std::copy_n(varied.begin() + std::ptrdiff_t(y) * kWidth, kWidth, data + std::ptrdiff_t(y) * stride);
            cairo_surface_mark_dirty(surface);
        } else {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, backgroundAlpha);
            cairo_paint(cr);
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 1.0, 0x80 / 255.0, 0x40 / 255.0, 0x80 / 255.0);
        cairo_surface_flush(surface);
    };
    background();
    for (auto _ : state) {
        cairo_rectangle(cr, 0, 0, width, kHeight);
        cairo_fill(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        benchmark::ClobberMemory();
        state.PauseTiming();
        background();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * kHeight);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_PictureFillOverOpaque(benchmark::State& state) { runPicture(state, 0xFF336699, kWidth); }
void BM_CairoFillOverOpaque(benchmark::State& state) { runCairo(state, 1.0, kWidth); }
void BM_PictureFillNarrowOverOpaque(benchmark::State& state) { runPicture(state, 0xFF336699, kWidth - 280); }
void BM_CairoFillNarrowOverOpaque(benchmark::State& state) { runCairo(state, 1.0, kWidth - 280); }
void BM_PictureFillOverTranslucent(benchmark::State& state) { runPicture(state, 0x80336699, kWidth); }
void BM_CairoFillOverTranslucent(benchmark::State& state) { runCairo(state, 0x80 / 255.0, kWidth); }
void BM_PictureFillOverVariedTranslucent(benchmark::State& state) { runPicture(state, 0, kWidth); }
// cairo's fill does not depend on the destination's values; the row shows it over the same pixels.
void BM_CairoFillOverVariedTranslucent(benchmark::State& state) { runCairo(state, -1.0, kWidth); }

// Argument: the compositing kernel (0 the processor's best, 1 scalar, 2 SSE2, 3 AVX2).
BENCHMARK(BM_PictureFillOverOpaque)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoFillOverOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureFillNarrowOverOpaque)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoFillNarrowOverOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureFillOverTranslucent)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoFillOverTranslucent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureFillOverVariedTranslucent)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoFillOverVariedTranslucent)->Unit(benchmark::kMicrosecond);

} // namespace
