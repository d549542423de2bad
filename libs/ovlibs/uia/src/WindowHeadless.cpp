// The headless windowing: native windows are pixel stores, painting runs from the main loop, modal
// loops iterate the program's main loop.

#include <algorithm>
#include <optional>
#include <utility>

#include "NativeLink.h"
#include "platform/Gui.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "uia/Application.h"
#include "uia/DeviceContext.h"
#include "uia/DisplayManager.h"
#include "uia/DragDropManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/InputState.h"
#include "uia/Window.h"

namespace OV::UIA {

namespace {

// The one window holding key focus, not owned. destroy() and the destructor clear it, so it does
// not dangle.
WindowBase* s_keyWindow = nullptr;
std::uint32_t s_syncMouseButtons = 0;
bool s_modalKeyInput = false;
GP::Rect s_workspace{0, 0, 1920, 1080};

} // namespace

// --- input state ---

std::uint32_t InputState::getSyncMouseButtons() noexcept
{
    return s_syncMouseButtons;
}

void InputState::setSyncMouseButtons(std::uint32_t buttons) noexcept
{
    s_syncMouseButtons = buttons;
}

bool InputState::getModalKeyInput() noexcept
{
    return s_modalKeyInput;
}

void InputState::setModalKeyInput(bool modal) noexcept
{
    s_modalKeyInput = modal;
}

// --- device context ---

void DeviceContext::updateFromPicture(const Picture& picture, bool)
{
    // The screen draws the offscreen picture straight from its pixels.
    if (&picture == m_window.getOffscreenPicture() && m_window.hasScreenWindow())
        return;
    // The pixel store is replaced, never blended: the windows paint opaque back buffers.
    Picture& target = m_window.getPixelStore();
    // Only the overlap is copied, from the top left corner. Each side steps by its own width: a
    // 100 x 50 picture going to an 80 x 60 store copies 80 pixels for 50 rows, with row 2 starting
    // at 200 in the source and at 160 in the target.
    const std::int32_t width = std::min(target.getWidth(), picture.getWidth());
    const std::int32_t height = std::min(target.getHeight(), picture.getHeight());
    if (width <= 0 || height <= 0 || picture.getData() == nullptr || target.getData() == nullptr)
        return;
    for (std::int32_t y = 0; y < height; ++y)
        std::copy_n(picture.getData() + std::size_t(y) * std::size_t(picture.getWidth()), width,
                    target.getData() + std::size_t(y) * std::size_t(target.getWidth()));
}

// --- windows ---

WindowBase::WindowBase() : m_self(std::make_shared<WindowBase*>(this)) {}

WindowBase::~WindowBase()
{
    if (m_native != nullptr) {
        // Set before the link goes, so that an onDestroyed() during the teardown does not call
        // destroy() on a window half destructed. No kWindowGone is sent on this path; only
        // destroy() sends it.
        m_native->destroying = true;
        m_native.reset();
    }
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
    if (m_exists)
        Application::removeWindow(this);
}

bool WindowBase::hasPlatformWindow() const
{
    return m_exists;
}

bool WindowBase::createNative(const GP::Rect& frame, const std::string& title, std::uint32_t style, bool dialog)
{
    if (m_exists)
        return false;
    m_frame = frame;
    m_title = title;
    m_style = style;
    const GP::Point size{frame.right - frame.left, frame.bottom - frame.top};
    // A frame with negative extent gives an empty store, while the screen window below is given at
    // least 1 x 1.
    m_pixels.setSize(std::max(size.x, 0), std::max(size.y, 0), true);
    m_pixels.clear(0);
    if (platform::gui::isAvailable()) {
        // destroy() leaves the old link in place, so it is dropped here before a new one is made.
        // The menu bar is forgotten with it, which lets setMenuBar() work again on the new screen
        // window.
        m_native.reset();
        m_screenMenuBar = nullptr;
        m_native = std::make_unique<NativeLink>(*this);
        platform::gui::WindowStyle screenStyle;
        screenStyle.resizable = (style & Window::CreateData::kStyleResizable) == 0x2 || (style & 0x3) == 0;
        // The closing bit has opposite senses: a dialog can be closed only if 0x10 is set, another
        // window unless 0x20 is set.
        screenStyle.closable = dialog ? (style & 0x10) != 0 : (style & 0x20) == 0;
        screenStyle.decorated = (style & (0x8 | 0x80)) == 0;
        screenStyle.floating = (style & 0x100) != 0;
        screenStyle.modal = dialog;
        if (!m_native->screen.create(title, frame.left, frame.top, std::max(size.x, 1), std::max(size.y, 1),
                                     screenStyle)) {
            // On failure m_exists is still false, so no event is sent and the window is not added
            // to the application, though frame, title and style keep the new values.
            m_native.reset();
            return false;
        }
        m_native->showPixels();
        DETAIL::acceptScreenDrops(*this);
    }
    // Set before the screen window is shown and before kWindowCreated, because most methods return
    // early without it; a handler calling invalidate() would otherwise have no effect.
    m_exists = true;
    m_visible = true;
    m_minimized = m_zoomed = m_fullScreen = false;
    if (m_native != nullptr)
        m_native->screen.show(true);
    Application::addWindow(this);
    EventData none;
    sendEvent(EventId::kWindowCreated, &none);
    return true;
}

void WindowBase::destroy()
{
    if (!m_exists)
        return;
    EventData none;
    // Sent while m_exists still holds, so handlers can still ask for size and position. The flag
    // falls right after, which makes a second destroy() return at once.
    sendEvent(EventId::kWindowGone, &none);
    m_exists = false;
    m_visible = false;
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
    GP::Region empty;
    m_dirty.expropriate(empty);
    // The screen window goes too (unless it is what went); its link stays until the next
    // creation or the destructor, as this may run inside the link's own callback.
    if (m_native != nullptr && !m_native->destroying) {
        m_native->destroying = true;
        m_native->screen.destroy();
    }
    Application::removeWindow(this);
}

bool WindowBase::hasScreenWindow() const noexcept
{
    return m_native != nullptr && m_native->screen.exists();
}

void* WindowBase::getScreenWindow() const noexcept
{
    return hasScreenWindow() ? &m_native->screen : nullptr;
}

void WindowBase::setOffscreenPicture(Picture* picture)
{
    // Only the pointer is kept, so the picture must outlive its use here. Null goes back to the
    // window's own pixel store.
    m_offscreen = picture;
    if (hasScreenWindow())
        m_native->showPixels();
}

GP::Point WindowBase::getSize(bool) const
{
    if (!m_exists)
        return {};
    return {m_frame.right - m_frame.left, m_frame.bottom - m_frame.top};
}

void WindowBase::setSize(const GP::Point& size, bool client)
{
    if (size == getSize(client))
        return;
    // Left and top stay, so the window grows or shrinks at its right and bottom edges.
    m_frame.right = m_frame.left + size.x;
    m_frame.bottom = m_frame.top + size.y;
    if (!m_exists)
        return;
    m_pixels.setSize(std::max(size.x, 0), std::max(size.y, 0), true);
    m_pixels.clear(0);
    if (hasScreenWindow()) {
        m_native->screen.setContentSize(std::max(size.x, 1), std::max(size.y, 1));
        // The store was just resized, so the screen must be given its pixel address and dimensions
        // again.
        m_native->showPixels();
    }
    // The handler hears of the new size first; the full repaint queued afterwards then runs from
    // the main loop with the new layout.
    EventData none;
    sendEvent(EventId::kWindowResized, &none);
    invalidate();
}

void WindowBase::toScreen(GP::Point& point) const
{
    // Uses the stored frame's origin, not the one the screen reports. NativeLink::textCursorRect()
    // relies on this to go back from screen to content coordinates.
    point.x += m_frame.left;
    point.y += m_frame.top;
}

void WindowBase::invalidate()
{
    const GP::Point size = getSize(true);
    invalidateRect({0, 0, size.x, size.y});
}

void WindowBase::invalidateRect(const GP::Rect& rect)
{
    if (!m_exists || rect.isEmpty())
        return;
    m_dirty.addFast(rect);
    schedulePaint();
}

void WindowBase::invalidateRegion(const GP::Region& region)
{
    if (!m_exists || region.isEmpty())
        return;
    GP::Region::add(m_dirty, m_dirty, region);
    schedulePaint();
}

void WindowBase::schedulePaint()
{
    // Many invalidations before the next loop turn share one paint, which covers the region
    // gathered in m_dirty.
    if (m_paintQueued)
        return;
    m_paintQueued = true;
    // The callback may outlive the window. It holds a weak handle on m_self, which the window's
    // destruction releases, so a late callback finds nothing and does nothing. m_paintQueued is
    // cleared before painting, so an invalidation made by a paint handler queues a new paint.
    std::weak_ptr<WindowBase*> self = m_self;
    platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [self] {
        if (const auto window = self.lock()) {
            (*window)->m_paintQueued = false;
            (*window)->paintNow();
        }
    });
}

bool WindowBase::paintNow()
{
    if (!m_exists || m_dirty.isEmpty())
        return false;
    // Read before the region is given up, as the screen update after the event still needs the
    // bounds.
    const GP::Rect bounds = m_dirty.extents();
    GP::Region empty;
    // Given up before kPaint is sent, so areas that the handler invalidates gather for the next
    // paint and are not lost when this one ends.
    m_dirty.expropriate(empty);
    DeviceContext context(*this);
    sendEvent(EventId::kPaint, &context);
    if (hasScreenWindow())
        m_native->screen.invalidate(bounds.left, bounds.top, bounds.right, bounds.bottom);
    return true;
}

void WindowBase::setKeyFocus()
{
    if (!m_exists)
        return;
    s_keyWindow = this;
    if (hasScreenWindow())
        m_native->screen.grabKeyFocus();
}

void WindowBase::releaseKeyFocus()
{
    // A window without the focus changes nothing here, so another window's focus cannot be taken
    // away.
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
}

bool WindowBase::hasKeyFocus() const noexcept
{
    return s_keyWindow == this;
}

// Activation messages may come in either order. If B is activated before A hears that it was
// deactivated, A no longer matches s_keyWindow and B keeps the focus.
void WindowBase::noteKeyWindow(bool active) noexcept
{
    if (active)
        s_keyWindow = this;
    else if (s_keyWindow == this)
        s_keyWindow = nullptr;
}

void WindowBase::show(bool visible)
{
    if (!m_exists)
        return;
    // Sent only on the change from hidden to visible, and before m_visible changes, so a handler
    // can prepare the content first.
    if (visible && !m_visible) {
        EventData none;
        sendEvent(EventId::kAboutToShow, &none);
    }
    m_visible = visible;
    if (hasScreenWindow())
        m_native->screen.show(visible);
}

void WindowBase::activate()
{
    if (!m_exists)
        return;
    if (hasScreenWindow())
        m_native->screen.present();
}

GP::Point WindowBase::getPosition(bool client) const
{
    // Stands for no window, but is also a position a real window could have; test
    // hasPlatformWindow() to tell them apart.
    if (!m_exists)
        return {-1, -1};
    // On screen the window system is asked, and client picks the content's origin over the
    // frame's. Without a screen window both are the stored frame's corner.
    if (hasScreenWindow()) {
        int x = 0, y = 0, width = 0, height = 0;
        if (client)
            m_native->screen.getContentRect(x, y, width, height);
        else
            m_native->screen.getFramePosition(x, y);
        return {x, y};
    }
    return {m_frame.left, m_frame.top};
}

void WindowBase::setPosition(const GP::Point& position, bool)
{
    if (!m_exists)
        return;
    const GP::Point size{m_frame.right - m_frame.left, m_frame.bottom - m_frame.top};
    m_frame = {position.x, position.y, position.x + size.x, position.y + size.y};
    if (hasScreenWindow())
        m_native->screen.move(position.x, position.y);
}

void WindowBase::minimize()
{
    if (!m_exists || m_minimized)
        return;
    // On screen m_minimized is not set here: NativeLink::onStateChanged() sets it once the window
    // system reports the change. Without a screen window nobody reports, so the flag is set
    // directly.
    if (hasScreenWindow())
        m_native->screen.minimize();
    else
        m_minimized = true;
}

void WindowBase::normalSize()
{
    if (!m_exists || !m_minimized)
        return;
    if (hasScreenWindow())
        m_native->screen.unminimize();
    else
        m_minimized = false;
}

void WindowBase::idealSize()
{
    if (!m_exists || m_minimized)
        return;
    // On screen the ideal size is the maximized one. Calling again on a zoomed window does
    // nothing; it does not toggle back.
    if (hasScreenWindow()) {
        if (!m_zoomed)
            m_native->screen.maximize();
        return;
    }
    // Without a screen window, the handler of kIdealSize fills in the size. If nobody handles the
    // event, the size stays as it is.
    IdealSizeEventData query;
    if (sendEvent(EventId::kIdealSize, &query))
        setSize(query.size, true);
}

bool WindowBase::isIdealSize()
{
    if (!m_exists || m_minimized)
        return false;
    if (hasScreenWindow())
        return m_zoomed;
    IdealSizeEventData query;
    // With no answer there is no other size to go to, so the present one counts as ideal.
    if (!sendEvent(EventId::kIdealSize, &query))
        return true;
    return getSize(true) == query.size;
}

void WindowBase::setFullScreenMode(const GP::Point&)
{
    // The program's main window and stand-alone windows only.
    const bool standalone = dynamic_cast<StandaloneWindow*>(this) != nullptr || dynamic_cast<MainWindow*>(this) != nullptr;
    if (!m_exists || m_fullScreen || !standalone)
        return;
    // Set at once, unlike m_minimized, so a second call returns before the window system has
    // answered. onStateChanged() later overwrites it with the reported state.
    m_fullScreen = true;
    if (hasScreenWindow())
        m_native->screen.setFullScreen(true);
    std::int32_t zero = 0;
    sendEvent(EventId::kWindowResized, &zero);
}

void WindowBase::resetFullScreenMode()
{
    if (!m_exists || !m_fullScreen)
        return;
    m_fullScreen = false;
    if (hasScreenWindow())
        m_native->screen.setFullScreen(false);
    std::int32_t zero = 0;
    sendEvent(EventId::kWindowResized, &zero);
}

void WindowBase::getState(WindowState& state) const
{
    if (!m_exists)
        return;
    // 2 is minimized, 1 shown and 0 hidden, the codes restoreState() reads. Minimized is tested
    // first, since a minimized window normally still has m_visible set.
    state.show = m_minimized ? 2 : m_visible ? 1 : 0;
    state.position = getPosition(false);
    state.size = getSize(true);
    // The popup test comes first, so a popup whose style also has 0x100 is reported as 5, not 4.
    if (dynamic_cast<const PopupWindow*>(this) != nullptr)
        state.kind = 5;
    else if ((m_style & 0x100) != 0)
        state.kind = 4;
    else
        state.kind = 3;
}

void WindowBase::restoreState(const WindowState& state)
{
    if (!m_exists)
        return;
    // A size that fits no display is dropped, not applied as 0 x 0.
    const GP::Point size = fixupWindowState(state).size;
    if (size.x > 0 && size.y > 0)
        setSize(size, true);
    // A coordinate below -9999 means that no position was stored: {-10000, 40} leaves the window
    // where it is, while {-200, 40} is applied, as on a screen to the left.
    if (state.position.x >= -9999 && state.position.y >= -9999)
        setPosition(state.position, false);
    if (state.show == 0) {
        show(false);
        return;
    }
    if (!m_visible)
        show(true);
    // Runs after the window was made visible, so one saved as minimized comes back as shown and
    // minimized, not hidden.
    if (state.show == 2)
        minimize();
}

WindowState WindowBase::fixupWindowState(const WindowState& state)
{
    // The union of the screens once the display manager knows them, else the work area.
    GP::Rect bounds;
    if (!DisplayManager::getDisplays().empty())
        bounds = DisplayManager::getDisplayBounds();
    else
        Window::getDesktopWorkspaceRect(bounds);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    WindowState out = state;
    // An oversized state is dropped whole, not trimmed: with bounds of 1920 x 1080, 2000 x 500
    // becomes 0 x 0, while 1920 x 1080 itself passes. The position is not checked.
    if (state.size.x < 0 || state.size.y < 0 || state.size.x > width || state.size.y > height)
        out.size = {0, 0};
    return out;
}

bool WindowBase::injectMouseButton(GP::Point position, std::uint32_t button, bool press, std::uint32_t modifiers)
{
    // A click count of 0 makes deliverMouseButton() count the presses itself.
    return deliverMouseButton(position, button, press, modifiers, 0);
}

bool WindowBase::deliverMouseButton(GP::Point position, std::uint32_t button, bool press, std::uint32_t modifiers,
                                    std::uint32_t clicks)
{
    std::uint32_t held = InputState::getSyncMouseButtons();
    // Buttons are bits: with 1 held, pressing 2 gives 3, and releasing 1 then leaves 2. This is
    // updated before the event goes out, so handlers read the new state, and it keeps the physical
    // button even when the event below reports another.
    InputState::setSyncMouseButtons(press ? held | button : held & ~button);
    MouseButtonEventData data;
    data.x = position.x;
    data.y = position.y;
    data.modifiers = modifiers;
    data.button = button;
    if (button == MouseButtonEventData::kLeft) {
        // Control with the left button acts as the right one. That is decided at the press and
        // remembered, so the release is reported as right too, even if Control was let go in
        // between. The Control modifier is removed from what handlers see.
        if (press)
            m_leftIsRight = (modifiers & Modifier::kControl) != 0;
        if (m_leftIsRight) {
            data.button = MouseButtonEventData::kRight;
            data.modifiers &= ~Modifier::kControl;
        }
    }
    if (press) {
        // Without a count from the window system, presses of the same button count on.
        m_clickCount = clicks != 0 ? clicks : data.button == m_lastPressButton ? m_clickCount + 1 : 1;
        m_lastPressButton = data.button;
        // Even counts are double clicks: four presses in a row give press, double click, press,
        // double click. A press of another button restarts the count at 1.
        data.action = m_clickCount % 2 == 0 ? MouseButtonEventData::kDoubleClick : MouseButtonEventData::kPress;
    } else {
        data.action = MouseButtonEventData::kRelease;
    }
    return sendEvent(EventId::kMouseButton, &data);
}

bool WindowBase::injectMouseMove(GP::Point position, std::uint32_t modifiers)
{
    MouseMoveEventData data;
    data.x = position.x;
    data.y = position.y;
    data.modifiers = modifiers;
    // The button state is shared by all windows, so a move here is a drag even if the button went
    // down over another window.
    const bool dragging = InputState::getSyncMouseButtons() != 0;
    return sendEvent(dragging ? EventId::kMouseDrag : EventId::kMouseMove, &data);
}

bool WindowBase::injectMouseWheel(GP::Point position, std::int32_t deltaX, std::int32_t deltaY,
                                  std::uint32_t modifiers)
{
    bool handled = false;
    for (const auto& [delta, axis] : {std::pair{deltaX, MouseWheelEventData::kHorizontal},
                                      std::pair{deltaY, MouseWheelEventData::kVertical}}) {
        // One event goes out for each axis that moved: (2, -3) sends horizontal 2 and then
        // vertical -3, (0, -3) only the vertical one.
        if (delta == 0)
            continue;
        MouseWheelEventData data;
        data.x = position.x;
        data.y = position.y;
        data.modifiers = modifiers;
        data.delta = delta;
        data.axis = axis;
        // The call stands left of the ||, so the vertical event is sent even when the horizontal
        // one was handled.
        handled = sendEvent(EventId::kMouseWheel, &data) || handled;
    }
    return handled;
}

// Goes to this window only. The offer to the application, the text-editing commands and the
// shortcuts belong to NativeLink::onKey().
bool WindowBase::injectKey(std::uint32_t key, bool down, bool firstPress)
{
    KeyEventData data;
    data.key = key;
    data.firstPress = firstPress;
    return sendEvent(down ? EventId::kKeyDown : EventId::kKeyUp, &data);
}

void Window::getDesktopWorkspaceRect(GP::Rect& rect)
{
    if (!platform::gui::isAvailable()) {
        rect = s_workspace;
        return;
    }
    // The work area of the main screen; all zero without one.
    rect = {};
    const std::vector<platform::gui::Monitor> screens = platform::gui::monitors();
    if (!screens.empty()) {
        const platform::gui::Monitor& m = screens.front();
        rect = {m.workX, m.workY, m.workX + m.workWidth, m.workY + m.workHeight};
    }
}

// Takes effect only where no screen is available; otherwise getDesktopWorkspaceRect() asks the
// monitors.
void Window::setDesktopWorkspaceRect(const GP::Rect& rect)
{
    s_workspace = rect;
}

bool Window::createWindow(const CreateData& data)
{
    m_createData = data;
    // Without kRectGiven the frame is empty, and createNative() then makes an empty pixel store.
    GP::Rect frame = (data.flags & CreateData::kRectGiven) != 0 ? data.rect : GP::Rect{};
    // A window given a parent opens centred on it.
    if ((data.flags & CreateData::kParentGiven) != 0 && data.parent != nullptr && data.parent->hasPlatformWindow()) {
        const GP::Point at = data.parent->getScreenPosition();
        const GP::Point room = data.parent->getSize(false);
        const std::int32_t w = frame.right - frame.left;
        const std::int32_t h = frame.bottom - frame.top;
        // Only the size of the given rectangle counts here. A 400 x 200 window on an 800 x 600
        // parent at (100, 100) opens at 100 + 400 / 2 = 300 and 100 + 400 / 2 = 300. One larger
        // than its parent sticks out evenly on both sides.
        frame.left = at.x + (room.x - w) / 2;
        frame.top = at.y + (room.y - h) / 2;
        frame.right = frame.left + w;
        frame.bottom = frame.top + h;
    }
    return createNative(frame, data.title, data.style, dynamic_cast<Dialog*>(this) != nullptr);
}

// --- dialogs ---

Dialog::Dialog() : m_alive(std::make_shared<Dialog*>(this)) {}

Dialog::~Dialog() = default;

std::uint32_t Dialog::doDialog(const CreateData& data)
{
    // Reset before the window is created, so an endDialog() from a kWindowCreated handler is kept:
    // the window is destroyed there, the loop below is not entered and that code is returned.
    m_ended = false;
    m_endCode = 0;
    // Failure returns 0, which is also the code that Escape ends a dialog with, so callers cannot
    // tell the two apart.
    if (!createWindow(data))
        return 0;
    m_running = true;
    // Events for the whole program are handled in here, other windows included. The second
    // condition ends the loop when the window is destroyed without endDialog(); the code is then
    // still 0.
    while (!m_ended && hasPlatformWindow())
        platform::RunLoop::instance().iterate(true);
    m_running = false;
    if (hasPlatformWindow())
        destroy();
    return m_endCode;
}

bool Dialog::onEvent(std::uint32_t eventId, void* eventData)
{
    if ((eventId == EventId::kQueryClose || eventId == EventId::kQueryCancel) && eventData != nullptr) {
        // Closing and cancelling are allowed separately: with m_permissions at 2, Escape ends the
        // dialog but a close request is refused.
        const std::uint32_t bit = eventId == EventId::kQueryClose ? 1 : 2;
        static_cast<QueryEventData*>(eventData)->answer = (m_permissions & bit) != 0 ? 1 : 0;
        return true;
    }
    return Window::onEvent(eventId, eventData);
}

void Dialog::endDialog(std::uint32_t code)
{
    m_endCode = code;
    m_ended = true;
    // While doDialog() runs, only the code and the flag are set, and its loop destroys the window
    // on the way out. A dialog shown without that loop has to go here.
    if (!m_running && hasPlatformWindow())
        destroy();
}

void Dialog::postEndDialog(std::uint32_t code)
{
    // Ends the dialog from a later loop turn, so the caller can finish first. The weak handle
    // makes this a no-op if the dialog has been deleted by then.
    std::weak_ptr<Dialog*> alive = m_alive;
    platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [alive, code] {
        if (const auto dialog = alive.lock())
            (*dialog)->endDialog(code);
    });
}

} // namespace OV::UIA
