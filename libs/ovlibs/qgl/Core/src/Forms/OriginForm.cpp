#include "qgl/OriginForm.h"

#include <algorithm>

#include "qgl/Events.h"
#include "qgl/FormContainer.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

OriginForm::OriginForm(const OV::GP::Rect& workArea, const OV::GP::Point& origin, const OV::GP::Rect& controlRect)
    : m_workArea(workArea), m_origin(origin), m_controlRect(controlRect)
{
}

OriginForm::~OriginForm() = default;

OV::GP::Rect OriginForm::visibleRect() const noexcept
{
    return {m_workArea.left - m_controlRect.left, m_workArea.top - m_controlRect.top,
            m_workArea.right - m_controlRect.left, m_workArea.bottom - m_controlRect.top};
}

bool OriginForm::inVisible(OV::GP::Point p) const noexcept
{
    const OV::GP::Rect r = visibleRect();
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

OV::GP::Point OriginForm::getVisibleSize() const
{
    return {m_workArea.right - m_workArea.left, m_workArea.bottom - m_workArea.top};
}

void OriginForm::setVisibleSize(OV::GP::Point size)
{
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
    invalidate(0);
}

void OriginForm::setOptimalSize(OV::GP::Point size)
{
    if (size == m_optimalSize)
        return;
    m_optimalSize = size;
    invalidate(0);
}

void OriginForm::resize(OV::GP::Point size)
{
    if (size == m_size)
        return;
    setOptimalSize(size);
    setVisibleSize(size);
}

bool OriginForm::getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects)
{
    const bool whole = m_fullyInvalid;
    const bool result = Form::getInvalidRegion(region, aspects);
    if (whole || !result)
        return result;
    region.moveBy(m_origin.x, m_origin.y);
    region.intersect(visibleRect());
    return true;
}

bool OriginForm::getOpaqueRegion(OV::GP::Region& region)
{
    if (isTransparent()) {
        if (!Form::getOpaqueRegion(region))
            return false;
        region.moveBy(m_origin.x, m_origin.y);
        region.intersect(visibleRect());
        return !region.isEmpty();
    }
    const int right = m_workArea.right - m_controlRect.left;
    const int bottom = m_workArea.bottom - m_controlRect.top;
    OV::GP::Region area(right >= 1 && bottom >= 1 ? OV::GP::Rect{0, 0, right, bottom} : OV::GP::Rect{});
    region.expropriate(area);
    return true;
}

bool OriginForm::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    const OV::GP::Point at = picture.getOrigin();
    const bool clipping = picture.isClipping();
    const OV::GP::Rect clip = picture.getClipRect();
    const OV::GP::Rect visible = visibleRect();
    OV::GP::Rect area = visible;
    if (clipping)
        area = {std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                std::min(area.bottom, clip.bottom)};
    if (area.isEmpty())
        area = {area.left, area.top, area.left, area.top};
    picture.setClipRect(area);
    if (m_origin.x != 0 || m_origin.y != 0) {
        picture.setOrigin({at.x + m_origin.x, at.y + m_origin.y});
        OV::GP::Region moved;
        region.copyTo(moved);
        moved.moveBy(-m_origin.x, -m_origin.y);
        Form::onDraw(picture, moved);
    } else {
        Form::onDraw(picture, region);
    }
    picture.setOrigin(at);
    if (clipping)
        picture.setClipRect(clip);
    else
        picture.resetClipRect();
    return true;
}

void OriginForm::translatePointToScreen(OV::GP::Point& point) const
{
    point.x += m_origin.x;
    point.y += m_origin.y;
    Form::translatePointToScreen(point);
}

void OriginForm::translatePointToWindow(OV::GP::Point& point) const
{
    point.x += m_origin.x;
    point.y += m_origin.y;
    Form::translatePointToWindow(point);
}

void OriginForm::translateRectToScreen(OV::GP::Rect& rect) const
{
    rect = {rect.left + m_origin.x, rect.top + m_origin.y, rect.right + m_origin.x, rect.bottom + m_origin.y};
    Form::translateRectToScreen(rect);
}

void OriginForm::translateRectToWindow(OV::GP::Rect& rect) const
{
    rect = {rect.left + m_origin.x, rect.top + m_origin.y, rect.right + m_origin.x, rect.bottom + m_origin.y};
    Form::translateRectToWindow(rect);
}

Control* OriginForm::getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const
{
    return Form::getAutomationControlUnderPoint({point.x - m_origin.x, point.y - m_origin.y}, automationId);
}

bool OriginForm::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace OV::UIA::EventId;
    auto moved = [&](OV::UIA::MouseEventData& data) {
        data.x -= m_origin.x;
        data.y -= m_origin.y;
        const bool handled = Form::onEvent(eventId, eventData);
        data.x += m_origin.x;
        data.y += m_origin.y;
        return handled;
    };
    if (eventId == QGLEvent::kCancel) {
        if (m_container != nullptr && m_container->getCaptureForm() == this && m_captureControl != nullptr) {
            m_captureControl = nullptr;
            m_container->releaseMouseCapture();
        }
        return Form::onEvent(eventId, eventData);
    }
    if (eventId >= kMouseFirst && eventId <= kMouseLast) {
        if (eventData == nullptr)
            return false;
        auto& data = *static_cast<OV::UIA::MouseEventData*>(eventData);
        if (inVisible({data.x, data.y}) || m_captureControl != nullptr)
            return moved(data);
        if (eventId == kMouseButton || eventId == kMouseMove) {
            OV::UIA::MouseEventData exit = data;
            return Form::onMouseEvent(kMouseLeave, &exit);
        }
        return Form::onEvent(eventId, eventData);
    }
    if (eventId == kDragRequest) {
        if (eventData == nullptr)
            return false;
        auto& data = *static_cast<OV::UIA::MouseEventData*>(eventData);
        return inVisible({data.x, data.y}) && moved(data);
    }
    if (eventId == kDrop)
        return false;
    if (eventId == QGLEvent::kHintQuery) {
        auto* query = static_cast<HintQueryEventData*>(eventData);
        if (query == nullptr)
            return false;
        if (inVisible(query->position)) {
            const OV::GP::Point saved = query->position;
            query->position = {saved.x - m_origin.x, saved.y - m_origin.y};
            const bool handled = Form::onEvent(eventId, eventData);
            query->position = saved;
            return handled;
        }
        if (m_hintText.empty())
            return false;
        query->found = true;
        query->text = m_hintText;
        return true;
    }
    return Form::onEvent(eventId, eventData);
}

} // namespace OV::QGL::DETAIL
