#pragma once
// OV::QGL::Frame: what a form manager asks of the window it sits in (focus, size, translation,
// invalidation, cursors, overlay hooks, input state, text input, clipboard and the translation of
// window events). WindowingFrame implements the part that does not depend on the window kind.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "gp/Point.h"
#include "gp/Region.h"
#include "qgl/ManagerContainer.h"
#include "uia/Cursor.h"

namespace OV::UIA {
class TextInputBase;
}

namespace OV::QGL {

class Frame : public ManagerContainer {
public:
    // What handleWindowEvent did with a window event.
    struct WindowEventResult {
        bool taken = false;
        bool answered = false;
    };

    using ManagerContainer::ManagerContainer;

    virtual bool isFrameNull() const = 0;
    virtual void setFrameKeyFocus() = 0;
    virtual void releaseFrameKeyFocus() = 0;
    virtual OV::GP::Point getFrameSize() const = 0;
    virtual void setFrameSize(const OV::GP::Point& size) = 0;
    virtual void frameToWindow(OV::GP::Point& point) const = 0;
    virtual void frameToScreen(OV::GP::Point& point) const = 0;
    virtual void invalidateFrame() = 0;
    virtual void invalidateFrameRect(const OV::GP::Rect& rect) = 0;
    virtual void setFrameCursor(void* cursor) = 0;
    virtual void resetFrameCursor() = 0;
    // May change the rectangle the form manager proposes for the overlay form.
    virtual void onShowOverlayControl(OV::GP::Rect& rect) = 0;
    virtual void onHideOverlayControl() = 0;
    virtual std::uint32_t getSyncMouseButtons() const = 0;
    virtual bool getModalKeyInput() const = 0;
    virtual void setModalKeyInput(bool modal) = 0;
    virtual void* getStdCursor(OV::UIA::CursorSupport::StdCursor cursor) const = 0;
    virtual void textInputStart(OV::UIA::TextInputBase* target) = 0;
    virtual void textInputEnd() = 0;
    virtual void textInputResetMarkedRange() = 0;
    virtual std::optional<std::string> getTextFromClipboard() const = 0;
    virtual void copyToClipboard(const std::string& text) = 0;
    // The toolkit event a window event stands for, if any.
    virtual std::optional<std::uint32_t> translateWindowEventToQGLEvent(std::uint32_t eventId) const = 0;
    virtual WindowEventResult handleWindowEvent(std::uint32_t eventId, void* eventData) = 0;
};

class WindowingFrame : public Frame {
public:
    // As ManagerContainer; a form manager's frame becomes this frame.
    WindowingFrame(ManagerContainer* parent, FormManager* formManager, bool owned);

    std::uint32_t getSyncMouseButtons() const override;
    bool getModalKeyInput() const override;
    void setModalKeyInput(bool modal) override;
    void* getStdCursor(OV::UIA::CursorSupport::StdCursor cursor) const override;
    void textInputStart(OV::UIA::TextInputBase* target) override;
    void textInputEnd() override;
    void textInputResetMarkedRange() override;
    std::optional<std::string> getTextFromClipboard() const override;
    void copyToClipboard(const std::string& text) override;
    std::optional<std::uint32_t> translateWindowEventToQGLEvent(std::uint32_t eventId) const override;
    WindowEventResult handleWindowEvent(std::uint32_t eventId, void* eventData) override;
};

} // namespace OV::QGL
