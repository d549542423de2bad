#pragma once
// Cursors: the platform's standard cursors by number. A cursor is an opaque handle a window
// shows while the pointer is over it; the headless windowing hands out distinct tokens.

#include <array>

namespace OV::UIA {

class CursorSupport {
public:
    enum StdCursor : int {
        eArrow = 0,
        eCrosshair = 1,
        eIBeam = 2,
        eWait = 3,
        eHand = 4,
        eSizeNWSE = 5,
        eSizeNESW = 6,
        eSizeNS = 7,
        eSizeAll = 8,
        eSizeWE = 9,
        eNotAllowed = 10,
        eNumStdCursors = 11
    };
};

class CursorManager {
public:
    // Indexed by CursorSupport::StdCursor; never null.
    static const std::array<void*, CursorSupport::eNumStdCursors> s_hStdCursors;
};

} // namespace OV::UIA
