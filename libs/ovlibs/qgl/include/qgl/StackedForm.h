#pragma once
// OV::QGL::StackedForm: a form that shows one of several page forms, the selected page: a form
// towards its own container and a form container towards its pages. Events, drawing,
// invalidation and automation go to the selected page; the pages' notifications, capture,
// cursors and translations go up to the own container. Pages lie at the stacked form's origin
// and belong to whoever added them. Main thread only.

#include <cstdint>

#include "qgl/Form.h"
#include "qgl/FormContainer.h"

namespace OV::QGL {

class StackedForm : public Form, public FormContainer {
public:
    StackedForm();
    ~StackedForm() override;

    bool sendEvent(std::uint32_t eventId, void* eventData) override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    // A stacked form is not read from a form resource.
    bool create(std::uint32_t resourceId) override;
    void resize(OV::GP::Point size) override;
    void setVisible(bool visible) override;
    bool isTransparent() const override;
    void setFormContainer(FormContainer* container) override;
    void deInit() override;
    bool getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects) override;
    void resetInvalidRegion() override;
    void addControl(Control* control) override;
    void onControlEnableChanged(const Control& control) override;
    void onControlVisibleChanged(const Control& control) override;
    void onControlKeyFocusChanged(const Control& control, bool focus) override;
    void onFormKeyFocusChanged(const Form& form, bool focus) override;
    void setCursor(Control& control, void* cursor) override;
    void resetCursor() override;
    void onFormChanged() override;
    bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region) override;
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;
    Control* getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const override;
    Control* getControlWithAutomationID(std::int32_t automationId) const override;

    void setCursor(Form& page, void* cursor) override;
    void setParent(FormContainer* parent) override;
    std::uint32_t addForm(Form* page, bool select) override;
    using FormContainer::addForm;
    void removeForm(Form* page) override;
    void resetForms() override;
    void setVisible(Form& page, bool visible) override;
    void resizeForm(Form& page, std::int32_t width, std::int32_t height) override;
    void selectForm(std::uint32_t id);
    void selectOrToggleForm(std::uint32_t id) { selectForm(id); }
    void onControlSelected(const Control& control, const Form& page, bool selected) override;
    using Form::onControlSelected;
    bool setMouseCapture(Form& page) override;
    bool releaseMouseCapture() override;
    void onFormChanged(Form& page) override;
    void translateRectFormToScreen(const Form& page, OV::GP::Rect& rect) const override;
    void translateRectFormToWindow(const Form& page, OV::GP::Rect& rect) const override;
    void translatePointFormToScreen(const Form& page, OV::GP::Point& point) const override;
    void translatePointFormToWindow(const Form& page, OV::GP::Point& point) const override;
    void translatePointFormToOverlay(const Form& page, OV::GP::Point& point) const override;
    void translateRectFormToOverlay(const Form& page, OV::GP::Rect& rect) const override;

    Form* getSelectedForm() const noexcept { return m_selected; }
    std::int32_t getPreviousFormID() const noexcept { return m_previousId; }

private:
    void showPage(Form& page, bool visible);

    Form* m_selected = nullptr;
    std::int32_t m_previousId = -1;
    bool m_cursorSet = false;
};

} // namespace OV::QGL
