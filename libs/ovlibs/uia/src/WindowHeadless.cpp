// The headless windowing: native windows are pixel stores, painting runs from the main loop, modal
// loops iterate the program's main loop.

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/RunLoop.h"
#include "uia/Application.h"
#include "uia/Cursor.h"
#include "uia/DeviceContext.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/InputState.h"
#include "uia/Window.h"

namespace OV::UIA {

namespace {

WindowBase* s_keyWindow = nullptr;
std::uint32_t s_syncMouseButtons = 0;
bool s_modalKeyInput = false;
GP::Rect s_workspace{0, 0, 1920, 1080};
char s_cursorTokens[CursorSupport::eNumStdCursors];

} // namespace

// --- input state, cursors ---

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

const std::array<void*, CursorSupport::eNumStdCursors> CursorManager::s_hStdCursors = {
    &s_cursorTokens[0], &s_cursorTokens[1], &s_cursorTokens[2], &s_cursorTokens[3],
    &s_cursorTokens[4], &s_cursorTokens[5], &s_cursorTokens[6], &s_cursorTokens[7],
    &s_cursorTokens[8], &s_cursorTokens[9], &s_cursorTokens[10]};

// --- device context ---

void DeviceContext::updateFromPicture(const Picture& picture, bool)
{
    // The pixel store is replaced, never blended: the windows paint opaque back buffers.
    Picture& target = m_window.getPixelStore();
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
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
    if (m_exists)
        Application::removeWindow(this);
}

bool WindowBase::hasPlatformWindow() const
{
    return m_exists;
}

bool WindowBase::createNative(const GP::Rect& frame, const std::string& title)
{
    if (m_exists)
        return false;
    m_frame = frame;
    m_title = title;
    m_exists = true;
    m_visible = true;
    const GP::Point size = getSize(true);
    m_pixels.setSize(std::max(size.x, 0), std::max(size.y, 0), true);
    m_pixels.clear(0);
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
    sendEvent(EventId::kWindowGone, &none);
    m_exists = false;
    m_visible = false;
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
    GP::Region empty;
    m_dirty.expropriate(empty);
    Application::removeWindow(this);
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
    m_frame.right = m_frame.left + size.x;
    m_frame.bottom = m_frame.top + size.y;
    if (!m_exists)
        return;
    m_pixels.setSize(std::max(size.x, 0), std::max(size.y, 0), true);
    m_pixels.clear(0);
    EventData none;
    sendEvent(EventId::kWindowResized, &none);
    invalidate();
}

void WindowBase::toScreen(GP::Point& point) const
{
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
    if (m_paintQueued)
        return;
    m_paintQueued = true;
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
    GP::Region empty;
    m_dirty.expropriate(empty);
    DeviceContext context(*this);
    sendEvent(EventId::kPaint, &context);
    return true;
}

void WindowBase::setKeyFocus()
{
    if (m_exists)
        s_keyWindow = this;
}

void WindowBase::releaseKeyFocus()
{
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
}

bool WindowBase::hasKeyFocus() const noexcept
{
    return s_keyWindow == this;
}

bool WindowBase::injectMouseButton(GP::Point position, std::uint32_t button, bool press, std::uint32_t modifiers)
{
    std::uint32_t held = InputState::getSyncMouseButtons();
    InputState::setSyncMouseButtons(press ? held | button : held & ~button);
    MouseButtonEventData data;
    data.x = position.x;
    data.y = position.y;
    data.modifiers = modifiers;
    data.button = button;
    if (button == MouseButtonEventData::kLeft) {
        if (press)
            m_leftIsRight = (modifiers & Modifier::kControl) != 0;
        if (m_leftIsRight) {
            data.button = MouseButtonEventData::kRight;
            data.modifiers &= ~Modifier::kControl;
        }
    }
    if (press) {
        m_clickCount = data.button == m_lastPressButton ? m_clickCount + 1 : 1;
        m_lastPressButton = data.button;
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
    const bool dragging = InputState::getSyncMouseButtons() != 0;
    return sendEvent(dragging ? EventId::kMouseDrag : EventId::kMouseMove, &data);
}

bool WindowBase::injectMouseWheel(GP::Point position, std::int32_t deltaX, std::int32_t deltaY,
                                  std::uint32_t modifiers)
{
    bool handled = false;
    for (const auto& [delta, axis] : {std::pair{deltaX, MouseWheelEventData::kHorizontal},
                                      std::pair{deltaY, MouseWheelEventData::kVertical}}) {
        if (delta == 0)
            continue;
        MouseWheelEventData data;
        data.x = position.x;
        data.y = position.y;
        data.modifiers = modifiers;
        data.delta = delta;
        data.axis = axis;
        handled = sendEvent(EventId::kMouseWheel, &data) || handled;
    }
    return handled;
}

bool WindowBase::injectKey(std::uint32_t key, bool down, bool firstPress)
{
    KeyEventData data;
    data.key = key;
    data.firstPress = firstPress;
    return sendEvent(down ? EventId::kKeyDown : EventId::kKeyUp, &data);
}

void Window::getDesktopWorkspaceRect(GP::Rect& rect)
{
    rect = s_workspace;
}

void Window::setDesktopWorkspaceRect(const GP::Rect& rect)
{
    s_workspace = rect;
}

bool Window::createWindow(const CreateData& data)
{
    m_createData = data;
    const GP::Rect frame = (data.flags & CreateData::kRectGiven) != 0 ? data.rect : GP::Rect{};
    return createNative(frame, data.title);
}

// --- dialogs ---

Dialog::Dialog() : m_alive(std::make_shared<Dialog*>(this)) {}

Dialog::~Dialog() = default;

std::uint32_t Dialog::doDialog(const CreateData& data)
{
    m_ended = false;
    m_endCode = 0;
    if (!createWindow(data))
        return 0;
    m_running = true;
    while (!m_ended && hasPlatformWindow())
        platform::RunLoop::instance().iterate(true);
    m_running = false;
    if (hasPlatformWindow())
        destroy();
    return m_endCode;
}

void Dialog::endDialog(std::uint32_t code)
{
    m_endCode = code;
    m_ended = true;
    if (!m_running && hasPlatformWindow())
        destroy();
}

void Dialog::postEndDialog(std::uint32_t code)
{
    std::weak_ptr<Dialog*> alive = m_alive;
    platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [alive, code] {
        if (const auto dialog = alive.lock())
            (*dialog)->endDialog(code);
    });
}

} // namespace OV::UIA
