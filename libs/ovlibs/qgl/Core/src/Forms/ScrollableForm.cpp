#include "qgl/ScrollableForm.h"

#include "Detail/ClipScope.h"

#include <algorithm>

#include "qgl/Events.h"
#include "qgl/FormContainer.h"
#include "qgl/PictureManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

using DETAIL::ClipScope;

ScrollableForm::ScrollableForm() : ScrollablePane(m_viewport)
{
    setSBBordersAll(0);
    setSBWorkAreaDist(0);
    setLayout(eArrows);
    setVertScrollbarBGDrawMode(eDrawColour);
    setHorzScrollbarBGDrawMode(eDrawColour);
    setBottomRightAreaDrawMode(eDrawColour);
    setVertScrollbarBGColor(0xFFB0B0B0u);
    setHorzScrollbarBGColor(0xFFB0B0B0u);
    setBottomRightAreaColor(0xFFB0B0B0u);
}

ScrollableForm::~ScrollableForm() = default;

// --- sizes ---

OV::GP::Point ScrollableForm::getVisibleSize() const
{
    return {m_viewport.right - m_viewport.left, m_viewport.bottom - m_viewport.top};
}

void ScrollableForm::contentChanged(OV::GP::Point oldSize)
{
    onLayoutControls(oldSize);
    invalidate(0);
    markOpaqueDataStale();
}

void ScrollableForm::setVisibleSize(OV::GP::Point size)
{
    if (getVisibleSize() == size)
        return;
    m_viewport.right = m_viewport.left + size.x;
    m_viewport.bottom = m_viewport.top + size.y;
    if (m_resizable) {
        const OV::GP::Point old = m_size;
        if ((m_size.x < size.x || m_size.y < size.y) && !(m_size == size)) {
            const OV::GP::Point grown{std::max(m_minimumSize.x, size.x), std::max(m_minimumSize.y, size.y)};
            if (!(grown == m_size)) {
                m_size = grown;
                contentChanged(old);
            }
        } else if (m_size.x > m_optimalSize.x || m_size.y > m_optimalSize.y) {
            const int w = std::min(size.x, m_size.x);
            const int h = std::min(size.y, m_size.y);
            if (w < m_size.x || h != m_size.y) {
                const OV::GP::Point shrunk{std::max(m_minimumSize.x, w), std::max(m_minimumSize.y, h)};
                if (!(shrunk == m_size)) {
                    m_size = shrunk;
                    contentChanged(old);
                }
            }
        }
    }
    recalcLayout();
    invalidate(0);
}

void ScrollableForm::resize(OV::GP::Point size)
{
    if (size == m_size)
        return;
    setOptimalSize(size);
    if (!(size == m_size)) {
        const OV::GP::Point old = m_size;
        if (m_resizable) {
            const OV::GP::Point clamped{std::max(m_minimumSize.x, size.x), std::max(m_minimumSize.y, size.y)};
            if (!(clamped == m_size)) {
                m_size = clamped;
                onLayoutControls(old);
            }
        } else {
            m_size = size;
        }
        invalidate(0);
        markOpaqueDataStale();
    }
    recalcLayout();
    invalidate(0);
}

void ScrollableForm::setOptimalSize(OV::GP::Point size)
{
    if (size == m_optimalSize)
        return;
    m_optimalSize = size;
    recalcLayout();
    invalidate(0);
}

void ScrollableForm::getTotalSize(int& width, int& height) const
{
    width = m_optimalSize.x;
    height = m_optimalSize.y;
}

void ScrollableForm::recalcLayout()
{
    ScrollablePane::recalcLayout();
    int w = 0, h = 0;
    getTotalSize(w, h);
    setOptimalSize({w, h});
}

void ScrollableForm::onLayoutControls(OV::GP::Point) {}

void ScrollableForm::init()
{
    Form::init();
    initScrollablePane(getResourceManager());
}

void ScrollableForm::deInit()
{
    deInitScrollablePane(getResourceManager());
    Form::deInit();
}

void ScrollableForm::invalidateScrollablePane()
{
    invalidate(0);
}

bool ScrollableForm::setPanelItemPictureID(DETAIL::PanelItem& item, unsigned int id)
{
    PictureManager* pictures = getPictureManager();
    if (pictures == nullptr) {
        item.getPictureRef().setID(id);
        return false;
    }
    return item.setPictureID(id, pictures, false);
}

// --- capture and timer ---

void ScrollableForm::setMouseCapture()
{
    if (m_captureControl != nullptr) {
        m_captureControl = nullptr;
        if (m_container != nullptr)
            m_container->releaseMouseCapture();
    }
    m_holdsCapture = true;
    if (m_container != nullptr)
        m_container->setMouseCapture(*this);
}

bool ScrollableForm::releaseMouseCapture()
{
    m_holdsCapture = false;
    return m_container != nullptr && m_container->releaseMouseCapture();
}

void ScrollableForm::setTimer(unsigned int, unsigned int period)
{
    m_scrollTimerPeriod = m_scrollTimerRemaining = std::int32_t(period);
}

void ScrollableForm::deleteTimer(unsigned int)
{
    m_scrollTimerPeriod = m_scrollTimerRemaining = -1;
}

// --- coordinates ---

void ScrollableForm::translatePointToScreen(OV::GP::Point& point) const
{
    point.x += getOrigin().x;
    point.y += getOrigin().y;
    Form::translatePointToScreen(point);
}

void ScrollableForm::translatePointToWindow(OV::GP::Point& point) const
{
    point.x += getOrigin().x;
    point.y += getOrigin().y;
    Form::translatePointToWindow(point);
}

void ScrollableForm::translatePointToOverlay(OV::GP::Point& point) const
{
    point.x += getOrigin().x;
    point.y += getOrigin().y;
    Form::translatePointToOverlay(point);
}

void ScrollableForm::translateRectToScreen(OV::GP::Rect& rect) const
{
    const OV::GP::Point o = getOrigin();
    rect = {rect.left + o.x, rect.top + o.y, rect.right + o.x, rect.bottom + o.y};
    Form::translateRectToScreen(rect);
}

void ScrollableForm::translateRectToWindow(OV::GP::Rect& rect) const
{
    const OV::GP::Point o = getOrigin();
    rect = {rect.left + o.x, rect.top + o.y, rect.right + o.x, rect.bottom + o.y};
    Form::translateRectToWindow(rect);
}

Control* ScrollableForm::getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const
{
    return Form::getAutomationControlUnderPoint({point.x - getOrigin().x, point.y - getOrigin().y}, automationId);
}

// --- regions and drawing ---

bool ScrollableForm::getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects)
{
    const bool whole = m_fullyInvalid;
    const bool result = Form::getInvalidRegion(region, aspects);
    if (whole || !result)
        return result;
    region.moveBy(getOrigin().x, getOrigin().y);
    region.intersect(getWorkArea());
    return true;
}

bool ScrollableForm::getOpaqueRegion(OV::GP::Region& region)
{
    if (isTransparent()) {
        if (!Form::getOpaqueRegion(region))
            return false;
        region.moveBy(getOrigin().x, getOrigin().y);
        region.intersect(getWorkArea());
        return !region.isEmpty();
    }
    OV::GP::Region area(m_viewport.right >= 1 && m_viewport.bottom >= 1
                            ? OV::GP::Rect{0, 0, m_viewport.right, m_viewport.bottom}
                            : OV::GP::Rect{});
    region.expropriate(area);
    return true;
}

bool ScrollableForm::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    const OV::GP::Point origin = getOrigin();
    {
        ClipScope clip(picture, getWorkArea());
        if (origin.x != 0 || origin.y != 0) {
            const OV::GP::Point at = picture.getOrigin();
            picture.setOrigin({at.x + origin.x, at.y + origin.y});
            OV::GP::Region moved;
            region.copyTo(moved);
            moved.moveBy(-origin.x, -origin.y);
            Form::onDraw(picture, moved);
        } else {
            Form::onDraw(picture, region);
        }
    }
    const OV::GP::Point size = getVisibleSize();
    ClipScope clip(picture, {0, 0, size.x, size.y});
    drawScrollablePane(picture, region);
    return true;
}

// --- events ---

bool ScrollableForm::inWorkArea(OV::GP::Point p) const noexcept
{
    const OV::GP::Rect& w = getWorkArea();
    return p.x >= w.left && p.x < w.right && p.y >= w.top && p.y < w.bottom;
}

void ScrollableForm::sendMouseExit(const OV::UIA::MouseEventData& data)
{
    OV::UIA::MouseEventData exit = data;
    Form::onMouseEvent(OV::UIA::EventId::kMouseLeave, &exit);
}

bool ScrollableForm::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace OV::UIA::EventId;
    if (eventId == QGLEvent::kCancel && m_holdsCapture)
        releaseMouseCapture();
    if (handleScrollablePaneEvent(eventId, eventData) && eventId != kTimer && eventId != QGLEvent::kCancel &&
        eventId != QGLEvent::kReleaseKeyFocus) {
        if ((eventId == kMouseButton || eventId == kMouseMove) && eventData != nullptr)
            sendMouseExit(*static_cast<OV::UIA::MouseEventData*>(eventData));
        return true;
    }
    const OV::GP::Point origin = getOrigin();
    auto moved = [&](OV::UIA::MouseEventData& data) {
        data.x -= origin.x;
        data.y -= origin.y;
        const bool handled = Form::onEvent(eventId, eventData);
        data.x += origin.x;
        data.y += origin.y;
        return handled;
    };
    if (eventId >= kMouseFirst && eventId <= kMouseLast) {
        if (eventData == nullptr)
            return false;
        auto& data = *static_cast<OV::UIA::MouseEventData*>(eventData);
        if (inWorkArea({data.x, data.y}) || m_captureControl != nullptr)
            return moved(data);
        if (eventId == kMouseButton || eventId == kMouseMove)
            sendMouseExit(data);
        return true;
    }
    if (eventId == kDragRequest) {
        if (eventData == nullptr)
            return false;
        auto& data = *static_cast<OV::UIA::MouseEventData*>(eventData);
        return inWorkArea({data.x, data.y}) && moved(data);
    }
    if (eventId == QGLEvent::kHintQuery) {
        auto* query = static_cast<HintQueryEventData*>(eventData);
        if (query == nullptr || !inWorkArea(query->position))
            return false;
        const OV::GP::Point saved = query->position;
        query->position = {saved.x - origin.x, saved.y - origin.y};
        const bool handled = Form::onEvent(eventId, eventData);
        query->position = saved;
        return handled;
    }
    if (eventId == kDrop)
        return false;
    return Form::onEvent(eventId, eventData);
}

} // namespace OV::QGL
