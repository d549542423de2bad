#include "qgl/StackedForm.h"

#include <algorithm>

#include "qgl/Control.h"
#include "qgl/ManagerContainer.h"
#include "uia/Picture.h"

namespace OV::QGL {

StackedForm::StackedForm() = default;

StackedForm::~StackedForm() = default;

// --- as a form ---

bool StackedForm::sendEvent(std::uint32_t eventId, void* eventData)
{
    return onEvent(eventId, eventData);
}

bool StackedForm::onEvent(std::uint32_t eventId, void* eventData)
{
    return m_selected != nullptr && m_selected->sendEvent(eventId, eventData);
}

bool StackedForm::create(std::uint32_t)
{
    return false;
}

void StackedForm::resize(OV::GP::Point size)
{
    Form::resize(size);
    for (std::uint32_t i = 0; i < m_count; ++i)
        m_entries[i].form->setVisibleSize(size);
}

void StackedForm::setVisible(bool visible)
{
    Form::setVisible(visible);
    if (m_selected != nullptr)
        m_selected->setVisible(visible);
}

bool StackedForm::isTransparent() const
{
    return m_selected != nullptr && m_selected->isTransparent();
}

void StackedForm::setFormContainer(FormContainer* container)
{
    Form::setFormContainer(container);
    FormContainer::setParent(container);
}

void StackedForm::setParent(FormContainer* parent)
{
    Form::setFormContainer(parent);
    FormContainer::setParent(parent);
}

void StackedForm::deInit()
{
    resetForms();
    Form::deInit();
}

bool StackedForm::getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects)
{
    if (m_fullyInvalid) {
        const bool result = Form::getInvalidRegion(region, aspects);
        if (m_selected != nullptr) {
            OV::GP::Region discarded;
            m_selected->getInvalidRegion(discarded, aspects);
        }
        return result;
    }
    if (m_selected == nullptr || m_selected->getInvalidRegion(region, aspects)) {
        OV::GP::Region::add(region, region, m_invalidRegion);
        OV::GP::Region empty;
        m_invalidRegion.expropriate(empty);
    } else {
        region.expropriate(m_invalidRegion);
    }
    return !region.isEmpty();
}

void StackedForm::resetInvalidRegion()
{
    Form::resetInvalidRegion();
    if (m_selected != nullptr)
        m_selected->resetInvalidRegion();
}

void StackedForm::addControl(Control* control)
{
    // A stacked form holds pages only; the control is dropped.
    delete control;
}

void StackedForm::onControlEnableChanged(const Control& control)
{
    if (Form::m_container != nullptr)
        Form::m_container->onControlEnableChanged(control);
}

void StackedForm::onControlVisibleChanged(const Control& control)
{
    if (Form::m_container != nullptr)
        Form::m_container->onControlVisibleChanged(control);
}

void StackedForm::onControlKeyFocusChanged(const Control& control, bool focus)
{
    if (Form::m_container != nullptr)
        Form::m_container->onControlKeyFocusChanged(control, focus);
}

void StackedForm::onFormKeyFocusChanged(const Form& form, bool focus)
{
    if (Form::m_container != nullptr)
        Form::m_container->onFormKeyFocusChanged(form, focus);
}

void StackedForm::onControlSelected(const Control& control, const Form&, bool selected)
{
    if (Form::m_container != nullptr)
        Form::m_container->onControlSelected(control, *this, selected);
}

void StackedForm::setCursor(Control&, void*) {}

void StackedForm::setCursor(Form&, void* cursor)
{
    if (Form::m_container != nullptr) {
        Form::m_container->setCursor(*this, cursor);
        m_cursorSet = true;
    }
}

void StackedForm::resetCursor()
{
    if (m_cursorSet) {
        m_cursorSet = false;
        if (Form::m_container != nullptr)
            Form::m_container->resetCursor();
    }
    m_cursorForm = nullptr;
}

void StackedForm::onFormChanged()
{
    if (m_selected != nullptr)
        m_selected->onFormChanged();
}

bool StackedForm::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    if (m_selected == nullptr) {
        Form::onDraw(picture, region);
        return true;
    }
    const OV::GP::Point origin = picture.getOrigin();
    const bool clipping = picture.isClipping();
    const OV::GP::Rect clip = picture.getClipRect();
    const OV::GP::Point size = getVisibleSize();
    OV::GP::Rect area{0, 0, size.x, size.y};
    if (clipping)
        area = {std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                std::min(area.bottom, clip.bottom)};
    if (area.isEmpty())
        area = {area.left, area.top, area.left, area.top};
    picture.setClipRect(area);
    const bool result = m_selected->onDraw(picture, region);
    picture.setOrigin(origin);
    if (clipping)
        picture.setClipRect(clip);
    else
        picture.resetClipRect();
    return result;
}

bool StackedForm::read(OV::GP::Stream&)
{
    return false;
}

bool StackedForm::write(OV::GP::Stream&)
{
    return false;
}

Control* StackedForm::getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const
{
    return m_selected != nullptr ? m_selected->getAutomationControlUnderPoint(point, automationId) : nullptr;
}

Control* StackedForm::getControlWithAutomationID(std::int32_t automationId) const
{
    return m_selected != nullptr ? m_selected->getControlWithAutomationID(automationId) : nullptr;
}

// --- pages ---

void StackedForm::showPage(Form& page, bool visible)
{
    FormContainer::setVisible(page, visible);
}

void StackedForm::setVisible(Form& page, bool visible)
{
    if (visible) {
        if (m_selected != nullptr)
            showPage(*m_selected, false);
        showPage(page, true);
        m_selected = &page;
    } else {
        showPage(page, false);
    }
}

std::uint32_t StackedForm::addForm(Form* page, bool select)
{
    if (page == nullptr)
        return 0;
    if (select && m_selected != nullptr)
        showPage(*m_selected, false);
    if (page->getResourceManager() == nullptr)
        if (ManagerContainer* manager = getManagerContainer())
            page->setResourceManager(manager->getResourceManager());
    if (m_count == 0) {
        if (page->isResizable())
            page->setVisibleSize(getVisibleSize());
        else
            resize(page->getVisibleSize());
    } else if (page->isResizable()) {
        page->setVisibleSize(getVisibleSize());
    }
    std::int32_t y = 0;
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].form->isVisible())
            y = std::max(y, m_entries[i].position.bottom);
    const OV::GP::Point size = page->getVisibleSize();
    const std::uint32_t result = FormContainer::addForm(page, OV::GP::Rect{0, y, size.x, y + size.y}, select);
    if (select) {
        m_selected = page;
        if (isVisible() && m_count == 1)
            invalidate(0);
    }
    return result;
}

void StackedForm::removeForm(Form* page)
{
    if (page == nullptr || entryOf(*page) == nullptr)
        return;
    if (page == m_selected) {
        if (m_previousId == -1 || std::uint32_t(m_previousId) == page->getResourceID()) {
            Form* other = nullptr;
            for (std::uint32_t i = 0; i < m_count && other == nullptr; ++i)
                if (m_entries[i].form != page)
                    other = m_entries[i].form;
            if (other == nullptr) {
                m_selected = nullptr;
                invalidate(0);
            } else if (isVisible()) {
                setVisible(*other, true);
            } else {
                m_selected = other;
            }
            m_previousId = -1;
        } else {
            selectForm(std::uint32_t(m_previousId));
            m_previousId = -1;
        }
        // The page is leaving: nothing may point at it any more.
        if (m_selected == page)
            m_selected = nullptr;
    }
    showPage(*page, false);
    if (page->isVisible())
        setVisible(*page, false);
    FormContainer::removeForm(page);
}

void StackedForm::resetForms()
{
    m_selected = nullptr;
    m_previousId = -1;
    FormContainer::resetForms();
    m_captureForm = nullptr;
    m_cursorForm = nullptr;
}

void StackedForm::resizeForm(Form&, std::int32_t, std::int32_t) {}

void StackedForm::selectForm(std::uint32_t id)
{
    if (m_selected != nullptr && m_selected->getResourceID() == id)
        return;
    Form* page = nullptr;
    for (std::uint32_t i = 0; i < m_count && page == nullptr; ++i)
        if (m_entries[i].form->getResourceID() == id)
            page = m_entries[i].form;
    if (page == nullptr)
        return;
    if (m_selected != nullptr)
        m_previousId = std::int32_t(m_selected->getResourceID());
    if (isVisible())
        setVisible(*page, true);
    else
        m_selected = page;
}

bool StackedForm::setMouseCapture(Form& page)
{
    if (m_captureForm == &page)
        return false;
    FormContainer::releaseMouseCapture();
    m_captureForm = &page;
    return Form::m_container != nullptr && Form::m_container->setMouseCapture(*this);
}

bool StackedForm::releaseMouseCapture()
{
    Form* page = m_captureForm;
    if (page == nullptr)
        return false;
    m_captureForm = nullptr;
    if (page->getCaptureControl() != nullptr)
        page->Form::releaseMouseCapture();
    return Form::m_container != nullptr && Form::m_container->releaseMouseCapture();
}

void StackedForm::onFormChanged(Form& page)
{
    FormContainer::onFormChanged(page);
    if (Form::m_container != nullptr)
        Form::m_container->onFormChanged(*this);
}

void StackedForm::translateRectFormToScreen(const Form&, OV::GP::Rect& rect) const
{
    if (Form::m_container != nullptr)
        Form::m_container->translateRectFormToScreen(*this, rect);
}

void StackedForm::translateRectFormToWindow(const Form&, OV::GP::Rect& rect) const
{
    if (Form::m_container != nullptr)
        Form::m_container->translateRectFormToWindow(*this, rect);
}

void StackedForm::translatePointFormToScreen(const Form&, OV::GP::Point& point) const
{
    if (Form::m_container != nullptr)
        Form::m_container->translatePointFormToScreen(*this, point);
}

void StackedForm::translatePointFormToWindow(const Form&, OV::GP::Point& point) const
{
    if (Form::m_container != nullptr)
        Form::m_container->translatePointFormToWindow(*this, point);
}

void StackedForm::translatePointFormToOverlay(const Form&, OV::GP::Point& point) const
{
    if (Form::m_container != nullptr)
        Form::m_container->translatePointFormToOverlay(*this, point);
}

void StackedForm::translateRectFormToOverlay(const Form&, OV::GP::Rect& rect) const
{
    if (Form::m_container != nullptr)
        Form::m_container->translateRectFormToOverlay(*this, rect);
}

} // namespace OV::QGL
