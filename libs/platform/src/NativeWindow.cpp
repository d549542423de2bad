/*
 * Puts a GTK top-level window with one drawing area behind a plain interface and passes its events
 * to a Handler. The static functions of Impl are the GTK callbacks; each gets the Impl as user
 * data, translates the event and calls the handler. Typed keys go to the handler first, then to
 * the input method, whose text comes back through the commit and preedit signals. The content is a
 * pixel buffer owned by the caller, which the draw callback copies to the screen. create() makes
 * the widgets, show() makes them visible, and once the window is destroyed the widget pointers are
 * null and most calls do nothing.
 */
#include "platform/NativeWindow.h"

#include "platform/Menus.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <set>

namespace platform::gui {

// Translates GDK's modifier state into the program's bits: Control becomes kCommand, Alt becomes
// kOption and Super becomes kControl. So Ctrl+Shift gives kCommand | kShift. Other bits, such as
// pressed mouse buttons, are dropped.
std::uint32_t modifierBitsOf(unsigned int state) noexcept
{
    std::uint32_t out = 0;
    if ((state & GDK_LOCK_MASK) != 0)
        out |= ModifierBits::kCapsLock;
    if ((state & GDK_SHIFT_MASK) != 0)
        out |= ModifierBits::kShift;
    if ((state & GDK_CONTROL_MASK) != 0)
        out |= ModifierBits::kCommand;
    // Super may be reported as its own bit or as Mod4, or as both; either way it gives one bit.
    if ((state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0)
        out |= ModifierBits::kControl;
    if ((state & GDK_MOD1_MASK) != 0)
        out |= ModifierBits::kOption;
    return out;
}

namespace {

// The character of a key without modifiers, as the first group of the layout gives it; the
// editing keys as their control characters; 0 for keys without one.
std::uint32_t characterOf(const GdkEventKey* event)
{
    guint keyval = 0;
    // Translated again from the hardware code with no modifiers, so Shift+A gives the character
    // "a". The group is the event's own, so the layout in use at the key press decides.
    gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        event->hardware_keycode, GdkModifierType(0), event->group, &keyval,
                                        nullptr, nullptr, nullptr);
    switch (keyval) {
    case GDK_KEY_BackSpace: return 8;
    case GDK_KEY_Tab:
    // The keyval that layouts commonly give for Shift+Tab, treated like a plain Tab.
    case GDK_KEY_ISO_Left_Tab: return 9;
    case GDK_KEY_Return: return 13;
    case GDK_KEY_Escape: return 27;
    case GDK_KEY_Delete: return 127;
    default: break;
    }
    // Keys without a character, such as the arrows, give 0, and so does a failed translation,
    // which leaves keyval at 0.
    return gdk_keyval_to_unicode(keyval);
}

// The modifier bit a modifier key stands for (0 for other keys).
std::uint32_t modifierBitOf(guint keyval)
{
    // Has to agree with modifierBitsOf(), because onKey() adds or removes this bit in a value made
    // there.
    switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return ModifierBits::kShift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return ModifierBits::kCommand;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R: return ModifierBits::kOption;
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
    case GDK_KEY_Hyper_L:
    case GDK_KEY_Hyper_R: return ModifierBits::kControl;
    case GDK_KEY_Caps_Lock: return ModifierBits::kCapsLock;
    default: return 0;
    }
}

// Used for the new state and for the mask of changes alike. Flags other than these three, such as
// focus, become 0.
std::uint32_t stateBitsOf(GdkWindowState state)
{
    std::uint32_t out = 0;
    if ((state & GDK_WINDOW_STATE_ICONIFIED) != 0)
        out |= NativeWindow::kMinimized;
    if ((state & GDK_WINDOW_STATE_MAXIMIZED) != 0)
        out |= NativeWindow::kMaximized;
    if ((state & GDK_WINDOW_STATE_FULLSCREEN) != 0)
        out |= NativeWindow::kFullScreen;
    return out;
}

} // namespace

// Holds the widgets and the state between events. Its address is the user data of all signal
// connections, so it must stay in place until they are disconnected or the widgets are gone.
struct NativeWindow::Impl {
    // Only a reference, so the handler must live as long as events can arrive.
    Handler& handler;
    // Null before create() and after the window's destruction; the public methods test it to see
    // if there is a window.
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* area = nullptr;
    GtkIMContext* im = nullptr;
    // Wraps the caller's pixels without copying them.
    cairo_surface_t* surface = nullptr;
    // Hardware codes of the keys held down, by which onKey() tells a repeat from a first press.
    std::set<guint16> keysDown;
    guint32 lastPressTime = 0;
    std::uint32_t lastPressButton = 0;
    int clicks = 0;
    bool destroying = false;
    std::uint32_t state = 0;
    GdkRectangle cursorRect{0, 0, 0, 0};

    explicit Impl(Handler& h) : handler(h) {}

    // Frees the cairo surface only; the pixels stay with the caller.
    void dropSurface()
    {
        if (surface != nullptr)
            cairo_surface_destroy(surface);
        surface = nullptr;
    }

    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        if (impl->surface == nullptr)
            return TRUE;
        // SOURCE replaces what is there, alpha included, where the default operator would blend
        // the pixels over it.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, impl->surface, 0, 0);
        cairo_paint(cr);
        return TRUE;
    }

    static gboolean onButton(GtkWidget* widget, GdkEventButton* event, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        // GDK sends extra double and triple press events besides the ordinary presses. They are
        // dropped here, since clicks are counted below.
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
            return TRUE;
        // Left is 1, right (GDK's 3) is 2, and the middle and all further buttons are 4.
        const std::uint32_t button = event->button == 1 ? 1 : event->button == 3 ? 2 : 4;
        const bool press = event->type == GDK_BUTTON_PRESS;
        if (press) {
            gint doubleClickTime = 400;
            g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &doubleClickTime, nullptr);
            // A click continues the series if the same button comes within the double-click time
            // of the previous press. With 400 ms, presses at 1000, 1300 and 1650 count 1, 2, 3,
            // and one at 2100 starts again at 1. The unsigned difference stays right when the time
            // stamp wraps round.
            const bool again = button == impl->lastPressButton && impl->clicks > 0 &&
                               event->time - impl->lastPressTime <= guint32(doubleClickTime);
            impl->clicks = again ? impl->clicks + 1 : 1;
            impl->lastPressButton = button;
            impl->lastPressTime = event->time;
            if (!gtk_widget_has_focus(widget))
                gtk_widget_grab_focus(widget);
        }
        // A release carries the count of the press before it, as only presses change clicks.
        impl->handler.onButton(int(event->x), int(event->y), button, press, impl->clicks, modifierBitsOf(event->state));
        return TRUE;
    }

    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self)
    {
        static_cast<Impl*>(self)->handler.onMotion(int(event->x), int(event->y), modifierBitsOf(event->state));
        return TRUE;
    }

    static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer self)
    {
        int dx = 0, dy = 0;
        // Up and left count as +1, down and right as -1, one step per event. Smooth scrolling has
        // no such direction and is ignored.
        switch (event->direction) {
        case GDK_SCROLL_UP: dy = 1; break;
        case GDK_SCROLL_DOWN: dy = -1; break;
        case GDK_SCROLL_LEFT: dx = 1; break;
        case GDK_SCROLL_RIGHT: dx = -1; break;
        default: return TRUE;
        }
        static_cast<Impl*>(self)->handler.onScroll(int(event->x), int(event->y), dx, dy, modifierBitsOf(event->state));
        return TRUE;
    }

    // The input method's candidate window follows the text being typed.
    void syncCursorLocation()
    {
        // Asks the handler for the place of the text cursor. If it has none, the last place stays
        // in force.
        int left = 0, top = 0, right = 0, bottom = 0;
        if (im == nullptr || !handler.textCursorRect(left, top, right, bottom))
            return;
        cursorRect = {left, top, right - left, bottom - top};
        gtk_im_context_set_cursor_location(im, &cursorRect);
    }

    // Handles presses and releases in a fixed order: note the key, deal with modifier keys, ask
    // the handler, then the input method. The result tells GTK whether the event is used up; FALSE
    // lets the window go on with it.
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        const bool down = event->type == GDK_KEY_PRESS;
        bool repeat = false;
        // The insertion fails if the code is already in the set, which means that the key is still
        // held and this is an automatic repeat.
        if (down)
            repeat = !impl->keysDown.insert(event->hardware_keycode).second;
        else
            impl->keysDown.erase(event->hardware_keycode);
        // The input method follows the modifier keys too (a composition may end on their release).
        if (event->is_modifier) {
            // The event's state is the one before the key: the change is added here.
            const std::uint32_t bit = modifierBitOf(event->keyval);
            std::uint32_t modifiers = modifierBitsOf(event->state);
            // Caps Lock is a toggle: a press flips the bit, a release leaves it as the event
            // reports it. The other keys set their bit on press and clear it on release, so
            // releasing Shift gives a value without kShift though the event's state still has it.
            if (bit == ModifierBits::kCapsLock)
                modifiers = down ? modifiers ^ bit : modifiers;
            else
                modifiers = down ? modifiers | bit : modifiers & ~bit;
            impl->handler.onModifiers(modifiers, event->hardware_keycode);
            return impl->im != nullptr && gtk_im_context_filter_keypress(impl->im, event);
        }
        // While marked text is being composed, key presses skip the handler and belong to the
        // input method, so that Return or the arrows act on the composition. Releases still go to
        // the handler.
        if (!(down && impl->handler.hasMarkedText()) &&
            impl->handler.onKey(down, event->hardware_keycode, characterOf(event), modifierBitsOf(event->state), repeat))
            return TRUE;
        // Text goes through the input method; what it leaves (shortcuts) goes on to the window,
        // whose menu bar takes its accelerators.
        if (impl->im == nullptr)
            return FALSE;
        // Done before the key is filtered, because the filter may open the candidate window.
        if (down)
            impl->syncCursorLocation();
        return gtk_im_context_filter_keypress(impl->im, event);
    }

    static gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        if (event->in)
            gtk_im_context_focus_in(impl->im);
        else
            gtk_im_context_focus_out(impl->im);
        // Releases that happen while another window has the focus never arrive here. Without the
        // clearing, the next press of such a key would be taken for a repeat.
        if (!event->in)
            impl->keysDown.clear();
        return FALSE;
    }

    static void onCommit(GtkIMContext*, gchar* text, gpointer self)
    {
        static_cast<Impl*>(self)->handler.onText(text != nullptr ? text : "");
    }

    static void onPreeditChanged(GtkIMContext* im, gpointer self)
    {
        gchar* text = nullptr;
        gint cursor = 0;
        // The text is allocated for the caller and freed below, so the handler has to copy what it
        // keeps. The cursor is counted in characters, not bytes.
        gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
        auto* impl = static_cast<Impl*>(self);
        impl->handler.onPreedit(text != nullptr ? text : "", cursor);
        g_free(text);
        // Comes after the handler has taken in the new text, so that it can answer with the new
        // cursor place.
        impl->syncCursorLocation();
    }

    static void onActiveChanged(GObject* window, GParamSpec*, gpointer self)
    {
        static_cast<Impl*>(self)->handler.onActivation(gtk_window_is_active(GTK_WINDOW(window)));
    }

    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        const std::uint32_t changed = stateBitsOf(event->changed_mask);
        // Stored before the handler is called, so getState() already gives the new state inside
        // onStateChanged().
        impl->state = stateBitsOf(event->new_window_state);
        // GTK sends this event for other flags too; those changes are not passed on.
        if (changed != 0)
            impl->handler.onStateChanged(impl->state, changed);
        return FALSE;
    }

    static void onRealize(GtkWidget* widget, gpointer self)
    {
        // The input method needs a GdkWindow for its coordinates, and the area has one only from
        // realization on.
        gtk_im_context_set_client_window(static_cast<Impl*>(self)->im, gtk_widget_get_window(widget));
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self)
    {
        // TRUE stops GTK from destroying the window, hence the negation: the handler returns true
        // to let it close.
        return !static_cast<Impl*>(self)->handler.onCloseRequest();
    }

    static void onSizeAllocate(GtkWidget*, GdkRectangle* rect, gpointer self)
    {
        static_cast<Impl*>(self)->handler.onResized(rect->width, rect->height);
    }

    // Runs however the window ends, unless the destructor has disconnected it first. The pointers
    // are cleared before the handler is told, so exists() is already false in onDestroyed(), and
    // nothing here touches the Impl after that call.
    static void onDestroy(GtkWidget*, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        impl->window = nullptr;
        impl->box = nullptr;
        impl->area = nullptr;
        if (impl->im != nullptr) {
            gtk_im_context_set_client_window(impl->im, nullptr);
            g_object_unref(impl->im);
            impl->im = nullptr;
        }
        impl->handler.onDestroyed();
    }
};

NativeWindow::NativeWindow(Handler& handler) : m_impl(std::make_unique<Impl>(handler)) {}

NativeWindow::~NativeWindow()
{
    if (m_impl->window != nullptr) {
        // The handler may be half destroyed: it hears nothing more.
        g_signal_handlers_disconnect_by_data(m_impl->window, m_impl.get());
        if (m_impl->area != nullptr)
            g_signal_handlers_disconnect_by_data(m_impl->area, m_impl.get());
        // As the signals are disconnected, onDestroy() doesn't run for this, and the input method
        // is released here instead. If the window went earlier, onDestroy() has done it and the
        // whole block is skipped.
        gtk_widget_destroy(m_impl->window);
        if (m_impl->im != nullptr) {
            g_signal_handlers_disconnect_by_data(m_impl->im, m_impl.get());
            gtk_im_context_set_client_window(m_impl->im, nullptr);
            g_object_unref(m_impl->im);
        }
    }
    // Outside the block, since the surface outlives a window destroyed earlier.
    m_impl->dropSurface();
}

// Builds the window but leaves it hidden until show(true). Returns false if one exists; after a
// destruction it may be called again.
bool NativeWindow::create(const std::string& title, int x, int y, int width, int height, const WindowStyle& style,
                          NativeWindow* parent)
{
    Impl& d = *m_impl;
    if (d.window != nullptr)
        return false;
    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d.window), title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(d.window), style.resizable);
    gtk_window_set_deletable(GTK_WINDOW(d.window), style.closable);
    gtk_window_set_decorated(GTK_WINDOW(d.window), style.decorated);
    if (style.floating) {
        gtk_window_set_type_hint(GTK_WINDOW(d.window), GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_keep_above(GTK_WINDOW(d.window), TRUE);
    }
    if (style.modal)
        gtk_window_set_modal(GTK_WINDOW(d.window), TRUE);
    // Keeps the window above its parent. A parent whose own window is gone is ignored.
    if (parent != nullptr && parent->m_impl->window != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(d.window), GTK_WINDOW(parent->m_impl->window));
    gtk_window_move(GTK_WINDOW(d.window), x, y);

    d.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(d.window), d.box);
    d.area = gtk_drawing_area_new();
    // The size is requested for the drawing area and not for the window, so a menu bar adds to the
    // height and takes nothing from the content.
    gtk_widget_set_size_request(d.area, width, height);
    // Without this the area could not take the keyboard focus, and its focus events drive the
    // input method.
    gtk_widget_set_can_focus(d.area, TRUE);
    gtk_widget_add_events(d.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                      GDK_FOCUS_CHANGE_MASK);
    // Packed from the end, so that a menu bar packed later from the start stands above it.
    gtk_box_pack_end(GTK_BOX(d.box), d.area, TRUE, TRUE, 0);

    d.im = gtk_im_multicontext_new();
    g_signal_connect(d.im, "commit", G_CALLBACK(Impl::onCommit), &d);
    g_signal_connect(d.im, "preedit-changed", G_CALLBACK(Impl::onPreeditChanged), &d);
    g_signal_connect(d.area, "realize", G_CALLBACK(Impl::onRealize), &d);
    g_signal_connect(d.area, "draw", G_CALLBACK(Impl::onDraw), &d);
    g_signal_connect(d.area, "button-press-event", G_CALLBACK(Impl::onButton), &d);
    g_signal_connect(d.area, "button-release-event", G_CALLBACK(Impl::onButton), &d);
    g_signal_connect(d.area, "motion-notify-event", G_CALLBACK(Impl::onMotion), &d);
    g_signal_connect(d.area, "scroll-event", G_CALLBACK(Impl::onScroll), &d);
    g_signal_connect(d.area, "focus-in-event", G_CALLBACK(Impl::onFocus), &d);
    g_signal_connect(d.area, "focus-out-event", G_CALLBACK(Impl::onFocus), &d);
    g_signal_connect(d.area, "size-allocate", G_CALLBACK(Impl::onSizeAllocate), &d);
    // Keys reach the window first, so that the content sees them before the menu accelerators.
    g_signal_connect(d.window, "key-press-event", G_CALLBACK(Impl::onKey), &d);
    g_signal_connect(d.window, "key-release-event", G_CALLBACK(Impl::onKey), &d);
    g_signal_connect(d.window, "delete-event", G_CALLBACK(Impl::onDelete), &d);
    g_signal_connect(d.window, "destroy", G_CALLBACK(Impl::onDestroy), &d);
    g_signal_connect(d.window, "notify::is-active", G_CALLBACK(Impl::onActiveChanged), &d);
    g_signal_connect(d.window, "window-state-event", G_CALLBACK(Impl::onWindowState), &d);
    // Shows the box and the area only. The window itself stays hidden.
    gtk_widget_show_all(d.box);
    return true;
}

// Destroys without asking the handler, which hears of it through onDestroyed().
void NativeWindow::destroy()
{
    if (m_impl->window != nullptr)
        gtk_widget_destroy(m_impl->window);
}

// Takes the same way as the user's close button, through onDelete(), so the handler can refuse.
void NativeWindow::requestClose()
{
    if (m_impl->window != nullptr)
        gtk_window_close(GTK_WINDOW(m_impl->window));
}

bool NativeWindow::exists() const noexcept
{
    return m_impl->window != nullptr;
}

void NativeWindow::show(bool visible)
{
    if (m_impl->window == nullptr)
        return;
    if (visible) {
        gtk_widget_show(m_impl->window);
        // The focus goes to the content, so that typing works without a click first.
        gtk_widget_grab_focus(m_impl->area);
    } else {
        gtk_widget_hide(m_impl->window);
    }
}

bool NativeWindow::isVisible() const
{
    return m_impl->window != nullptr && gtk_widget_get_visible(m_impl->window);
}

void NativeWindow::present()
{
    if (m_impl->window != nullptr)
        gtk_window_present(GTK_WINDOW(m_impl->window));
}

void NativeWindow::setTitle(const std::string& title)
{
    if (m_impl->window != nullptr)
        gtk_window_set_title(GTK_WINDOW(m_impl->window), title.c_str());
}

// Sets the area's size request, which is also its minimum: the window can't be made smaller than
// this content.
void NativeWindow::setContentSize(int width, int height)
{
    if (m_impl->area != nullptr)
        gtk_widget_set_size_request(m_impl->area, width, height);
}

void NativeWindow::move(int x, int y)
{
    if (m_impl->window != nullptr)
        gtk_window_move(GTK_WINDOW(m_impl->window), x, y);
}

// Gives the content's place on the screen and its size, without frame and menu bar. All four
// values are 0 without a window, and the position stays 0 until the area is realized.
void NativeWindow::getContentRect(int& x, int& y, int& width, int& height) const
{
    x = y = width = height = 0;
    if (m_impl->area == nullptr)
        return;
    GtkAllocation allocation;
    gtk_widget_get_allocation(m_impl->area, &allocation);
    width = allocation.width;
    height = allocation.height;
    if (GdkWindow* window = gtk_widget_get_window(m_impl->area))
        gdk_window_get_origin(window, &x, &y);
}

bool NativeWindow::isResizable() const
{
    return m_impl->window != nullptr && gtk_window_get_resizable(GTK_WINDOW(m_impl->window));
}

bool NativeWindow::isDeletable() const
{
    return m_impl->window != nullptr && gtk_window_get_deletable(GTK_WINDOW(m_impl->window));
}

void NativeWindow::grabKeyFocus()
{
    if (m_impl->window == nullptr)
        return;
    gtk_window_present(GTK_WINDOW(m_impl->window));
    gtk_widget_grab_focus(m_impl->area);
}

// Both are needed: the area keeps GTK's focus within its window even while another window is
// active.
bool NativeWindow::hasKeyFocus() const
{
    return m_impl->window != nullptr && gtk_window_is_active(GTK_WINDOW(m_impl->window)) &&
           gtk_widget_has_focus(m_impl->area);
}

bool NativeWindow::isActive() const
{
    return m_impl->window != nullptr && gtk_window_is_active(GTK_WINDOW(m_impl->window));
}

void NativeWindow::minimize()
{
    if (m_impl->window != nullptr)
        gtk_window_iconify(GTK_WINDOW(m_impl->window));
}

void NativeWindow::unminimize()
{
    if (m_impl->window != nullptr)
        gtk_window_deiconify(GTK_WINDOW(m_impl->window));
}

void NativeWindow::maximize()
{
    if (m_impl->window != nullptr)
        gtk_window_maximize(GTK_WINDOW(m_impl->window));
}

void NativeWindow::unmaximize()
{
    if (m_impl->window != nullptr)
        gtk_window_unmaximize(GTK_WINDOW(m_impl->window));
}

void NativeWindow::setFullScreen(bool fullScreen)
{
    if (m_impl->window == nullptr)
        return;
    if (fullScreen)
        gtk_window_fullscreen(GTK_WINDOW(m_impl->window));
    else
        gtk_window_unfullscreen(GTK_WINDOW(m_impl->window));
}

// Gives the state last reported by the window system. After maximize() it changes only when the
// event for it has been handled.
std::uint32_t NativeWindow::getState() const
{
    return m_impl->window != nullptr ? m_impl->state : 0;
}

void NativeWindow::getFramePosition(int& x, int& y) const
{
    x = y = 0;
    if (m_impl->window == nullptr)
        return;
    // The extents include the window manager's frame. Before realization there is no GdkWindow,
    // and GTK's own idea of the position is used.
    if (GdkWindow* window = gtk_widget_get_window(m_impl->window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(window, &frame);
        x = frame.x;
        y = frame.y;
    } else {
        gtk_window_get_position(GTK_WINDOW(m_impl->window), &x, &y);
    }
}

// Read back from the type hint that create() sets for floating windows.
bool NativeWindow::isFloating() const
{
    return m_impl->window != nullptr &&
           gtk_window_get_type_hint(GTK_WINDOW(m_impl->window)) == GDK_WINDOW_TYPE_HINT_UTILITY;
}

// The pixels are used in place, so the caller must keep them valid until the next setPixels() or
// the end of this object. Null or an empty size takes the picture away, and onDraw() then paints
// nothing.
void NativeWindow::setPixels(std::uint32_t* pixels, int width, int height)
{
    Impl& d = *m_impl;
    d.dropSurface();
    // Rows follow each other without padding, four bytes a pixel: a width of 300 gives a stride of
    // 1200. ARGB32 expects colours already multiplied by alpha.
    if (pixels != nullptr && width > 0 && height > 0)
        d.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                        width, height, width * 4);
    if (d.area != nullptr)
        gtk_widget_queue_draw(d.area);
}

// To be called after changing pixels. Right and bottom are exclusive: 10, 20, 110, 70 is an area
// of 100 by 50. An empty rectangle is ignored.
void NativeWindow::invalidate(int left, int top, int right, int bottom)
{
    if (m_impl->area == nullptr || right <= left || bottom <= top)
        return;
    // Cairo can't see writes made straight to the buffer and might use an older copy without this.
    if (m_impl->surface != nullptr)
        cairo_surface_mark_dirty_rectangle(m_impl->surface, left, top, right - left, bottom - top);
    gtk_widget_queue_draw_area(m_impl->area, left, top, right - left, bottom - top);
}

void NativeWindow::setTextCursorRect(int left, int top, int right, int bottom)
{
    if (m_impl->im == nullptr)
        return;
    m_impl->cursorRect = {left, top, right - left, bottom - top};
    gtk_im_context_set_cursor_location(m_impl->im, &m_impl->cursorRect);
}

// Turns the stored width and height back into edges: x 10 and width 2 give left 10 and right 12.
// The rectangle is the last one set here or fetched from the handler by syncCursorLocation().
void NativeWindow::getTextCursorRect(int& left, int& top, int& right, int& bottom) const
{
    const GdkRectangle& r = m_impl->cursorRect;
    left = r.x;
    top = r.y;
    right = r.x + r.width;
    bottom = r.y + r.height;
}

// Makes the input method drop its state, for example when the text cursor moves away from a
// composition.
void NativeWindow::resetInputMethod()
{
    if (m_impl->im != nullptr)
        gtk_im_context_reset(m_impl->im);
}

void NativeWindow::setMenuBar(void* menuBar)
{
    if (m_impl->box == nullptr || menuBar == nullptr)
        return;
    GtkWidget* widget = GTK_WIDGET(menuBar);
    // The menu's shortcuts work only once their group belongs to the window. onKey() leaves them
    // the keys that neither the handler nor the input method takes.
    if (void* accel = acceleratorGroupOf(menuBar))
        gtk_window_add_accel_group(GTK_WINDOW(m_impl->window), static_cast<GtkAccelGroup*>(accel));
    gtk_box_pack_start(GTK_BOX(m_impl->box), widget, FALSE, FALSE, 0);
    gtk_widget_show_all(widget);
}

void NativeWindow::setCursor(void* cursor)
{
    if (m_impl->area == nullptr)
        return;
    // The cursor belongs to the GdkWindow, so this has an effect only once the area is realized. A
    // null cursor brings back the one inherited from the parent window.
    if (GdkWindow* window = gtk_widget_get_window(m_impl->area))
        gdk_window_set_cursor(window, static_cast<GdkCursor*>(cursor));
}

void* NativeWindow::cursor() const
{
    GdkWindow* window = m_impl->area != nullptr ? gtk_widget_get_window(m_impl->area) : nullptr;
    return window != nullptr ? gdk_window_get_cursor(window) : nullptr;
}

void* NativeWindow::nativeHandle() const noexcept
{
    return m_impl->window;
}

void* NativeWindow::contentWidget() const noexcept
{
    return m_impl->area;
}

// The X11 id, or 0 when there is none: without a window, before realization, or on another backend
// such as Wayland.
unsigned long NativeWindow::windowId() const
{
    if (m_impl->window == nullptr)
        return 0;
    GdkWindow* window = gtk_widget_get_window(m_impl->window);
    return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

// Paints a pixel buffer into any cairo context, with the same layout as setPixels(): rows of width
// * 4 bytes, replacing what is there.
void paintPixels(void* cairoContext, std::uint32_t* pixels, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    // Gives up only this function's reference; the context holds its own while the surface is its
    // source.
    cairo_surface_destroy(surface);
}

void flushEvents()
{
    // Waits until the display server has handled all requests, so that the events they cause can
    // be taken by the loop below.
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_sync(display);
    // Handlers run inside this call, so the caller's state must be ready for them. FALSE keeps an
    // iteration from waiting when nothing is left.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

} // namespace platform::gui
