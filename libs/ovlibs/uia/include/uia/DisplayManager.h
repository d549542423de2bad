#pragma once
// DisplayManager: the screens with their geometry, in top-left screen coordinates (y grows down
// from the top of the main screen), sorted along the way they are laid out: by top when they are
// stacked, else by left. The list follows the desktop's changes: a change is taken a second after
// it happened, then the application gets event 10005. Without a display the screens are the ones
// set with setHeadlessScreens (one 1920 x 1080 screen at first). Main thread.

#include <vector>

#include "gp/Point.h"
#include "gp/Region.h"

namespace OV::UIA {

struct Display {
    GP::Rect frame;
    // Without the desktop's panels and docks.
    GP::Rect visibleFrame;
    bool retina = false;
    bool valid = false;
};

class DisplayManager {
public:
    DisplayManager() = delete;

    // A screen as the desktop reports it.
    struct Screen {
        GP::Rect frame;
        GP::Rect visibleFrame;
        double scale = 1.0;
    };

    // Builds the list and starts following the desktop; true when a display is known.
    static bool init();
    static void deInit();
    // Rebuilds the list now.
    static void onDisplayChange();

    static const std::vector<Display>& getDisplays();
    // The union of all frames.
    static GP::Rect getDisplayBounds();
    static bool isVerticalLayout() noexcept;

    static Display getNearestDisplayFromPoint(const GP::Point& point);
    // Moves rect, unchanged in size, to the middle of the (visible) frame of the display nearest to
    // its centre; returns that display.
    static Display centerRectOnNearestDisplay(GP::Rect& rect, bool visible);
    // Whether some screen's left-to-right range holds the horizontal centre of the one before it.
    static bool detectVerticalLayout(const std::vector<Display>& displays);

    // The screens of runs without a display, main screen first.
    static void setHeadlessScreens(std::vector<Screen> screens);
};

} // namespace OV::UIA
