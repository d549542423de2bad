#pragma once
// DropSource: a base of list and text controls that turns mouse events on the control into the
// start of a drag. A left press (not a double click) where canDragStart agrees arms it; a later
// move of at least sqrt(8) pixels once the start time-out has passed asks the owner to start the
// drag. Main thread.

#include <cstdint>

#include "gp/Point.h"

namespace OV::UIA {

class DropSource {
public:
    enum Result : int { kNotHandled = 0, kHandled = 1, kStartDrag = 2 };

    virtual ~DropSource() = default;

    virtual bool canDragStart(const OV::GP::Point& pressPosition) = 0;
    virtual void setDragStartTimeout(std::uint32_t ms) { m_dragStartTimeoutMs = ms; }

    // For mouse events (ids 1000-1099, data as the view sends them); other ids answer 0.
    int handleDropSourceMouseEvent(std::uint32_t eventId, const void* eventData);

    void setDropSourceEnabled(bool enabled) noexcept { m_enabled = enabled; }
    bool isPressPending() const noexcept { return m_pressTimeMs != 0; }
    // Where the last press was, as its event gave it.
    OV::GP::Point getPressPosition() const noexcept { return {m_pressX, m_pressY}; }

private:
    std::int32_t m_pressX = 0;
    std::int32_t m_pressY = 0;
    std::uint32_t m_pressTimeMs = 0; // 0: no press pending
    std::uint32_t m_dragStartTimeoutMs = 0;
    bool m_enabled = true;
};

} // namespace OV::UIA
