#pragma once
// WindowBase: the base of every window kind: the native window with its size, screen position,
// dirty region, key focus, cursor and text-input target. The windowing here is headless: the
// native window is a pixel store the paint event (1000002) is copied into, and painting happens
// when the main loop next runs after an invalidation (or when paintNow is called). Windows are
// listed in the application's window list while their native window exists. Main thread.

#include <cstdint>
#include <memory>
#include <string>

#include "gp/Point.h"
#include "gp/Region.h"
#include "uia/EventTarget.h"
#include "uia/Picture.h"

namespace OV::UIA {

class TextInputBase;
class HMenuBar;
struct NativeLink;

// A window's saved placement.
struct WindowState {
    // 0 hidden, 1 shown, 2 minimised.
    std::int32_t show = 0;
    // The frame's top-left corner on screen and the content's size.
    GP::Point position;
    GP::Point size;
    // 3 an ordinary window, 4 a floating one, 5 a panel (popup window).
    std::int32_t kind = 3;
};

class WindowBase : public EventTarget {
public:
    WindowBase();
    ~WindowBase() override;

    // Whether the native window exists (created and not yet destroyed).
    virtual bool hasPlatformWindow() const;
    // Sends 1000001 and destroys the native window; the object itself stays.
    virtual void destroy();

    // (0, 0) without a native window. The flag (client area) changes nothing here.
    GP::Point getSize(bool client) const;
    // Nothing when the size already is that; otherwise resizes and sends 1000003.
    void setSize(const GP::Point& size, bool client);
    void toScreen(GP::Point& point) const;
    GP::Point getScreenPosition() const noexcept { return {m_frame.left, m_frame.top}; }

    void invalidate();
    void invalidateRect(const GP::Rect& rect);
    void invalidateRegion(const GP::Region& region);
    // Marked dirty and not painted yet (window coordinates).
    const GP::Region& getDirtyRegion() const noexcept { return m_dirty; }
    // Sends the paint event when something is dirty; returns whether it did.
    bool paintNow();
    // What the paint events copied in, the size of the window.
    const Picture& getPixelStore() const noexcept { return m_pixels; }
    Picture& getPixelStore() noexcept { return m_pixels; }

    void setKeyFocus();
    void releaseKeyFocus();
    bool hasKeyFocus() const noexcept;
    // A cursor handle of CursorManager; the screen window shows it at once.
    void setCursor(void* cursor);
    void resetCursor() { setCursor(nullptr); }
    void* getCursor() const noexcept { return m_cursor; }
    bool isVisible() const noexcept { return m_visible; }
    void setVisible(bool visible) noexcept { m_visible = visible; }
    // Showing a hidden window first sends it 1000013 (about to be shown).
    void show(bool visible);
    // Brings the window to the front.
    void activate();

    // (-1, -1) without a native window; the frame's corner (the content's when client).
    GP::Point getPosition(bool client) const;
    void setPosition(const GP::Point& position, bool client);

    // Window states. Minimising and zooming (the ideal size, which on screen is the window
    // system's maximised state) take effect once the window system has carried them out; without
    // a display they take effect at once. maximize does nothing and isMaximized is false: the
    // zoom is the one enlarged state.
    void maximize() {}
    void minimize();
    // Out of the minimised state.
    void normalSize();
    // Zooms a window that is neither minimised nor zoomed. Without a display: the size the
    // window answers the ideal-size query 1000011 with, when it answers.
    void idealSize();
    bool isMaximized() const noexcept { return false; }
    bool isMinimized() const noexcept { return m_minimized; }
    bool isNormalSize() const noexcept { return !m_minimized; }
    bool isIdealSize();
    // Full screen, for the main window and stand-alone windows only (others ignore it); each
    // switch sends 1000003.
    void setFullScreenMode(const GP::Point& unused);
    bool isFullScreenMode() const noexcept { return m_fullScreen; }
    void resetFullScreenMode();

    // Placement: nothing without a native window.
    void getState(WindowState& state) const;
    void restoreState(const WindowState& state);
    // The state with its size made (0, 0) when negative or larger than all displays together.
    static WindowState fixupWindowState(const WindowState& state);

    void setTextInputTarget(TextInputBase* target) noexcept { m_textInput = target; }
    TextInputBase* getTextInputTarget() const noexcept { return m_textInput; }
    void textInputResetMarkedRange() noexcept { ++m_markedRangeResets; }
    std::uint32_t getMarkedRangeResets() const noexcept { return m_markedRangeResets; }

    // Headless input, delivered as the native layer delivers it: a left press with Control held
    // arrives as a right press with the Control bit cleared (and so does its release); a press of
    // the button pressed before with an even click count arrives as a double click; moves with a
    // button held arrive as drags (1001); a wheel turn on both axes arrives as two events,
    // horizontal first. The held buttons are kept in InputState. Return what the window answered.
    bool injectMouseButton(GP::Point position, std::uint32_t button, bool press, std::uint32_t modifiers);
    bool injectMouseMove(GP::Point position, std::uint32_t modifiers);
    bool injectMouseWheel(GP::Point position, std::int32_t deltaX, std::int32_t deltaY, std::uint32_t modifiers);
    bool injectKey(std::uint32_t key, bool down, bool firstPress);
    // A button event with the click count the window system counted (0: counted here).
    bool deliverMouseButton(GP::Point position, std::uint32_t button, bool press, std::uint32_t modifiers,
                            std::uint32_t clicks);

    // With a display, each window is also a window on screen that shows its pixel store, or
    // the offscreen picture it was given (drawn from that picture's own pixels, which must then
    // stay put until replaced or cleared).
    bool hasScreenWindow() const noexcept;
    void setOffscreenPicture(Picture* picture);
    Picture* getOffscreenPicture() const noexcept { return m_offscreen; }
    // The window on screen (a platform::gui::NativeWindow), null without a display.
    void* getScreenWindow() const noexcept;
    // Shows the bar above the content of the screen window; its items send their commands to
    // the application. Nothing without a screen window.
    void setMenuBar(const HMenuBar& menuBar);
    // The bar shown (a GtkMenuBar), null when none.
    void* getScreenMenuBar() const noexcept { return m_screenMenuBar; }
    // Style bits (Window::CreateData::style) the screen window was created with.
    std::uint32_t getStyle() const noexcept { return m_style; }

protected:
    // Creates the native window over the frame rectangle (screen coordinates) and sends 1000000.
    bool createNative(const GP::Rect& frame, const std::string& title, std::uint32_t style = 0x1,
                      bool dialog = false);

private:
    void schedulePaint();
    // The screen window became the active one, or stopped being it.
    void noteKeyWindow(bool active) noexcept;

    bool m_exists = false;
    bool m_visible = false;
    GP::Rect m_frame;
    std::string m_title;
    GP::Region m_dirty;
    Picture m_pixels;
    void* m_cursor = nullptr;
    TextInputBase* m_textInput = nullptr;
    std::uint32_t m_markedRangeResets = 0;
    // Lets a queued paint find out that its window is gone.
    std::shared_ptr<WindowBase*> m_self;
    bool m_paintQueued = false;
    std::uint32_t m_lastPressButton = 0;
    std::uint32_t m_clickCount = 0;
    bool m_leftIsRight = false;
    bool m_minimized = false;
    bool m_zoomed = false;
    bool m_fullScreen = false;
    std::uint32_t m_style = 0;
    Picture* m_offscreen = nullptr;
    void* m_screenMenuBar = nullptr;
    std::unique_ptr<NativeLink> m_native;
    friend struct NativeLink;
};

// The program's main window (the form manager's window).
class MainWindow : public WindowBase {};

} // namespace OV::UIA
