/*
 * Decides once whether GTK can be used and keeps the answer. The first call of init or
 * forceHeadless settles the state and later calls leave it alone; isAvailable only reads it.
 */
#include "platform/Gui.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace platform::gui {

namespace {

enum class State { kUnknown, kAvailable, kHeadless };
State s_state = State::kUnknown;

} // namespace

bool init()
{
    if (s_state == State::kUnknown) {
        const char* display = std::getenv("DISPLAY");
        // gtk_init_check also accepts a Wayland session; the layer is written for X11 only.
        if (display != nullptr && *display != 0) {
            // The choice of backends counts only if made before gtk_init_check opens the display.
            gdk_set_allowed_backends("x11");
            s_state = gtk_init_check(nullptr, nullptr) ? State::kAvailable : State::kHeadless;
        } else {
            s_state = State::kHeadless;
        }
    }
    return s_state == State::kAvailable;
}

bool isAvailable() noexcept
{
    return s_state == State::kAvailable;
}

void forceHeadless() noexcept
{
    if (s_state == State::kUnknown)
        s_state = State::kHeadless;
}

} // namespace platform::gui
