/*
 * Decides from a stream of mouse events when a left press turns into a drag. A press that
 * canDragStart() accepts is remembered with its time and place, and moves are then held back until
 * distance and time are both reached. Leaving, or any other button event, forgets the press.
 */
#include "uia/DropSource.h"

#include "gp/Timer.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace OV::UIA {

namespace {

// Never 0, which marks "no press pending".
std::uint32_t nowMs() noexcept
{
    const auto ms = static_cast<std::uint32_t>(OV::GP::Timer::convertTicksToMS(OV::GP::Timer::getCurrentTicks()));
    return ms == 0 ? 1 : ms;
}

} // namespace

int DropSource::handleDropSourceMouseEvent(std::uint32_t eventId, const void* eventData)
{
    if (eventId < EventId::kMouseFirst || eventId > EventId::kMouseLast)
        return kNotHandled;
    switch (eventId) {
    case EventId::kMouseButton: {
        const auto* press = static_cast<const MouseButtonEventData*>(eventData);
        if (press && m_enabled && press->button == MouseButtonEventData::kLeft &&
            press->action != MouseButtonEventData::kRelease && press->action != MouseButtonEventData::kDoubleClick &&
            canDragStart(OV::GP::Point{press->x, press->y})) {
            m_pressTimeMs = nowMs();
            m_pressX = press->x;
            m_pressY = press->y;
            return kHandled;
        }
        m_pressTimeMs = 0;
        return kNotHandled;
    }
    case EventId::kMouseDrag:
    case EventId::kMouseMove: {
        const auto* move = static_cast<const MouseEventData*>(eventData);
        if (m_pressTimeMs == 0 || !move)
            return kNotHandled;
        // Widened to 64 bits because the squares could overflow 32.
        const std::int64_t dx = std::int64_t(move->x) - m_pressX;
        const std::int64_t dy = std::int64_t(move->y) - m_pressY;
        // Compares squared distance: a move of (2, 1) gives 5 and waits, (2, 2) gives 8 and goes
        // on.
        if (dx * dx + dy * dy < 8)
            return kHandled;
        if (nowMs() - m_pressTimeMs < m_dragStartTimeoutMs) // unsigned: survives the wrap
            return kHandled;
        // Forgetting the press makes kStartDrag come once per press.
        m_pressTimeMs = 0;
        return kStartDrag;
    }
    case EventId::kMouseLeave:
        m_pressTimeMs = 0;
        return kNotHandled;
    default:
        return kNotHandled;
    }
}

} // namespace OV::UIA
