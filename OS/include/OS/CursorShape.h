#pragma once
// CursorShape: the program's own mouse cursors (the shapes beyond the system's standard ones).
// So far there is no window layer that shows cursors: Initialize and UnInitialize only track
// whether the shapes are available, and get answers null for every shape. Main thread.

class CursorShape {
public:
    CursorShape() = delete;

    static void Initialize() noexcept;
    static void UnInitialize() noexcept;
    static bool IsInitialized() noexcept;
    // The platform cursor of a shape; null while no cursor can be shown.
    static void* Get(int shape) noexcept;
};
