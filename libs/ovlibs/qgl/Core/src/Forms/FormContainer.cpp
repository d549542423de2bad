#include "qgl/FormContainer.h"
#include "Detail/RectMath.h"

#include <algorithm>

#include "qgl/Form.h"
#include "qgl/ManagerContainer.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace OV::QGL {

namespace {

using DETAIL::contains;

} // namespace

FormContainer::~FormContainer() = default;

void FormContainer::setParent(FormContainer* parent)
{
    m_parent = parent;
}

bool FormContainer::sendEvent(std::uint32_t eventId, void* eventData)
{
    return onEvent(eventId, eventData);
}

FormContainer::Entry* FormContainer::entryOf(const Form& form)
{
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].form == &form)
            return &m_entries[i];
    return nullptr;
}

const FormContainer::Entry* FormContainer::findEntry(const Form& form) const
{
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].form == &form)
            return &m_entries[i];
    return nullptr;
}

std::uint32_t FormContainer::addForm(Form* form, OV::GP::Rect rect, bool visible)
{
    // The entries are a fixed table: a full container takes no more forms.
    if (form == nullptr || m_count >= kMaxForms)
        return 0;
    if (form->getResourceManager() == nullptr)
        if (ManagerContainer* manager = getManagerContainer())
            form->setResourceManager(manager->getResourceManager());
    m_entries[m_count++] = {form, rect};
    form->setFormContainer(this);
    form->setVisibleSize({rect.right - rect.left, rect.bottom - rect.top});
    form->setVisible(visible);
    onFormChanged(*form);
    doLayout(form);
    return m_count;
}

std::uint32_t FormContainer::addForm(Form* form, bool visible)
{
    if (form == nullptr)
        return 0;
    const std::int32_t y = getSize().y;
    const OV::GP::Point size = form->getVisibleSize();
    return addForm(form, OV::GP::Rect{0, y, size.x, y + size.y}, visible);
}

std::uint32_t FormContainer::createAndAddForm(Form* form, std::uint32_t resourceId, bool visible)
{
    if (form == nullptr)
        return 0;
    if (form->getResourceManager() == nullptr)
        if (ManagerContainer* manager = getManagerContainer())
            form->setResourceManager(manager->getResourceManager());
    form->create(resourceId);
    return addForm(form, visible);
}

std::uint32_t FormContainer::createAndAddForm(Form* form, std::uint32_t resourceId, OV::GP::Rect rect, bool visible)
{
    if (form == nullptr)
        return 0;
    if (form->getResourceManager() == nullptr)
        if (ManagerContainer* manager = getManagerContainer())
            form->setResourceManager(manager->getResourceManager());
    form->create(resourceId);
    return addForm(form, rect, visible);
}

void FormContainer::removeForm(Form* form)
{
    if (form == nullptr)
        return;
    Entry* entry = entryOf(*form);
    if (entry == nullptr)
        return;
    if (form->isVisible())
        setVisible(*form, false);
    if (m_mouseOverForm == form)
        m_mouseOverForm = nullptr;
    // Nor may the capture or cursor form outlive its entry.
    if (m_captureForm == form)
        m_captureForm = nullptr;
    if (m_cursorForm == form)
        m_cursorForm = nullptr;
    entry = entryOf(*form);
    if (entry != nullptr) {
        const std::uint32_t index = std::uint32_t(entry - m_entries.data());
        std::copy(m_entries.begin() + index + 1, m_entries.begin() + m_count, m_entries.begin() + index);
        --m_count;
        m_entries[m_count] = {};
    }
    form->deInit();
}

void FormContainer::resetForms()
{
    m_count = 0;
    m_mouseOverForm = nullptr;
}

void FormContainer::doLayout(const Form* form)
{
    onLayout(form);
}

void FormContainer::onLayout(const Form*)
{
    for (std::uint32_t i = 0; i < m_count; ++i)
        m_entries[i].form->invalidate(0);
}

void FormContainer::setVisible(Form& form, bool visible)
{
    {
        LayoutLock lock(*this);
        form.setVisible(visible);
        onFormChanged(form);
    }
    doLayout(&form);
}

void FormContainer::swapVisibility(Form& first, Form& second)
{
    {
        LayoutLock lock(*this);
        for (std::uint32_t i = 0; i < m_count; ++i) {
            if (m_entries[i].form == &first)
                first.setVisible(false);
            if (m_entries[i].form == &second)
                second.setVisible(true);
        }
        onFormChanged(first);
        onFormChanged(second);
    }
    doLayout(nullptr);
}

void FormContainer::resizeForm(Form& form, std::int32_t width, std::int32_t height)
{
    Entry* entry = entryOf(form);
    if (entry == nullptr)
        return;
    entry->position.right = entry->position.left + width;
    entry->position.bottom = entry->position.top + height;
    {
        LayoutLock lock(*this);
        form.setVisibleSize({width, height});
        onFormChanged(form);
    }
    doLayout(&form);
}

void FormContainer::setFormPosition(const Form& form, OV::GP::Point topLeft)
{
    Entry* entry = entryOf(form);
    if (entry == nullptr)
        return;
    const std::int32_t width = entry->position.right - entry->position.left;
    const std::int32_t height = entry->position.bottom - entry->position.top;
    entry->position = {topLeft.x, topLeft.y, topLeft.x + width, topLeft.y + height};
}

void FormContainer::onFormChanged(Form& form)
{
    if (Entry* entry = entryOf(form)) {
        const OV::GP::Point size = form.getVisibleSize();
        if (entry->position.right - entry->position.left != size.x ||
            entry->position.bottom - entry->position.top != size.y) {
            entry->position.right = entry->position.left + size.x;
            entry->position.bottom = entry->position.top + size.y;
            doLayout(&form);
        }
    }
    form.onFormChanged();
}

Form* FormContainer::getFormAtIndex(std::uint32_t index) const
{
    return index < m_count ? m_entries[index].form : nullptr;
}

OV::GP::Point FormContainer::getSize() const
{
    OV::GP::Point size;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (!m_entries[i].form->isVisible())
            continue;
        size.x = std::max(size.x, m_entries[i].position.right);
        size.y = std::max(size.y, m_entries[i].position.bottom);
    }
    return size;
}

Form* FormContainer::getFormFromPoint(OV::GP::Point point) const
{
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].form->isVisible() && contains(m_entries[i].position, point))
            return m_entries[i].form;
    return nullptr;
}

ManagerContainer* FormContainer::getManagerContainer() const
{
    return m_parent != nullptr ? m_parent->getManagerContainer() : nullptr;
}

OV::UIA::EventTarget* FormContainer::getKeyFocusElement() const
{
    return m_parent != nullptr ? m_parent->getKeyFocusElement() : nullptr;
}

void FormContainer::resetKeyFocusElement()
{
    if (m_parent != nullptr)
        m_parent->resetKeyFocusElement();
}

void FormContainer::onChildOptDataDirty() {}

bool FormContainer::setMouseCapture(Form& form)
{
    if (m_captureForm == &form)
        return false;
    releaseMouseCapture();
    m_captureForm = &form;
    return true;
}

bool FormContainer::releaseMouseCapture()
{
    Form* form = m_captureForm;
    if (form == nullptr)
        return false;
    m_captureForm = nullptr;
    if (form->getCaptureControl() != nullptr)
        form->releaseMouseCapture();
    return true;
}

void FormContainer::setCursor(Form& form, void*)
{
    m_cursorForm = &form;
}

void FormContainer::resetCursor()
{
    m_cursorForm = nullptr;
}

void FormContainer::translateRectFormToContainer(const Form& form, OV::GP::Rect& rect) const
{
    if (const Entry* entry = findEntry(form)) {
        rect.left += entry->position.left;
        rect.right += entry->position.left;
        rect.top += entry->position.top;
        rect.bottom += entry->position.top;
    }
}

void FormContainer::translatePointFormToContainer(const Form& form, OV::GP::Point& point) const
{
    if (const Entry* entry = findEntry(form)) {
        point.x += entry->position.left;
        point.y += entry->position.top;
    }
}

void FormContainer::translatePointContainerToForm(const Form& form, OV::GP::Point& point) const
{
    if (const Entry* entry = findEntry(form)) {
        point.x -= entry->position.left;
        point.y -= entry->position.top;
    }
}

Control* FormContainer::getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const
{
    Form* form = getFormFromPoint(point);
    if (form == nullptr)
        return nullptr;
    translatePointContainerToForm(*form, point);
    return form->getAutomationControlUnderPoint(point, automationId);
}

Control* FormContainer::getControlWithAutomationID(std::int32_t automationId) const
{
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (!m_entries[i].form->isVisible())
            continue;
        if (Control* control = m_entries[i].form->getControlWithAutomationID(automationId))
            return control;
    }
    return nullptr;
}

bool FormContainer::sendToForm(Form& form, std::uint32_t eventId, void* eventData, bool pointCarrying)
{
    if (!pointCarrying || eventData == nullptr)
        return form.sendEvent(eventId, eventData);
    auto* data = static_cast<OV::UIA::MouseEventData*>(eventData);
    const OV::GP::Point saved{data->x, data->y};
    OV::GP::Point point = saved;
    translatePointContainerToForm(form, point);
    data->x = point.x;
    data->y = point.y;
    const bool handled = form.sendEvent(eventId, eventData);
    data->x = saved.x;
    data->y = saved.y;
    return handled;
}

void FormContainer::onFrameTimer(void* eventData)
{
    if (m_timerDepth > 0)
        return;
    ++m_timerDepth;
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].form->isVisible())
            m_entries[i].form->sendEvent(OV::UIA::EventId::kTimer, eventData);
    --m_timerDepth;
}

bool FormContainer::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace OV::UIA::EventId;
    if (eventId == kTimer) {
        onFrameTimer(eventData);
        return true;
    }
    if (eventId >= kMouseFirst && eventId <= kMouseLast)
        return onMouseEvent(eventId, static_cast<OV::UIA::MouseEventData*>(eventData));
    if (eventId >= kKeyDown && eventId <= kCommandLast) {
        for (std::uint32_t i = 0; i < m_count; ++i)
            if (m_entries[i].form->isVisible() && m_entries[i].form->sendEvent(eventId, eventData))
                return true;
        return false;
    }
    if (eventId == kDragRequest || eventId == kDrop) {
        if (eventData == nullptr)
            return false;
        const auto* data = static_cast<const OV::UIA::MouseEventData*>(eventData);
        Form* form = getFormFromPoint({data->x, data->y});
        return form != nullptr && sendToForm(*form, eventId, eventData, true);
    }
    if (eventId == QGLEvent::kCancel) {
        for (std::uint32_t i = 0; i < m_count; ++i) {
            if (!m_entries[i].form->isVisible())
                continue;
            OV::UIA::EventData empty;
            m_entries[i].form->sendEvent(QGLEvent::kCancel, &empty);
        }
        releaseMouseCapture();
        return true;
    }
    if (eventId == QGLEvent::kHintQuery) {
        if (m_mouseOverForm == nullptr || eventData == nullptr)
            return false;
        auto* query = static_cast<HintQueryEventData*>(eventData);
        const OV::GP::Point saved = query->position;
        translatePointContainerToForm(*m_mouseOverForm, query->position);
        const bool handled = m_mouseOverForm->sendEvent(eventId, eventData);
        query->position = saved;
        return handled;
    }
    bool any = false;
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].form->isVisible() && m_entries[i].form->sendEvent(eventId, eventData))
            any = true;
    return any;
}

bool FormContainer::onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data)
{
    using namespace OV::UIA::EventId;
    if (data == nullptr)
        return false;
    if (m_captureForm != nullptr)
        return sendToForm(*m_captureForm, eventId, data, true);

    Form* form = getFormFromPoint({data->x, data->y});
    auto sendCopy = [&](Form& target, std::uint32_t id) {
        OV::UIA::MouseEventData copy = *data;
        OV::GP::Point point{copy.x, copy.y};
        translatePointContainerToForm(target, point);
        copy.x = point.x;
        copy.y = point.y;
        target.sendEvent(id, &copy);
    };
    if (eventId == kMouseLeave) {
        if (m_mouseOverForm != nullptr)
            sendCopy(*m_mouseOverForm, kMouseLeave);
        if (m_cursorForm != nullptr)
            resetCursor();
        return false;
    }
    if (eventId == kMouseMove && form != m_mouseOverForm) {
        if (m_mouseOverForm != nullptr) {
            sendCopy(*m_mouseOverForm, kMouseLeave);
            if (m_cursorForm != nullptr)
                resetCursor();
        }
        m_mouseOverForm = form;
        if (form == nullptr)
            return false;
        sendCopy(*form, kMouseEnter);
    }
    if (form == nullptr)
        return false;
    return sendToForm(*form, eventId, data, true);
}

} // namespace OV::QGL
