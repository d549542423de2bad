/*
 * Answers questions about monitors, cursors and modifier keys through GDK's default display.
 * Without a display the queries give an empty list, null or 0 instead of failing. Cursors travel
 * as untyped pointers that the caller owns from namedCursor or pixelCursor until releaseCursor.
 * Monitor changes reach a single stored callback, which watchMonitors replaces on each call.
 */
#include "platform/Screens.h"

#include "platform/Gui.h"
#include "platform/NativeWindow.h"

#include <gtk/gtk.h>

namespace platform::gui {

namespace {

// Allocated on the first watchMonitors call and not deleted, so a signal arriving during static
// destruction still finds it.
std::function<void()>* s_monitorsChanged = nullptr;
bool s_watching = false;

void notifyMonitors()
{
    // An empty function is allowed and simply silences the notifications.
    if (s_monitorsChanged != nullptr && *s_monitorsChanged)
        (*s_monitorsChanged)();
}

// Serves both the added and the removed signal, whose handlers take the same arguments.
void onMonitorAdded(GdkDisplay*, GdkMonitor*, gpointer)
{
    notifyMonitors();
}

void onScreenChanged(GdkScreen*, gpointer)
{
    notifyMonitors();
}

} // namespace

std::vector<Monitor> monitors()
{
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return out;
    // May be null where no primary is known; no monitor then matches below and the list keeps
    // GDK's order.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor == nullptr)
            continue;
        GdkRectangle frame, work;
        gdk_monitor_get_geometry(monitor, &frame);
        gdk_monitor_get_workarea(monitor, &work);
        Monitor m{frame.x, frame.y, frame.width, frame.height, work.x, work.y, work.width, work.height,
                  gdk_monitor_get_scale_factor(monitor)};
        // The primary monitor goes to the front and the others keep their order: A, B, C with B
        // primary becomes B, A, C.
        if (monitor == primary)
            out.insert(out.begin(), m);
        else
            out.push_back(m);
    }
    return out;
}

// The callback is stored even without a display; s_watching then stays false, so a later call can
// still connect the signals. Once connected, further calls only swap the callback, which avoids
// duplicate handlers. One change may raise several of these signals, so the callback should
// tolerate repeats.
void watchMonitors(std::function<void()> changed)
{
    if (s_monitorsChanged == nullptr)
        s_monitorsChanged = new std::function<void()>;
    *s_monitorsChanged = std::move(changed);
    GdkDisplay* display = gdk_display_get_default();
    if (s_watching || display == nullptr)
        return;
    s_watching = true;
    g_signal_connect(display, "monitor-added", G_CALLBACK(onMonitorAdded), nullptr);
    g_signal_connect(display, "monitor-removed", G_CALLBACK(onMonitorAdded), nullptr);
    // Geometry and work-area changes of the monitors that stay.
    g_signal_connect(gdk_display_get_default_screen(display), "monitors-changed", G_CALLBACK(onScreenChanged),
                     nullptr);
    g_signal_connect(gdk_display_get_default_screen(display), "size-changed", G_CALLBACK(onScreenChanged), nullptr);
}

void* namedCursor(const char* name)
{
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr ? gdk_cursor_new_from_name(display, name) : nullptr;
}

// Takes rows of exactly width pixels packed as 0xAARRGGBB, without padding. The colour bytes are
// copied unchanged into a pixbuf, which expects alpha that is not premultiplied.
void* pixelCursor(const std::uint32_t* pixels, int width, int height, int hotX, int hotY)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || pixels == nullptr || width <= 0 || height <= 0)
        return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (pixbuf == nullptr)
        return nullptr;
    guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the pixbuf's own stride, which can be larger than 4 * width because
        // of padding.
        guchar* out = rows + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // Reorders to the pixbuf's R, G, B, A bytes: 0x80FF4020 is written as FF, 40, 20, 80.
            out[4 * x] = guchar(p >> 16);
            out[4 * x + 1] = guchar(p >> 8);
            out[4 * x + 2] = guchar(p);
            out[4 * x + 3] = guchar(p >> 24);
        }
    }
    GdkCursor* cursor = gdk_cursor_new_from_pixbuf(display, pixbuf, hotX, hotY);
    // Drops only this function's reference; the cursor does not depend on it.
    g_object_unref(pixbuf);
    return cursor;
}

void releaseCursor(void* cursor)
{
    if (cursor != nullptr)
        g_object_unref(cursor);
}

void showCursorNow(void* cursor)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // GDK finds a window here only if the pointer is over one of this application's; otherwise
    // nothing is changed.
    GdkWindow* window = pointer != nullptr ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
    // A null cursor makes the window use its parent's again.
    if (window != nullptr)
        gdk_window_set_cursor(window, static_cast<GdkCursor*>(cursor));
}

std::uint32_t modifiersNow()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return 0;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    // Stays 0 when there is no pointer or root window, so the result is then that of no modifiers
    // held.
    GdkModifierType state = GdkModifierType(0);
    if (pointer != nullptr && root != nullptr)
        gdk_window_get_device_position(root, pointer, nullptr, nullptr, &state);
    return modifierBitsOf(state);
}

} // namespace platform::gui
