#include "qgl/FormManager.h"

#include <algorithm>

#include "qgl/Frame.h"
#include "qgl/Lib.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

OV::GP::Point FormManager::s_ptHintCtrlOfs{10, -10};
std::int32_t FormManager::s_iHintShowTimeoutReset = 12;
std::int32_t FormManager::s_iHintUpdateTimeoutReset = 12;
bool FormManager::s_bHintHideOnMouseButton = true;

namespace {

bool meets(const OV::GP::Region& region, const OV::GP::Rect& rect)
{
    return region.testRect(rect) != OV::GP::Region::kRectOut;
}

} // namespace

FormManager::FormManager()
{
    m_overlayForm.setORBMode(eORBNone);
    m_overlayForm.setBackgroundDrawMode(eDrawNothing);
    m_overlayForm.init();
}

FormManager::~FormManager()
{
    // The overlay control belongs to whoever showed it: the overlay form must not destroy it.
    if (m_overlayForm.isVisible())
        m_overlayForm.detachControl(m_overlayControlId);
    m_overlayForm.setFormContainer(nullptr);
}

// --- events ---

bool FormManager::sendEvent(std::uint32_t eventId, void* eventData)
{
    using namespace OV::UIA::EventId;
    if (m_overlayForm.isVisible()) {
        if (eventId >= kMouseFirst && eventId <= kMouseLast && eventData != nullptr) {
            auto* mouse = static_cast<OV::UIA::MouseEventData*>(eventData);
            mouse->x -= m_overlayOffset.x;
            mouse->y -= m_overlayOffset.y;
            const bool handled = m_overlayForm.sendEvent(eventId, eventData);
            mouse->x += m_overlayOffset.x;
            mouse->y += m_overlayOffset.y;
            if (eventId == kMouseMove)
                translateMouseMoveToHint(mouse);
            if (handled)
                return true;
        } else if (eventId >= kKeyDown && eventId <= 1199) {
            if (m_overlayForm.sendEvent(eventId, eventData))
                return true;
        } else if (m_frame != nullptr && m_frame->translateWindowEventToQGLEvent(eventId) == QGLEvent::kCancel) {
            OV::UIA::EventData empty;
            m_overlayForm.sendEvent(QGLEvent::kCancel, &empty);
        }
    }
    return onEvent(eventId, eventData);
}

void FormManager::cancelAll()
{
    OV::UIA::EventData empty;
    if (m_overlayForm.isVisible())
        m_overlayForm.sendEvent(QGLEvent::kCancel, &empty);
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].form->isVisible())
            m_entries[i].form->sendEvent(QGLEvent::kCancel, &empty);
    releaseMouseCapture();
}

bool FormManager::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace OV::UIA::EventId;
    bool toContainer = false;
    if (eventId >= kKeyDown && eventId <= 1199 && m_keyFocusElement != nullptr) {
        if (m_keyFocusElement->sendEvent(eventId, eventData))
            return true;
        toContainer = true;
    }
    if (!toContainer) {
        if (eventId == QGLEvent::kSelection)
            return FormContainer::onEvent(eventId, eventData);
        if (m_frame != nullptr) {
            if (const auto translated = m_frame->translateWindowEventToQGLEvent(eventId)) {
                if (*translated == QGLEvent::kReleaseKeyFocus) {
                    resetKeyFocusElement();
                    return true;
                }
                if (*translated == QGLEvent::kCancel) {
                    cancelAll();
                    return true;
                }
            }
            const Frame::WindowEventResult window = m_frame->handleWindowEvent(eventId, eventData);
            if (window.taken)
                return window.answered;
        }
        const bool hideHintNow =
            m_hintsEnabled && (eventId == kMouseLeave || (eventId == kMouseButton && s_bHintHideOnMouseButton));
        if (hideHintNow) {
            hideHint();
            m_hintShowCountdown = -1;
            m_hintUpdateCountdown = -1;
        } else if (m_overlayForm.isVisible()) {
            if (eventId == QGLEvent::kHintQuery)
                return m_overlayForm.sendEvent(eventId, eventData);
            if (eventId == QGLEvent::kCancel) {
                m_overlayForm.sendEvent(eventId, eventData);
            } else if (eventId == kMouseWheel) {
                if (Control* overlay = m_overlayForm.getControl(m_overlayControlId))
                    if (overlay->sendEvent(eventId, eventData))
                        return true;
            }
        }
    }
    const bool result = FormContainer::onEvent(eventId, eventData);
    if (m_keyFocusElement != nullptr && eventId == kMouseButton && !result) {
        const auto* button = static_cast<const OV::UIA::MouseButtonEventData*>(eventData);
        if (button == nullptr || button->action != OV::UIA::MouseButtonEventData::kRelease)
            resetKeyFocusElement();
    }
    if (eventId == kMouseMove && !result)
        translateMouseMoveToHint(static_cast<const OV::UIA::MouseEventData*>(eventData));
    return result;
}

void FormManager::onFrameTimer(void* eventData)
{
    if (m_timerDepth > 0)
        return;
    if (m_overlayForm.isVisible())
        m_overlayForm.sendEvent(OV::UIA::EventId::kTimer, eventData);
    if (m_timerDepth == 0) {
        ++m_timerDepth;
        for (std::uint32_t i = 0; i < m_count; ++i)
            if (m_entries[i].form->isVisible())
                m_entries[i].form->sendEvent(OV::UIA::EventId::kTimer, eventData);
        --m_timerDepth;
    }
    if (!m_hintsEnabled)
        return;
    if (m_hintShowCountdown > 0) {
        if (--m_hintShowCountdown == 0) {
            HintQueryEventData query;
            query.position = m_lastMousePosition;
            if (queryHint(query))
                showHint(m_hintPosition, query.found ? getHintText(query.text) : query.text, true);
            else
                m_hintShowCountdown = m_hintUpdateCountdown = -1;
        }
    } else if (m_hintUpdateCountdown > 0) {
        --m_hintUpdateCountdown;
    } else if (m_hintUpdateCountdown == 0) {
        HintQueryEventData query;
        query.position = m_lastMousePosition;
        if (queryHint(query)) {
            showHint(m_hintPosition, query.text, false);
            m_hintUpdateCountdown = s_iHintUpdateTimeoutReset;
        } else {
            hideHint();
            m_hintShowCountdown = m_hintUpdateCountdown = -1;
        }
    }
}

// --- hints ---

bool FormManager::queryHint(HintQueryEventData& query)
{
    return sendEvent(QGLEvent::kHintQuery, &query) && !query.text.empty();
}

void FormManager::translateMouseMoveToHint(const OV::UIA::MouseEventData* data)
{
    if (!m_hintsEnabled || data == nullptr)
        return;
    m_lastMousePosition = {data->x, data->y};
    HintQueryEventData query;
    query.position = m_lastMousePosition;
    if (queryHint(query)) {
        m_hintPosition = {m_lastMousePosition.x + s_ptHintCtrlOfs.x, m_lastMousePosition.y + s_ptHintCtrlOfs.y};
        m_hintShowCountdown = s_iHintShowTimeoutReset;
        m_hintUpdateCountdown = s_iHintUpdateTimeoutReset;
    } else {
        hideHint();
        m_hintShowCountdown = m_hintUpdateCountdown = -1;
    }
}

void FormManager::setHintsEnabled(bool enabled)
{
    m_hintsEnabled = enabled;
    if (!enabled)
        hideHint();
}

std::string FormManager::getHintText(const std::string& text)
{
    return text;
}

void FormManager::showHint(OV::GP::Point, const std::string&, bool) {}

void FormManager::hideHint() {}

bool FormManager::isHintVisible() const
{
    return false;
}

// --- forms and layout ---

void FormManager::resetForms()
{
    FormContainer::resetForms();
    hideOverlayControl();
}

void FormManager::onLayout(const Form* first)
{
    std::int32_t y = 0;
    bool started = first == nullptr;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        Entry& entry = m_entries[i];
        if (entry.form == first)
            started = true;
        if (!entry.form->isVisible())
            continue;
        if (started) {
            const std::int32_t height = entry.position.bottom - entry.position.top;
            const std::int32_t width = entry.position.right - entry.position.left;
            entry.position = {0, y, width, y + height};
            entry.form->invalidate(0);
        }
        y += entry.form->getVisibleSize().y;
    }
}

void FormManager::doLayout(const Form* form)
{
    if (m_layoutRunning)
        return;
    m_layoutRunning = true;
    OV::GP::Point extent;
    {
        LayoutLock lock(*this);
        onLayout(form);
        if (form != nullptr && form == m_selectedForm && !form->isVisible())
            clearSelection();
        extent = getSize();
        if (extent != m_overlayForm.getVisibleSize()) {
            m_overlayForm.setVisibleSize(extent);
            m_overlayForm.invalidate(0);
            m_overlayForm.markOpaqueDataStale();
        }
    }
    m_layoutRunning = false;
    if (m_frame == nullptr || m_frame->isFrameNull())
        return;
    if (m_frameSizeSync) {
        if (m_frame->getFrameSize() != extent) {
            m_frameSizeSync = false;
            m_frame->setFrameSize(extent);
            m_frameSizeSync = true;
        }
    } else {
        m_frame->invalidateFrame();
    }
}

void FormManager::onFrameSizeChanged()
{
    if (!m_frameSizeSync || m_frame == nullptr)
        return;
    OV::GP::Point size = m_frame->getFrameSize();
    size.x = std::max(size.x, 1);
    size.y = std::max(size.y, 1);
    if (size == getSize())
        return;
    m_frameSizeSync = false;
    onWindowSizeChanged(size, false);
    m_frameSizeSync = true;
}

void FormManager::onWindowSizeChanged(OV::GP::Point size, bool)
{
    if (m_count != 1)
        return;
    Form& form = *m_entries[0].form;
    if (form.isResizable() && form.getVisibleSize() != size)
        resizeForm(form, size.x, size.y);
}

std::optional<OV::GP::Point> FormManager::getMinSize() const
{
    if (m_count == 1 && m_entries[0].form->isResizable())
        return m_entries[0].form->getMinimumSize();
    return std::nullopt;
}

std::optional<OV::GP::Point> FormManager::getOptimalSize() const
{
    if (m_count == 1 && m_entries[0].form->isResizable())
        return m_entries[0].form->getOptimalSize();
    return std::nullopt;
}

// --- overlay ---

bool FormManager::showOverlayControl(Control& control)
{
    hideOverlayControl();
    const OV::GP::Point extent = getSize();
    OV::GP::Rect rect{0, 0, extent.x, extent.y};
    if (m_frame != nullptr)
        m_frame->onShowOverlayControl(rect);
    m_overlayOffset = {rect.left, rect.top};
    if (ManagerContainer* manager = getManagerContainer())
        m_overlayForm.setResourceManager(manager->getResourceManager());
    m_overlayForm.setVisibleSize({rect.right - rect.left, rect.bottom - rect.top});
    m_overlayForm.setFormContainer(this);
    m_overlayForm.setVisible(true);
    m_overlayForm.addControl(&control);
    m_overlayControlId = control.getID();
    return true;
}

bool FormManager::hideOverlayControl()
{
    if (!m_overlayForm.isVisible())
        return false;
    if (m_frame != nullptr)
        m_frame->onHideOverlayControl();
    m_overlayForm.detachControl(m_overlayControlId);
    m_overlayForm.setVisible(false);
    return true;
}

void FormManager::calcPopupSpace(OV::GP::Point&, const OV::GP::Point&, const OV::GP::Point&) {}

// --- key focus, selection, cursor ---

OV::UIA::EventTarget* FormManager::getKeyFocusElement() const
{
    return m_keyFocusElement;
}

ManagerContainer* FormManager::getManagerContainer() const
{
    return m_frame;
}

void FormManager::onControlKeyFocusChanged(const Control& control, bool focus)
{
    if (focus) {
        m_keyFocusElement = const_cast<Control*>(&control);
        if (m_frame != nullptr) {
            m_frame->setFrameKeyFocus();
            if (!m_frame->getModalKeyInput())
                m_frame->setModalKeyInput(true);
        }
    } else {
        m_keyFocusElement = nullptr;
        if (m_frame != nullptr) {
            m_frame->releaseFrameKeyFocus();
            m_frame->setModalKeyInput(false);
        }
    }
}

void FormManager::onFormKeyFocusChanged(const Form& form, bool focus)
{
    clearSelection();
    if (focus) {
        m_keyFocusElement = const_cast<Form*>(&form);
        if (m_frame != nullptr) {
            m_frame->setFrameKeyFocus();
            if (!m_frame->getModalKeyInput())
                m_frame->setModalKeyInput(true);
        }
    } else {
        m_keyFocusElement = nullptr;
        if (m_frame != nullptr) {
            m_frame->releaseFrameKeyFocus();
            m_frame->setModalKeyInput(false);
        }
    }
}

void FormManager::resetKeyFocusElement()
{
    if (m_parent != nullptr)
        m_parent->resetKeyFocusElement();
    OV::UIA::EventTarget* element = m_keyFocusElement;
    if (element != nullptr) {
        OV::UIA::EventData empty;
        element->sendEvent(QGLEvent::kReleaseKeyFocus, &empty);
        m_keyFocusElement = nullptr;
    }
}

void FormManager::clearSelection()
{
    if (m_selectedControl != nullptr) {
        SelectionEventData none;
        sendEvent(QGLEvent::kSelection, &none);
        resetKeyFocusElement();
    }
    m_selectedControl = nullptr;
    m_selectedForm = nullptr;
}

void FormManager::setSelectedControl(const Control& control, const Form& form)
{
    Control* const selected = const_cast<Control*>(&control);
    if (selected != m_selectedControl) {
        SelectionEventData none;
        sendEvent(QGLEvent::kSelection, &none);
        resetKeyFocusElement();
        if (m_frame != nullptr)
            m_frame->setFrameKeyFocus();
        m_selectedControl = selected;
        m_selectedForm = const_cast<Form*>(&form);
    }
    if (selected->isSelectable())
        selected->setSelected(true);
}

void FormManager::onControlSelected(const Control& control, const Form& form, bool selected)
{
    if (selected)
        setSelectedControl(control, form);
    else
        clearSelection();
}

void FormManager::onControlEnableChanged(const Control& control)
{
    if (&control == m_selectedControl && !(control.isVisible() && control.isEnabled()))
        clearSelection();
}

void FormManager::onControlVisibleChanged(const Control& control)
{
    if (&control == m_selectedControl && !(control.isVisible() && control.isEnabled()))
        clearSelection();
}

void FormManager::setCursor(Form& form, void* cursor)
{
    m_cursorForm = &form;
    if (m_frame != nullptr)
        m_frame->setFrameCursor(cursor);
}

void FormManager::resetCursor()
{
    m_cursorForm = nullptr;
    if (m_frame != nullptr)
        m_frame->resetFrameCursor();
}

// --- translations ---

void FormManager::translatePointFormToContainer(const Form& form, OV::GP::Point& point) const
{
    if (&form == &m_overlayForm) {
        point.x += m_overlayOffset.x;
        point.y += m_overlayOffset.y;
        return;
    }
    FormContainer::translatePointFormToContainer(form, point);
}

void FormManager::translatePointContainerToForm(const Form& form, OV::GP::Point& point) const
{
    if (&form == &m_overlayForm) {
        point.x -= m_overlayOffset.x;
        point.y -= m_overlayOffset.y;
        return;
    }
    FormContainer::translatePointContainerToForm(form, point);
}

void FormManager::translateRectFormToContainer(const Form& form, OV::GP::Rect& rect) const
{
    if (&form == &m_overlayForm) {
        rect.left += m_overlayOffset.x;
        rect.right += m_overlayOffset.x;
        rect.top += m_overlayOffset.y;
        rect.bottom += m_overlayOffset.y;
        return;
    }
    FormContainer::translateRectFormToContainer(form, rect);
}

void FormManager::translatePointFormToOverlay(const Form& form, OV::GP::Point& point) const
{
    translatePointFormToContainer(form, point);
    point.x -= m_overlayOffset.x;
    point.y -= m_overlayOffset.y;
}

void FormManager::translateRectFormToOverlay(const Form& form, OV::GP::Rect& rect) const
{
    translateRectFormToContainer(form, rect);
    rect.left -= m_overlayOffset.x;
    rect.right -= m_overlayOffset.x;
    rect.top -= m_overlayOffset.y;
    rect.bottom -= m_overlayOffset.y;
}

void FormManager::translatePointFormToScreen(const Form& form, OV::GP::Point& point) const
{
    translatePointFormToContainer(form, point);
    if (m_frame != nullptr)
        m_frame->frameToScreen(point);
}

void FormManager::translatePointFormToWindow(const Form& form, OV::GP::Point& point) const
{
    translatePointFormToContainer(form, point);
    if (m_frame != nullptr)
        m_frame->frameToWindow(point);
}

void FormManager::translateRectFormToScreen(const Form& form, OV::GP::Rect& rect) const
{
    OV::GP::Point topLeft{rect.left, rect.top};
    OV::GP::Point bottomRight{rect.right, rect.bottom};
    translatePointFormToScreen(form, topLeft);
    translatePointFormToScreen(form, bottomRight);
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void FormManager::translateRectFormToWindow(const Form& form, OV::GP::Rect& rect) const
{
    OV::GP::Point topLeft{rect.left, rect.top};
    OV::GP::Point bottomRight{rect.right, rect.bottom};
    translatePointFormToWindow(form, topLeft);
    translatePointFormToWindow(form, bottomRight);
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// --- update region and drawing ---

void FormManager::getUpdateRegion(OV::GP::Region& region)
{
    if (isLayoutLocked())
        return;
    LayoutLock lock(*this);
    m_overlayForm.getInvalidRegion(region, 0xFFFF);
    if (m_overlayForm.isVisible())
        region.moveBy(m_overlayOffset.x, m_overlayOffset.y);
    OV::GP::Region formRegion;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const Entry& entry = m_entries[i];
        Form& form = *entry.form;
        if (!form.isVisible())
            continue;
        if (form.getORBMode() == eORBCached && form.isOpaqueDataStale())
            form.recalcOptData();
        form.getInvalidRegion(formRegion, 0xFFFF);
        formRegion.intersect({0, 0, entry.position.right - entry.position.left,
                              entry.position.bottom - entry.position.top});
        formRegion.moveBy(entry.position.left, entry.position.top);
        OV::GP::Region::add(region, region, formRegion);
    }
    if (m_fullRepaintPending) {
        m_fullRepaintPending = false;
        const OV::GP::Point extent = getSize();
        OV::GP::Region whole(extent.x > 0 && extent.y > 0 ? OV::GP::Rect{0, 0, extent.x, extent.y} : OV::GP::Rect{});
        whole.copyTo(region);
    }
}

void FormManager::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region, eDrawMode mode)
{
    if (picture.getWidth() == 0 || picture.getHeight() == 0)
        return;
    picture.setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
    const OV::GP::Point savedOrigin = picture.getOrigin();
    const bool hadClip = picture.isClipping();
    const OV::GP::Rect savedClip = picture.getClipRect();
    auto restore = [&] {
        picture.resetClipRect();
        picture.setOrigin(savedOrigin);
        if (hadClip)
            picture.setClipRect(savedClip);
    };
    OV::GP::Region formRegion;
    if ((mode & eDrawForms) != 0) {
        for (std::uint32_t i = 0; i < m_count; ++i) {
            const Entry entry = m_entries[i];
            if (!entry.form->isVisible() || !meets(region, entry.position))
                continue;
            OV::GP::Rect clip = entry.position;
            if (hadClip)
                clip = {std::max(clip.left, savedClip.left), std::max(clip.top, savedClip.top),
                        std::min(clip.right, savedClip.right), std::min(clip.bottom, savedClip.bottom)};
            picture.setClipRect(clip);
            picture.setOrigin({savedOrigin.x + entry.position.left, savedOrigin.y + entry.position.top});
            region.copyTo(formRegion);
            formRegion.intersect(entry.position);
            formRegion.moveBy(-entry.position.left, -entry.position.top);
            entry.form->onDraw(picture, formRegion);
            restore();
        }
    }
    if ((mode & eDrawOverlay) != 0 && m_overlayForm.isVisible()) {
        const OV::GP::Point size = m_overlayForm.getVisibleSize();
        const OV::GP::Rect overlayRect{m_overlayOffset.x, m_overlayOffset.y, m_overlayOffset.x + size.x,
                                       m_overlayOffset.y + size.y};
        if (meets(region, overlayRect)) {
            picture.setOrigin({savedOrigin.x + m_overlayOffset.x, savedOrigin.y + m_overlayOffset.y});
            region.copyTo(formRegion);
            formRegion.intersect(overlayRect);
            formRegion.moveBy(-m_overlayOffset.x, -m_overlayOffset.y);
            m_overlayForm.onDraw(picture, formRegion);
            restore();
        }
    }
}

} // namespace OV::QGL
