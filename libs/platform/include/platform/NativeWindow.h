#pragma once
// A top-level window of the graphical session (GTK): a window with one drawing area that shows
// a block of 0xAARRGGBB pixels (rows without padding, the caller's memory, drawn through a cairo
// surface over it without a copy), and that reports mouse, keys, input-method text and closing
// to its handler. Positions are the content's, in screen pixels with the origin at the top left.
// Only with gui::isAvailable(). Main thread.

#include <cstdint>
#include <memory>
#include <string>

namespace platform::gui {

// Modifier bits of the handler's events: Caps Lock, Shift, Ctrl (the program's Command), Super
// (its Control) and Alt (its Option).
namespace ModifierBits {
constexpr std::uint32_t kCapsLock = 0x02000000;
constexpr std::uint32_t kShift = 0x10000000;
constexpr std::uint32_t kCommand = 0x20000000;
constexpr std::uint32_t kControl = 0x40000000;
constexpr std::uint32_t kOption = 0x80000000;
} // namespace ModifierBits

// The modifier bits of a GDK modifier state (a GdkModifierType).
std::uint32_t modifierBitsOf(unsigned int gdkState) noexcept;

struct WindowStyle {
    bool resizable = false;
    bool closable = true;
    bool decorated = true;
    // A floating tool window kept above the others.
    bool floating = false;
    // Stays above its parent and blocks input to the others while it runs.
    bool modal = false;
};

class NativeWindow {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // button: 1 left, 2 right, 4 other; clicks counts presses within the double-click time.
        virtual void onButton(int x, int y, std::uint32_t button, bool press, int clicks, std::uint32_t modifiers) = 0;
        virtual void onMotion(int x, int y, std::uint32_t modifiers) = 0;
        virtual void onScroll(int x, int y, int deltaX, int deltaY, std::uint32_t modifiers) = 0;
        // hardware: the X11 key code; character: the key's character without modifiers (0 for
        // keys without one, the control characters 8, 9, 13, 27, 127 for their keys).
        virtual bool onKey(bool down, std::uint32_t hardware, std::uint32_t character, std::uint32_t modifiers,
                           bool repeat) = 0;
        // Text from the input method (typed characters included).
        virtual bool onText(const std::string& text) = 0;
        virtual bool onPreedit(const std::string& text, int cursor) = 0;
        // Whether the window may close on the user's request.
        virtual bool onCloseRequest() = 0;
        // The window is gone (closed by the user or destroyed); the object stays.
        virtual void onDestroyed() = 0;
        virtual void onResized(int width, int height) = 0;
        // Whether a composition is in progress: keys then go to the input method first.
        virtual bool hasMarkedText() const { return false; }
        // A modifier key went down or up: the modifier bits after the change and its X11 key code.
        virtual void onModifiers(std::uint32_t, std::uint32_t) {}
        // The window became the active one (it has the keyboard) or stopped being it.
        virtual void onActivation(bool) {}
        // The window system changed the window's state (StateBits).
        virtual void onStateChanged(std::uint32_t, std::uint32_t) {}
        // Where the text being typed is, in content coordinates, for the input method's
        // candidate window; false when there is no such place.
        virtual bool textCursorRect(int&, int&, int&, int&) const { return false; }
    };

    enum StateBits : std::uint32_t { kMinimized = 0x1, kMaximized = 0x2, kFullScreen = 0x4 };

    explicit NativeWindow(Handler& handler);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Creates the window with its content at (x, y) of the given size; a parent makes it
    // transient for that window. Not shown yet.
    bool create(const std::string& title, int x, int y, int width, int height, const WindowStyle& style,
                NativeWindow* parent = nullptr);
    void destroy();
    // Asks to close as the window system's close button does (the handler may refuse).
    void requestClose();
    bool exists() const noexcept;

    void show(bool visible);
    bool isVisible() const;
    void present();
    void setTitle(const std::string& title);
    void setContentSize(int width, int height);
    void move(int x, int y);
    // The content's screen position and size as the window system last reported them.
    void getContentRect(int& x, int& y, int& width, int& height) const;
    bool isResizable() const;
    bool isDeletable() const;
    void grabKeyFocus();
    bool hasKeyFocus() const;
    // Whether the window is the active one (it has the keyboard; the content may not).
    bool isActive() const;

    // Window states, asked of the window system; they take effect (and the handler hears of
    // them) once it has carried them out.
    void minimize();
    void unminimize();
    void maximize();
    void unmaximize();
    void setFullScreen(bool fullScreen);
    // StateBits as the window system last reported them.
    std::uint32_t getState() const;
    // The top-left corner of the frame on screen.
    void getFramePosition(int& x, int& y) const;
    // Whether the window floats above the others (a tool window).
    bool isFloating() const;

    // The pixels the window shows from now on; they must stay valid until replaced.
    void setPixels(std::uint32_t* pixels, int width, int height);
    // Repaints the area from the pixels when the main loop next runs.
    void invalidate(int left, int top, int right, int bottom);

    // Where the input method shows its candidates (content coordinates); asked of the handler
    // before each key reaches the input method and when a composition changes.
    void setTextCursorRect(int left, int top, int right, int bottom);
    // The place last handed to the input method (all 0 before any).
    void getTextCursorRect(int& left, int& top, int& right, int& bottom) const;
    void resetInputMethod();

    // A menu bar (a GtkMenuBar) above the content.
    void setMenuBar(void* menuBar);
    void setCursor(void* cursor);

    // The GtkWindow and the X11 window id (0 before creation).
    void* nativeHandle() const noexcept;
    // The drawing area that shows the content (a GtkWidget), null before creation.
    void* contentWidget() const noexcept;
    // The cursor shown over the content (a GdkCursor), null for the default.
    void* cursor() const;
    unsigned long windowId() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// What a window's paint does: draws the pixels over a cairo context (a cairo_t), replacing what
// is there, through a surface over the pixels themselves.
void paintPixels(void* cairoContext, std::uint32_t* pixels, int width, int height);

// Runs the main loop until every queued event of the window system is handled (tests and
// modal-free waits).
void flushEvents();

} // namespace platform::gui
