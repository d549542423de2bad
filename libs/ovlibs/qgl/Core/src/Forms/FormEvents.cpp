// Form event dispatch, invalidation and drawing.

#include <algorithm>
#include "Detail/RectMath.h"

#include "qgl/Form.h"
#include "qgl/FormContainer.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

namespace {

using DETAIL::contains;
using DETAIL::forEachRect;

OV::GP::Rect sizeRect(OV::GP::Point size) noexcept
{
    if (size.x < 1 || size.y < 1)
        return {};
    return {0, 0, size.x, size.y};
}

void setRegionToRect(OV::GP::Region& region, const OV::GP::Rect& rect)
{
    OV::GP::Region single(rect);
    single.copyTo(region);
}

void clearRegion(OV::GP::Region& region) noexcept
{
    OV::GP::Region empty;
    region.expropriate(empty);
}

// The point every point-carrying payload starts with.
OV::GP::Point pointOf(const void* data) noexcept
{
    if (data == nullptr)
        return {};
    const auto* mouse = static_cast<const OV::UIA::MouseEventData*>(data);
    return {mouse->x, mouse->y};
}

} // namespace

// --- dispatch ---

bool Form::walkControls(std::uint32_t eventId, void* data, bool visibleEnabledOnly, bool stopAtHandled)
{
    bool any = false;
    std::ptrdiff_t i = std::ptrdiff_t(m_controls.size()) - 1;
    while (i >= 0) {
        Control* control = m_controls[std::size_t(i)];
        Control* next = i > 0 ? m_controls[std::size_t(i - 1)] : nullptr;
        const bool takes = control->isVisible() && (!visibleEnabledOnly || control->isEnabled());
        bool handled = false;
        bool modified = false;
        if (takes) {
            pushCheck(next);
            handled = control->sendEvent(eventId, data);
            modified = popCheck();
        }
        if (handled) {
            any = true;
            if (stopAtHandled)
                return true;
        }
        if (!modified) {
            --i;
            continue;
        }
        if (next == nullptr)
            break;
        const auto it = std::find(m_controls.begin(), m_controls.end(), next);
        if (it == m_controls.end())
            break;
        i = it - m_controls.begin();
    }
    return any;
}

bool Form::hitTestWalk(std::uint32_t eventId, void* data, OV::GP::Point point, bool needEnabled)
{
    std::ptrdiff_t i = std::ptrdiff_t(m_controls.size()) - 1;
    while (i >= 0) {
        Control* control = m_controls[std::size_t(i)];
        if (!control->isVisible() || (needEnabled && !control->isEnabled()) ||
            !contains(control->getPosition(), point)) {
            --i;
            continue;
        }
        pushCheck(control);
        const bool handled = control->sendEvent(eventId, data);
        const bool modified = popCheck();
        if (handled)
            return true;
        if (!modified) {
            --i;
            continue;
        }
        const auto it = std::find(m_controls.begin(), m_controls.end(), control);
        if (it != m_controls.end())
            i = (it - m_controls.begin()) - 1;
        else
            i = std::ptrdiff_t(m_controls.size()) - 1;
    }
    return false;
}

bool Form::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace OV::UIA::EventId;
    if (eventId >= kMouseFirst && eventId <= kMouseLast)
        return onMouseEvent(eventId, static_cast<OV::UIA::MouseEventData*>(eventData));
    if (eventId >= kKeyDown && eventId <= 1199)
        return walkControls(eventId, eventData, true, true);
    switch (eventId) {
    case kTimer: {
        for (std::size_t i = 0; i < m_timerListeners.size(); ++i) {
            TimerListener& timer = m_timerListeners[i];
            if (timer.countdown != 0) {
                --timer.countdown;
                continue;
            }
            timer.countdown = timer.period;
            // The handler may add or remove timers; the record is not touched afterwards.
            timer.target->sendEvent(kTimer, eventData);
        }
        return true;
    }
    case kDragRequest:
        return hitTestWalk(eventId, eventData, pointOf(eventData), true);
    case QGLEvent::kHintQuery: {
        auto* query = static_cast<HintQueryEventData*>(eventData);
        if (query == nullptr)
            return false;
        if (hitTestWalk(eventId, eventData, query->position, false))
            return true;
        if (m_hintText.empty())
            return false;
        query->found = true;
        query->text = m_hintText;
        return true;
    }
    case kDrop:
    case kDragLeft:
        return false;
    case QGLEvent::kCancel: {
        Control* capture = m_captureControl;
        if (capture != nullptr) {
            OV::UIA::EventData empty;
            capture->sendEvent(QGLEvent::kCancel, &empty);
            if (m_captureControl == capture) {
                m_captureControl = nullptr;
                if (m_container != nullptr)
                    m_container->releaseMouseCapture();
            }
        }
        return true;
    }
    case QGLEvent::kReleaseKeyFocus:
        onFormKeyFocusChanged(*this, false);
        return true;
    default:
        return walkControls(eventId, eventData, false, false);
    }
}

bool Form::onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data)
{
    using namespace OV::UIA::EventId;
    if (eventId == kMouseEnter) {
        m_mouseInside = true;
        return false;
    }
    if (eventId == kMouseLeave) {
        m_mouseInside = false;
        if (m_multiControlMouseOver) {
            const std::set<Control*> leaving = std::move(m_mouseOverControls);
            m_mouseOverControls.clear();
            for (Control* control : leaving)
                control->sendEvent(kMouseLeave, data);
        } else {
            if (m_mouseOverControl != nullptr)
                m_mouseOverControl->sendEvent(kMouseLeave, data);
            m_mouseOverControl = nullptr;
            m_mouseOverCandidate = nullptr;
        }
        if (m_cursorControl != nullptr)
            resetCursor();
        return false;
    }
    if (eventId != kMouseButton && eventId != kMouseMove && eventId != kMouseWheel)
        return false;
    if (m_captureControl != nullptr)
        return m_captureControl->sendEvent(eventId, data);

    const OV::GP::Point point = pointOf(data);
    m_mouseOverCandidate = nullptr;
    std::set<Control*> hit;
    bool result = false;
    std::ptrdiff_t i = std::ptrdiff_t(m_controls.size()) - 1;
    while (i >= 0) {
        Control* control = m_controls[std::size_t(i)];
        Control* next = i > 0 ? m_controls[std::size_t(i - 1)] : nullptr;
        bool modified = false;
        if (control->isEnabled() && contains(control->getPosition(), point)) {
            if (m_multiControlMouseOver)
                hit.insert(control);
            else if (m_mouseOverCandidate == nullptr)
                m_mouseOverCandidate = control;
            pushCheck(next);
            const bool handled = control->sendEvent(eventId, data);
            modified = popCheck();
            if (handled) {
                result = true;
                break;
            }
        }
        if (!modified) {
            --i;
            continue;
        }
        if (next == nullptr)
            break;
        const auto it = std::find(m_controls.begin(), m_controls.end(), next);
        if (it == m_controls.end())
            break;
        i = it - m_controls.begin();
    }

    if (m_multiControlMouseOver) {
        std::vector<Control*> leaving;
        for (Control* control : m_mouseOverControls)
            if (hit.count(control) == 0)
                leaving.push_back(control);
        for (Control* control : leaving) {
            m_mouseOverControls.erase(control);
            control->sendEvent(kMouseLeave, data);
        }
        for (Control* control : hit) {
            // Skip controls a handler removed meanwhile.
            if (std::find(m_controls.begin(), m_controls.end(), control) == m_controls.end())
                continue;
            if (m_mouseOverControls.insert(control).second)
                control->sendEvent(kMouseEnter, data);
        }
    } else if (m_mouseOverCandidate != m_mouseOverControl) {
        if (m_mouseOverControl != nullptr) {
            m_mouseOverControl->sendEvent(kMouseLeave, data);
            if (m_cursorControl != nullptr)
                resetCursor();
        }
        if (m_mouseOverCandidate != nullptr)
            m_mouseOverCandidate->sendEvent(kMouseEnter, data);
        m_mouseOverControl = m_mouseOverCandidate;
        m_mouseOverCandidate = nullptr;
    } else {
        m_mouseOverCandidate = nullptr;
    }
    return result;
}

// --- invalidation ---

void Form::invalidate(std::uint32_t)
{
    m_fullyInvalid = true;
}

void Form::invalidateRegion(const OV::GP::Region& region)
{
    if (!m_fullyInvalid)
        OV::GP::Region::add(m_invalidRegion, m_invalidRegion, region);
}

bool Form::invalidateRect(const OV::GP::Rect& rect)
{
    if (m_fullyInvalid || rect.isEmpty())
        return false;
    m_invalidRegion.addFast(rect);
    return true;
}

bool Form::getInvalidRegion(OV::GP::Region& region, std::uint32_t)
{
    if (m_fullyInvalid) {
        resetInvalidRegion();
        setRegionToRect(region, sizeRect(getVisibleSize()));
        return true;
    }
    region.expropriate(m_invalidRegion);
    OV::GP::Region scratch;
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        Control* control = m_controls[i];
        if (!control->isVisible())
            continue;
        const std::uint32_t aspects = control->getInvalidAspects();
        control->resetInvalidAspects();
        if (control->getInvalidRegion(scratch, aspects))
            OV::GP::Region::add(region, region, scratch);
    }
    return !region.isEmpty();
}

void Form::resetInvalidRegion()
{
    m_fullyInvalid = false;
    clearRegion(m_invalidRegion);
    for (std::size_t i = 0; i < m_controls.size(); ++i)
        m_controls[i]->resetInvalidAspects();
}

// --- opaque regions ---

bool Form::isTransparent() const
{
    return m_backgroundTransparent;
}

bool Form::getOpaqueRegion(OV::GP::Region& region)
{
    if (!isTransparent()) {
        setRegionToRect(region, sizeRect(m_size));
        return true;
    }
    switch (m_orbMode) {
    case eORBCached:
        if (m_opaqueDataStale)
            recalcOptData();
        m_opaqueLayers[0].copyTo(region);
        return !region.isEmpty();
    case eORBAlways:
        return calcOpaqueControlRegion(region);
    default:
        return false;
    }
}

bool Form::calcOpaqueControlRegion(OV::GP::Region& region) const
{
    clearRegion(region);
    bool any = false;
    OV::GP::Region scratch;
    for (Control* control : m_controls) {
        if (!control->isVisible())
            continue;
        if (control->getOpaqueRegion(scratch)) {
            any = true;
            OV::GP::Region::add(region, region, scratch);
        }
    }
    return any;
}

void Form::recalcOptData()
{
    std::ptrdiff_t end = std::ptrdiff_t(m_controls.size());
    while (end > 0 && m_controls[std::size_t(end - 1)]->getFormLayer() >= 7)
        --end;
    clearRegion(m_opaqueLayers[6]);
    int layer = 6;
    OV::GP::Region scratch;
    for (std::ptrdiff_t i = end - 1; i >= 0; --i) {
        Control* control = m_controls[std::size_t(i)];
        while (layer > 0 && control->getFormLayer() < std::uint32_t(layer)) {
            m_opaqueLayers[std::size_t(layer)].copyTo(m_opaqueLayers[std::size_t(layer - 1)]);
            --layer;
        }
        if (control->isVisible() && control->getOpaqueRegion(scratch))
            OV::GP::Region::add(m_opaqueLayers[std::size_t(layer)], m_opaqueLayers[std::size_t(layer)], scratch);
    }
    for (int l = layer; l >= 1; --l)
        m_opaqueLayers[std::size_t(l)].copyTo(m_opaqueLayers[std::size_t(l - 1)]);
    m_opaqueDataStale = false;
}

// --- drawing ---

bool Form::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    if (m_orbMode == eORBCached && m_opaqueDataStale)
        recalcOptData();
    onDrawBackground(picture, region);
    OV::GP::Region clip;
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        Control* control = m_controls[i];
        if (!control->isVisible() || region.testRect(control->getPosition()) == OV::GP::Region::kRectOut)
            continue;
        region.copyTo(clip);
        clip.intersect(control->getPosition());
        const std::uint32_t layer = control->getFormLayer();
        if (m_orbMode == eORBCached && layer <= 5 && !m_opaqueLayers[layer + 1].isEmpty()) {
            OV::GP::Region::sub(clip, clip, m_opaqueLayers[layer + 1]);
            if (clip.isEmpty())
                continue;
        }
        control->onDraw(picture, clip);
    }
    return true;
}

void Form::onDrawBackground(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    const OV::GP::Point visible = getVisibleSize();
    const OV::GP::Rect background{0, 0, std::max(m_size.x, visible.x), std::max(m_size.y, visible.y)};
    if (m_orbMode == eORBAlways)
        calcOpaqueControlRegion(m_opaqueLayers[0]);
    const bool skipCovered = (m_orbMode == eORBAlways || m_orbMode == eORBCached) && !m_opaqueLayers[0].isEmpty();
    forEachRect(region, [&](const OV::GP::Rect& rect) {
        if (skipCovered && m_opaqueLayers[0].testRect(rect) == OV::GP::Region::kRectIn)
            return;
        onDrawBackground(picture, background, rect);
    });
}

void Form::onDrawBackground(OV::UIA::Picture& picture, const OV::GP::Rect& itemRect, const OV::GP::Rect& clipRect)
{
    m_background.draw(picture, itemRect, 0, clipRect);
}

} // namespace OV::QGL
