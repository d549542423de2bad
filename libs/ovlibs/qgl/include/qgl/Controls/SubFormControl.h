#pragma once
// OV::QGL::SubFormControl ("SubForm"): a control that embeds a whole form, created from a
// registered form class name or read from a form resource; at the same time the form container
// of that one form. The embedded form's coordinates are the control's form's moved by the
// control's top-left. The control owns the embedded form. It registers as a timer listener of its
// form and relays every timer event, so the embedded form's control timers run.
// OV::QGL::StackedSubFormControl ("StackedSubForm") always embeds an empty StackedForm.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "qgl/Control.h"
#include "qgl/FormContainer.h"

namespace OV::QGL {

class StackedForm;

class SubFormControl : public Control, public FormContainer {
public:
    static constexpr std::uint32_t kVersion = 1;

    static const char* getClassID() noexcept { return "SubForm"; }
    static Control* createControl();

    SubFormControl();
    ~SubFormControl() override;

    bool sendEvent(std::uint32_t eventId, void* eventData) override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void setPosition(const OV::GP::Rect& rect) override;
    bool isTransparent() const override;
    bool getOpaqueRegion(OV::GP::Region& region) override;
    void setVisible(bool visible) override;
    using FormContainer::setVisible;
    bool getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects) override;
    void resetInvalidAspects() override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onFormChanged() override;
    using FormContainer::onFormChanged;
    bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region) override;
    using Control::onDraw;
    // Version 1; 0 fails; a newer one is refused (reported once) instead of ending the program.
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;
    FormContainer* castToFormContainer() override { return this; }

    void setCursor(Form& form, void* cursor) override;
    void setCursor(void* cursor);
    void resetCursor() override;
    void onControlEnableChanged(const Control& control) override;
    void onControlVisibleChanged(const Control& control) override;
    void onControlSelected(const Control& control, const Form& form, bool selected) override;
    void onControlKeyFocusChanged(const Control& control, bool focus) override;
    void onFormKeyFocusChanged(const Form& form, bool focus) override;
    void onChildOptDataDirty() override;
    bool setMouseCapture(Form& form) override;
    bool releaseMouseCapture() override;
    Control* getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const override;
    Control* getControlWithAutomationID(std::int32_t automationId) const override;
    void translateRectFormToContainer(const Form& form, OV::GP::Rect& rect) const override;
    void translatePointFormToContainer(const Form& form, OV::GP::Point& point) const override;
    void translatePointContainerToForm(const Form& form, OV::GP::Point& point) const override;
    void translateRectFormToScreen(const Form& form, OV::GP::Rect& rect) const override;
    void translateRectFormToWindow(const Form& form, OV::GP::Rect& rect) const override;
    void translatePointFormToScreen(const Form& form, OV::GP::Point& point) const override;
    void translatePointFormToWindow(const Form& form, OV::GP::Point& point) const override;
    void translatePointFormToOverlay(const Form& form, OV::GP::Point& point) const override;
    void translateRectFormToOverlay(const Form& form, OV::GP::Rect& rect) const override;
    virtual Form* onCreateEmbeddedForm();

    void setFormResourceID(std::uint32_t id);
    std::uint32_t getFormResourceID() const noexcept { return m_formResourceId; }
    void setFormClassName(const std::string& name) { m_formClassName = name; }
    const std::string& getFormClassName() const noexcept { return m_formClassName; }
    Form* getEmbeddedForm() const noexcept { return m_embedded.get(); }

private:
    OV::GP::Point topLeft() const noexcept { return {m_position.left, m_position.top}; }
    void dropEmbeddedForm();

    std::uint32_t m_formResourceId = 0;
    std::unique_ptr<Form> m_embedded;
    std::string m_formClassName;
    bool m_timerListenerRegistered = false;
};

class StackedSubFormControl : public SubFormControl {
public:
    static const char* getClassID() noexcept { return "StackedSubForm"; }
    static Control* createControl();

    ~StackedSubFormControl() override;
    Form* onCreateEmbeddedForm() override;
    StackedForm* getStackedForm() const;
};

} // namespace OV::QGL
