#pragma once
// Helpers for tests of windows on the private X display of XvfbServer: GTK started on it, a wait
// that keeps the event loop turning, and what the screen shows compared with a back buffer.
//
//   static void SetUpTestSuite() { tessora::test::startGuiOnDisplay(); }
//   void SetUp() override { TESSORA_REQUIRE_GUI(); ... }
//   ASSERT_TRUE(tessora::test::pumpUntil(pump, [&] { return shown; }));
//   EXPECT_TRUE(tessora::test::screenShows(*nativeWindow, window.getPicture(), pump));
//
// Header-only; the tests that use it link the platform and uia libraries.

#include "XvfbServer.h"

#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "uia/Picture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tessora::test {

// GTK on the private display, when there is one (a test's SetUp skips otherwise).
inline void startGuiOnDisplay()
{
    if (XvfbServer::shared().available())
        platform::gui::init();
}

// In a test or its SetUp: skips without the private display, fails when GTK did not start on it.
#define TESSORA_REQUIRE_GUI()                                                                      \
    do {                                                                                           \
        TESSORA_SKIP_WITHOUT_DISPLAY(::tessora::test::XvfbServer::shared());                       \
        ASSERT_TRUE(::platform::gui::isAvailable());                                               \
    } while (false)

// Runs pump until done() holds or limit passed; whether it held.
inline bool pumpUntil(const std::function<void()>& pump, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(3))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The screen's pixels in the rectangle as the X server shows them, row by row, as 0xFFRRGGBB.
inline std::vector<std::uint32_t> screenPixels(int x, int y, int width, int height,
                                               const std::function<void()>& pump)
{
    const std::string geometry =
        std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
    const std::string rgb =
        XvfbServer::shared().run({"import", "-window", "root", "-crop", geometry, "-depth", "8", "rgb:-"}, pump);
    std::vector<std::uint32_t> out;
    out.reserve(rgb.size() / 3);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        out.push_back(0xFF000000u | std::uint32_t(std::uint8_t(rgb[i])) << 16 |
                      std::uint32_t(std::uint8_t(rgb[i + 1])) << 8 | std::uint8_t(rgb[i + 2]));
    return out;
}

// Whether the window's content on screen is the back buffer pixel for pixel (alpha aside); the
// sizes or the first differing pixel otherwise.
inline ::testing::AssertionResult screenShows(platform::gui::NativeWindow& screen, const OV::UIA::Picture& back,
                                              const std::function<void()>& pump)
{
    int x = 0, y = 0, w = 0, h = 0;
    screen.getContentRect(x, y, w, h);
    const std::vector<std::uint32_t> shot = screenPixels(x, y, w, h, pump);
    if (w != back.getWidth() || h != back.getHeight() || shot.size() != std::size_t(w) * std::size_t(h))
        return ::testing::AssertionFailure() << "screen " << w << "x" << h << " (" << shot.size()
                                             << " pixels), back buffer " << back.getWidth() << "x"
                                             << back.getHeight();
    for (std::size_t i = 0; i < shot.size(); ++i)
        if (shot[i] != (back.getData()[i] | 0xFF000000u))
            return ::testing::AssertionFailure() << "pixel (" << i % std::size_t(w) << ", " << i / std::size_t(w)
                                                 << "): screen " << std::hex << shot[i] << ", back buffer "
                                                 << back.getData()[i];
    return ::testing::AssertionSuccess();
}

} // namespace tessora::test
