#pragma once
// The graphical session: whether the program runs with a display. With one, GTK serves the
// windows, menus, dialogs, clipboard and drags; without one (no DISPLAY, or it cannot be opened)
// every window service falls back to its headless form over the plain run loop. Main thread.

namespace platform::gui {

// Opens the display once; later calls answer the first result. Never fails the program.
bool init();
// Whether init opened a display.
bool isAvailable() noexcept;
// Forces the headless form (tests of the headless layer under a display); before init only.
void forceHeadless() noexcept;

} // namespace platform::gui
