#pragma once
// OV::QGL::FormContainer: holds up to 128 forms at rectangles in its own coordinates, routes
// events to them (the capture form, the form under the pointer, or all), knows the capture,
// mouse-over and cursor forms, and translates between form and container coordinates. It never
// owns its forms: whoever adds a form keeps it. Subclasses supply the focus, selection and screen
// translations. Main thread only.

#include <array>
#include <cstdint>

#include "gp/Point.h"
#include "gp/Region.h"

namespace OV::UIA {
class EventTarget;
struct MouseEventData;
} // namespace OV::UIA

namespace OV::QGL {

class Control;
class Form;
class ManagerContainer;

class FormContainer {
public:
    static constexpr std::uint32_t kMaxForms = 128;

    struct Entry {
        Form* form = nullptr;
        OV::GP::Rect position;
    };

    FormContainer() = default;
    FormContainer(const FormContainer&) = delete;
    FormContainer& operator=(const FormContainer&) = delete;
    virtual ~FormContainer();

    virtual void setParent(FormContainer* parent);
    virtual bool sendEvent(std::uint32_t eventId, void* eventData);
    // Return the count afterwards; a full container adds nothing and returns 0.
    virtual std::uint32_t addForm(Form* form, bool visible);
    virtual std::uint32_t addForm(Form* form, OV::GP::Rect rect, bool visible);
    virtual std::uint32_t createAndAddForm(Form* form, std::uint32_t resourceId, bool visible);
    virtual std::uint32_t createAndAddForm(Form* form, std::uint32_t resourceId, OV::GP::Rect rect, bool visible);
    virtual void removeForm(Form* form);
    virtual void resetForms();
    virtual void doLayout(const Form* form);
    virtual void setVisible(Form& form, bool visible);
    virtual void swapVisibility(Form& first, Form& second);
    virtual void resizeForm(Form& form, std::int32_t width, std::int32_t height);
    virtual void onControlEnableChanged(const Control& control) = 0;
    virtual void onControlVisibleChanged(const Control& control) = 0;
    virtual void onControlSelected(const Control& control, const Form& form, bool selected) = 0;
    virtual void onControlKeyFocusChanged(const Control& control, bool focus) = 0;
    virtual void onFormKeyFocusChanged(const Form& form, bool focus) = 0;
    virtual void onChildOptDataDirty();
    virtual bool setMouseCapture(Form& form);
    virtual bool releaseMouseCapture();
    virtual void setCursor(Form& form, void* cursor);
    virtual void resetCursor();
    virtual void resetKeyFocusElement();
    virtual OV::UIA::EventTarget* getKeyFocusElement() const;
    virtual void onFormChanged(Form& form);
    virtual void onLayout(const Form* form);
    virtual void onFrameTimer(void* eventData);
    virtual void translateRectFormToContainer(const Form& form, OV::GP::Rect& rect) const;
    virtual void translatePointFormToContainer(const Form& form, OV::GP::Point& point) const;
    virtual void translatePointContainerToForm(const Form& form, OV::GP::Point& point) const;
    virtual void translateRectFormToScreen(const Form& form, OV::GP::Rect& rect) const = 0;
    virtual void translateRectFormToWindow(const Form& form, OV::GP::Rect& rect) const = 0;
    virtual void translatePointFormToScreen(const Form& form, OV::GP::Point& point) const = 0;
    virtual void translatePointFormToWindow(const Form& form, OV::GP::Point& point) const = 0;
    virtual void translatePointFormToOverlay(const Form& form, OV::GP::Point& point) const = 0;
    virtual void translateRectFormToOverlay(const Form& form, OV::GP::Rect& rect) const = 0;
    virtual ManagerContainer* getManagerContainer() const;
    virtual Control* getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const;
    virtual Control* getControlWithAutomationID(std::int32_t automationId) const;
    virtual bool onEvent(std::uint32_t eventId, void* eventData);
    virtual bool onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data);

    void setFormPosition(const Form& form, OV::GP::Point topLeft);
    Form* getFormAtIndex(std::uint32_t index) const;
    std::uint32_t getFormCount() const noexcept { return m_count; }
    const Entry* findEntry(const Form& form) const;
    // Largest right and bottom of the visible forms.
    OV::GP::Point getSize() const;
    Form* getFormFromPoint(OV::GP::Point point) const;
    FormContainer* getParent() const noexcept { return m_parent; }
    Form* getCaptureForm() const noexcept { return m_captureForm; }
    Form* getMouseOverForm() const noexcept { return m_mouseOverForm; }
    Form* getCursorForm() const noexcept { return m_cursorForm; }

    // Held while forms are shown, hidden, resized or laid out and while the window paints.
    class LayoutLock {
    public:
        explicit LayoutLock(FormContainer& container) noexcept : m_container(container) { ++m_container.m_layoutLock; }
        ~LayoutLock() { --m_container.m_layoutLock; }
        LayoutLock(const LayoutLock&) = delete;
        LayoutLock& operator=(const LayoutLock&) = delete;

    private:
        FormContainer& m_container;
    };
    bool isLayoutLocked() const noexcept { return m_layoutLock > 0; }

protected:
    Entry* entryOf(const Form& form);
    // Sends to the form with the payload's point moved into its coordinates, restored after.
    bool sendToForm(Form& form, std::uint32_t eventId, void* eventData, bool pointCarrying);

    FormContainer* m_parent = nullptr;
    std::array<Entry, kMaxForms> m_entries{};
    std::uint32_t m_count = 0;
    std::int32_t m_timerDepth = 0;
    std::int32_t m_layoutLock = 0;
    Form* m_captureForm = nullptr;
    Form* m_mouseOverForm = nullptr;
    Form* m_cursorForm = nullptr;
};

} // namespace OV::QGL
