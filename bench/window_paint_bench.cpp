// A full paint of a main-window-sized window beside cairo_paint of the same pixels. The window
// (on a private X display when Xvfb is there, else headless, which copies into its pixel store)
// paints its offscreen picture: the paint event, then the screen's draw from a cairo surface
// over the picture's own pixels (no copy); cairo's rows paint a prepared surface of the same
// pixels. Both draw into an ARGB32 image surface of the window's size; the upload to the X
// server is left out of both.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "XvfbServer.h"
#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "uia/DeviceContext.h"
#include "uia/EventIds.h"
#include "uia/Window.h"

namespace {

constexpr int kWidth = 1020;
constexpr int kHeight = 680;

class PaintedWindow : public OV::UIA::StandaloneWindow {
public:
    bool onEvent(std::uint32_t id, void* data) override
    {
        if (id != OV::UIA::EventId::kPaint)
            return StandaloneWindow::onEvent(id, data);
        static_cast<OV::UIA::DeviceContext*>(data)->updateFromPicture(back, false);
        return true;
    }
    OV::UIA::Picture back;
};

void fill(std::uint32_t* pixels)
{
    for (int i = 0; i < kWidth * kHeight; ++i)
        pixels[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
}

void BM_WindowFullPaint(benchmark::State& state)
{
    if (tessora::test::XvfbServer::shared().available())
        platform::gui::init();
    state.SetLabel(platform::gui::isAvailable() ? "on screen" : "headless");
    PaintedWindow window;
    window.back.setSize(kWidth, kHeight, true);
    fill(window.back.getData());
    OV::UIA::Window::CreateData data;
    data.flags = OV::UIA::Window::CreateData::kRectGiven;
    data.style = 0x421;
    data.rect = {0, 0, kWidth, kHeight};
    window.create(data);
    window.setOffscreenPicture(&window.back);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        window.invalidate();
        window.paintNow();
        platform::gui::paintPixels(cr, window.back.getData(), kWidth, kHeight);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    window.destroy();
}
BENCHMARK(BM_WindowFullPaint)->Unit(benchmark::kMicrosecond);

// operator: cairo's default OVER, or SOURCE as the window's paint uses it.
void BM_CairoPaint(benchmark::State& state)
{
    const bool source_operator = state.range(0) != 0;
    std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
    fill(pixels.data());
    cairo_surface_t* source = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                  CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(target);
    if (source_operator)
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    for (auto _ : state) {
        cairo_paint(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
}
BENCHMARK(BM_CairoPaint)->ArgName("source")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
