#include "qgl/Controls/ScrollablePaneControl.h"

#include <algorithm>

#include "gp/Region.h"
#include "qgl/Form.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

ScrollablePaneControl::ScrollablePaneControl() : DETAIL::ScrollablePane(m_position) {}

ScrollablePaneControl::~ScrollablePaneControl() = default;

bool ScrollablePaneControl::onEvent(std::uint32_t eventId, void* eventData)
{
    if (handleScrollablePaneEvent(eventId, eventData) && eventId != OV::UIA::EventId::kTimer)
        return true;
    return Control::onEvent(eventId, eventData);
}

void ScrollablePaneControl::setPosition(const OV::GP::Rect& rect)
{
    if (rect == m_position)
        return;
    Control::setPosition(rect);
    recalcLayout();
}

void ScrollablePaneControl::onInit(Form* form)
{
    Control::onInit(form);
    initScrollablePane(form != nullptr ? form->getResourceManager() : nullptr);
}

void ScrollablePaneControl::onDestroy()
{
    deInitScrollablePane(m_form != nullptr ? m_form->getResourceManager() : nullptr);
    Control::onDestroy();
}

void ScrollablePaneControl::onDraw(OV::UIA::Picture& picture)
{
    recalcLayout();
    const OV::GP::Point origin = picture.getOrigin();
    const bool clipping = picture.isClipping();
    const OV::GP::Rect clip = picture.getClipRect();
    OV::GP::Rect area = m_position;
    if (clipping)
        area = {std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                std::min(area.bottom, clip.bottom)};
    if (area.isEmpty())
        area = {area.left, area.top, area.left, area.top};
    picture.setClipRect(area);
    drawScrollablePane(picture, OV::GP::Region(m_position));
    picture.setOrigin(origin);
    if (clipping)
        picture.setClipRect(clip);
    else
        picture.resetClipRect();
}

bool ScrollablePaneControl::read(OV::GP::Stream& stream)
{
    return Control::read(stream);
}

bool ScrollablePaneControl::write(OV::GP::Stream& stream)
{
    return Control::write(stream);
}

bool ScrollablePaneControl::setPanelItemPictureID(DETAIL::PanelItem& item, unsigned int id)
{
    PictureManager* pictures = m_form != nullptr ? m_form->getPictureManager() : nullptr;
    if (pictures == nullptr) {
        item.getPictureRef().setID(id);
        return false;
    }
    return item.setPictureID(id, pictures, false);
}

void ScrollablePaneControl::setMouseCapture()
{
    Control::setMouseCapture();
}

bool ScrollablePaneControl::hasMouseCapture() const
{
    return Control::hasMouseCapture();
}

bool ScrollablePaneControl::releaseMouseCapture()
{
    return Control::releaseMouseCapture();
}

void ScrollablePaneControl::setTimer(unsigned int id, unsigned int period)
{
    Control::setTimer(id, period);
}

void ScrollablePaneControl::deleteTimer(unsigned int id)
{
    Control::deleteTimer(id);
}

void ScrollablePaneControl::invalidateScrollablePane()
{
    invalidate(s_uDefaultInvalidAspects);
}

} // namespace OV::QGL
