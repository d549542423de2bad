#pragma once
// Cursors: the standard cursors by number and cursors made from pictures. A cursor is an opaque
// handle that a window shows while the pointer is over it. Every handle stands for a desktop
// cursor once the standard cursors are registered with a display; without one (headless runs) the
// handles are distinct tokens that show nothing. Main thread.

#include <array>

#include "gp/Point.h"

namespace OV::UIA {

class Picture;

class CursorSupport {
public:
    // Several slots show the same desktop cursor: 5, 6 and 8 are crosshairs, 11 (the wait
    // slot) an arrow, 12 a blank cursor.
    enum StdCursor : int {
        eArrow = 0,
        eCrosshair = 1,
        eOpenHand = 2,
        eIBeam = 3,
        eNotAllowed = 4,
        eSizeNWSE = 5,
        eSizeNESW = 6,
        eSizeNS = 7,
        eSizeAll = 8,
        eSizeWE = 9,
        eSizeUp = 10,
        eWait = 11,
        eBlank = 12,
        ePointingHand = 13,
        eClosedHand = 14,
        eDragCopy = 15,
        eDragLink = 16,
        eNumStdCursors = 17
    };
};

class CursorManager {
public:
    CursorManager() = delete;

    // Indexed by CursorSupport::StdCursor; never null.
    static const std::array<void*, CursorSupport::eNumStdCursors> s_hStdCursors;

    // Gives the standard handles their desktop cursors when a display is open; once.
    static void registerDefaultCursors();
    // Releases the blank cursor made for slot 12.
    static void destroyDefaultCursors();
    // Releases every desktop cursor of the standard handles.
    static void deInit();
    static bool isInitialized() noexcept;

    // A new cursor of the picture (the caller releases it with releaseCursor). The hot spot is
    // (x, y), or the picture's centre when either is -1; each coordinate then ends at width - 1 or
    // height - 1 when it lies outside the picture.
    static void* createCursorFromPicture(const Picture& picture, int x, int y);
    static void releaseCursor(void* cursor);
    static GP::Point getHotSpot(const void* cursor) noexcept;

    // Shows the cursor (null: the arrow) over the window under the pointer, at once.
    static void setSystemCursor(void* cursor);
    static void resetSystemCursor();

    // The desktop cursor behind a handle (a GdkCursor), null without one.
    static void* getPlatformCursor(const void* cursor) noexcept;
};

} // namespace OV::UIA
