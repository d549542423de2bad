/*
 * Keeps a process-wide list of displays, read from the windowing platform or, without one, from a
 * settable headless list. init() builds the list and subscribes to monitor changes; each change
 * queues a delayed rebuild on the run loop, which then notifies the application. A rebuild also
 * works out the enclosing bounds and whether the displays are stacked, and sorts them along that
 * axis. The point lookup relies on this order, taking the first and last entries as the ends of
 * the desktop.
 */
#include "uia/DisplayManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "platform/Gui.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "uia/Application.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace OV::UIA {

namespace {

std::vector<Display> s_displays;
GP::Rect s_bounds{0, 0, 1, 1};
bool s_vertical = false;
bool s_initialised = false;
std::set<platform::RunLoop::CallId> s_pendingRefreshes;
std::vector<DisplayManager::Screen> s_headless{{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}};

// Changes come in bursts while the desktop rearranges: the list is rebuilt once it settled.
constexpr auto kRefreshDelay = std::chrono::seconds(1);

std::vector<DisplayManager::Screen> currentScreens()
{
    if (!platform::gui::isAvailable())
        return s_headless;
    std::vector<DisplayManager::Screen> screens;
    for (const platform::gui::Monitor& m : platform::gui::monitors())
        screens.push_back({{m.x, m.y, m.x + m.width, m.y + m.height},
                           {m.workX, m.workY, m.workX + m.workWidth, m.workY + m.workHeight},
                           double(m.scale)});
    return screens;
}

std::int32_t centreOf(std::int32_t low, std::int32_t high)
{
    // Halving the difference avoids the overflow that adding two large coordinates could cause:
    // 1920 and 3840 give 1920 + 960 = 2880.
    return low + ((high - low) >> 1);
}

void refreshLater()
{
    platform::RunLoop& loop = platform::RunLoop::instance();
    // The id is known only once callAfter() has returned, so the callback shares a slot that is
    // filled in afterwards and uses it to remove itself from the pending set.
    auto id = std::make_shared<platform::RunLoop::CallId>();
    *id = loop.callAfter(kRefreshDelay, [id] {
        s_pendingRefreshes.erase(*id);
        DisplayManager::onDisplayChange();
        if (Application* application = Application::getApplication()) {
            EventData none;
            application->sendEvent(EventId::kDisplaysChanged, &none);
        }
    });
    s_pendingRefreshes.insert(*id);
}

} // namespace

bool DisplayManager::init()
{
    // Later calls skip the subscription and only report; deInit() resets the flag so that init()
    // can run again.
    if (!s_initialised) {
        s_initialised = true;
        if (platform::gui::isAvailable())
            platform::gui::watchMonitors(refreshLater);
        onDisplayChange();
    }
    return !s_displays.empty();
}

void DisplayManager::deInit()
{
    s_displays.clear();
    if (platform::gui::isAvailable())
        platform::gui::watchMonitors({});
    // A refresh left queued would refill the list after shutdown.
    for (const platform::RunLoop::CallId id : s_pendingRefreshes)
        platform::RunLoop::instance().cancel(id);
    s_pendingRefreshes.clear();
    s_initialised = false;
}

void DisplayManager::onDisplayChange()
{
    s_displays.clear();
    // The union grows from the unit square at the origin, so the bounds include that square
    // wherever the displays lie.
    s_bounds = {0, 0, 1, 1};
    const std::vector<Screen> screens = currentScreens();
    for (const Screen& screen : screens) {
        Display display;
        display.frame = screen.frame;
        display.visibleFrame = screen.visibleFrame;
        display.retina = std::fabs(screen.scale - 1.0) > 0.001;
        display.valid = true;
        s_displays.push_back(display);
        s_bounds.left = std::min(s_bounds.left, display.frame.left);
        s_bounds.top = std::min(s_bounds.top, display.frame.top);
        s_bounds.right = std::max(s_bounds.right, display.frame.right);
        s_bounds.bottom = std::max(s_bounds.bottom, display.frame.bottom);
    }
    if (s_displays.empty()) {
        // Still one display: the windows are placed on something.
        Display display;
        display.valid = true;
        s_displays.push_back(display);
        s_bounds = display.frame;
        s_vertical = false;
        return;
    }
    // Must precede the sort, whose comparison reads s_vertical.
    s_vertical = detectVerticalLayout(s_displays);
    std::stable_sort(s_displays.begin(), s_displays.end(), [](const Display& a, const Display& b) {
        return s_vertical ? a.frame.top < b.frame.top : a.frame.left < b.frame.left;
    });
}

const std::vector<Display>& DisplayManager::getDisplays()
{
    return s_displays;
}

GP::Rect DisplayManager::getDisplayBounds()
{
    return s_bounds;
}

bool DisplayManager::isVerticalLayout() noexcept
{
    return s_vertical;
}

bool DisplayManager::detectVerticalLayout(const std::vector<Display>& displays)
{
    // One neighbouring pair is enough, taken in the platform's order. After a display spanning 0
    // to 1920 (centre 960), one spanning 0 to 1280 means stacked, one from 1920 to 3840 does not.
    for (std::size_t i = 1; i < displays.size(); ++i) {
        const std::int32_t centre = centreOf(displays[i - 1].frame.left, displays[i - 1].frame.right);
        if (centre >= displays[i].frame.left && centre <= displays[i].frame.right)
            return true;
    }
    return false;
}

Display DisplayManager::getNearestDisplayFromPoint(const GP::Point& p)
{
    // A rebuild leaves at least one entry, which front() and back() below need.
    if (s_displays.empty())
        onDisplayChange();
    for (const Display& d : s_displays)
        if (!d.frame.isEmpty() && p.x >= d.frame.left && p.x < d.frame.right && p.y >= d.frame.top &&
            p.y < d.frame.bottom)
            return d;
    const Display& firstDisplay = s_displays.front();
    const Display& lastDisplay = s_displays.back();
    // Outside all frames, only the coordinate along the layout axis counts; a point in a gap
    // between displays falls back to the first.
    if (s_vertical) {
        for (const Display& d : s_displays)
            if (d.frame.top <= p.y && p.y <= d.frame.bottom)
                return d;
        if (p.y < firstDisplay.visibleFrame.top)
            return firstDisplay;
        if (p.y > lastDisplay.visibleFrame.bottom)
            return lastDisplay;
        return firstDisplay;
    }
    for (const Display& d : s_displays)
        if (d.frame.left <= p.x && p.x <= d.frame.right)
            return d;
    if (p.x < firstDisplay.visibleFrame.left)
        return firstDisplay;
    if (p.x > lastDisplay.visibleFrame.right)
        return lastDisplay;
    return firstDisplay;
}

Display DisplayManager::centerRectOnNearestDisplay(GP::Rect& rect, bool visible)
{
    const GP::Point centre{centreOf(rect.left, rect.right), centreOf(rect.top, rect.bottom)};
    const Display display = getNearestDisplayFromPoint(centre);
    const GP::Rect& area = visible ? display.visibleFrame : display.frame;
    const std::int32_t width = rect.right - rect.left;
    const std::int32_t height = rect.bottom - rect.top;
    // An 800 wide rectangle in an area from 0 to 1920 lands at 960 - 400 = 560 and ends at 1360;
    // one larger than the area overhangs both sides.
    rect.left = area.left + ((area.right - area.left) >> 1) - (width >> 1);
    rect.top = area.top + ((area.bottom - area.top) >> 1) - (height >> 1);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return display;
}

// Takes effect at the next rebuild, and only while no windowing platform is available.
void DisplayManager::setHeadlessScreens(std::vector<Screen> screens)
{
    s_headless = std::move(screens);
}

} // namespace OV::UIA
