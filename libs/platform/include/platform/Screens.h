#pragma once
// The screens, pointer shapes and keyboard state of the graphical session (GDK): the monitors with
// their geometry and work areas, a watch on their changes, the desktop's named cursors, cursors
// made from pixels and the modifier keys held. Coordinates are screen pixels with the origin at the top left. Only with
// gui::isAvailable(). Main thread.

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::gui {

struct Monitor {
    int x = 0, y = 0, width = 0, height = 0;
    // Without the panels and docks of the desktop.
    int workX = 0, workY = 0, workWidth = 0, workHeight = 0;
    int scale = 1;
};

// In the desktop's order; the first is the primary monitor when one is marked.
std::vector<Monitor> monitors();
// Calls `changed` whenever a monitor comes, goes or changes its geometry; an empty function stops.
void watchMonitors(std::function<void()> changed);

// A new reference to the desktop's cursor of that name (a GdkCursor), null when it has none.
void* namedCursor(const char* name);
// A new cursor (a GdkCursor) from width x height 0xAARRGGBB pixels, not premultiplied, with its
// hot spot inside the picture.
void* pixelCursor(const std::uint32_t* pixels, int width, int height, int hotX, int hotY);
void releaseCursor(void* cursor);
// Shows the cursor (null: the default) over the window of ours that the pointer is in, at once.
void showCursorNow(void* cursor);

// The modifier keys held now, as the windows' events give them (NativeWindow.h's ModifierBits).
std::uint32_t modifiersNow();

} // namespace platform::gui
