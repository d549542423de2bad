/*
 * Connects the forms of a form manager to a native window. Input state, cursor, text input and
 * clipboard calls are passed to the OV::UIA layer; those that need the window do nothing while
 * getWindowBase() gives null. In the other direction, handleWindowEvent answers size queries from
 * the form manager and hands other window events to the form when exactly one exists.
 */
#include "qgl/Frame.h"

#include "qgl/Events.h"
#include "qgl/FormManager.h"
#include "uia/ClipBoard.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/InputState.h"
#include "uia/WindowBase.h"

namespace OV::QGL {

WindowingFrame::WindowingFrame(ManagerContainer* parent, FormManager* formManager, bool owned)
    : Frame(parent, formManager, owned)
{
    // The manager may be null, and later uses of m_formManager test for that again.
    if (m_formManager != nullptr)
        m_formManager->setManagerContainer(this);
}

std::uint32_t WindowingFrame::getSyncMouseButtons() const
{
    return OV::UIA::InputState::getSyncMouseButtons();
}

bool WindowingFrame::getModalKeyInput() const
{
    return OV::UIA::InputState::getModalKeyInput();
}

void WindowingFrame::setModalKeyInput(bool modal)
{
    OV::UIA::InputState::setModalKeyInput(modal);
}

void* WindowingFrame::getStdCursor(OV::UIA::CursorSupport::StdCursor cursor) const
{
    // The range test guards the array index below; eNumStdCursors itself is refused too.
    if (cursor < 0 || cursor >= OV::UIA::CursorSupport::eNumStdCursors)
        return nullptr;
    return OV::UIA::CursorManager::s_hStdCursors[std::size_t(cursor)];
}

void WindowingFrame::textInputStart(OV::UIA::TextInputBase* target)
{
    if (OV::UIA::WindowBase* window = getWindowBase())
        window->setTextInputTarget(target);
}

void WindowingFrame::textInputEnd()
{
    if (OV::UIA::WindowBase* window = getWindowBase())
        window->setTextInputTarget(nullptr);
}

void WindowingFrame::textInputResetMarkedRange()
{
    if (OV::UIA::WindowBase* window = getWindowBase())
        window->textInputResetMarkedRange();
}

std::optional<std::string> WindowingFrame::getTextFromClipboard() const
{
    OV::UIA::TextClipBoardFormat format;
    // An empty optional means that no text format was obtained, which differs from a clipboard
    // holding an empty string.
    if (!OV::UIA::ClipBoard::getFormat(format))
        return std::nullopt;
    return format.getValue();
}

void WindowingFrame::copyToClipboard(const std::string& text)
{
    OV::UIA::TextClipBoardFormat format;
    format.setValue(text);
    OV::UIA::ClipBoard::setFormat(format);
}

// An empty optional tells the caller that the window event has no toolkit counterpart.
std::optional<std::uint32_t> WindowingFrame::translateWindowEventToQGLEvent(std::uint32_t eventId) const
{
    if (eventId == OV::UIA::EventId::kCaptureLost)
        return QGLEvent::kCancel;
    if (eventId == OV::UIA::EventId::kKeyFocusLost)
        return QGLEvent::kReleaseKeyFocus;
    return std::nullopt;
}

Frame::WindowEventResult WindowingFrame::handleWindowEvent(std::uint32_t eventId, void* eventData)
{
    using namespace OV::UIA::EventId;
    // Both ends of the range are accepted; ids outside it give a default result.
    if (eventId < kWindowCreated || eventId > 1000999)
        return {};
    WindowEventResult result{true, false};
    if (eventId == kSizeLimits) {
        if (m_formManager != nullptr && eventData != nullptr)
            if (const auto size = m_formManager->getMinSize()) {
                auto* query = static_cast<OV::UIA::SizeLimitsEventData*>(eventData);
                // The bit is added with OR, so flags the sender has already set survive.
                query->flags |= 1;
                query->size = *size;
                result.answered = true;
            }
        // Size queries end here with or without an answer, so they are never forwarded to a form.
        return result;
    }
    if (eventId == kIdealSize) {
        if (m_formManager != nullptr && eventData != nullptr)
            if (const auto size = m_formManager->getOptimalSize()) {
                static_cast<OV::UIA::IdealSizeEventData*>(eventData)->size = *size;
                result.answered = true;
            }
        return result;
    }
    if (m_formManager == nullptr)
        return result;
    // The manager learns of the new size before the form receives the same event below.
    if (eventId == kWindowResized)
        m_formManager->onFrameSizeChanged();
    // With no form or with several there is no single receiver, and the event stays unanswered.
    if (m_formManager->getFormCount() == 1)
        result.answered = m_formManager->getFormAtIndex(0)->sendEvent(eventId, eventData);
    return result;
}

} // namespace OV::QGL
