#pragma once
// OV::QGL::DETAIL::OriginForm: the form that a list control embeds as its sub-form to host the
// controls it places over its cells (the cell editors) in content coordinates, shown through the
// list's work area at the list's origin. It refers to the list's work area, origin and control
// rectangle and must not outlive the list. Its container is the list's embedded form container,
// whose coordinates are the list's form's moved by the control rectangle's top-left, so the
// visible rectangle is the work area moved by minus that corner. Main thread only.

#include <cstdint>

#include "qgl/Form.h"

namespace OV::QGL::DETAIL {

class OriginForm : public Form {
public:
    OriginForm(const OV::GP::Rect& workArea, const OV::GP::Point& origin, const OV::GP::Rect& controlRect);
    ~OriginForm() override;

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void resize(OV::GP::Point size) override;
    OV::GP::Point getVisibleSize() const override;
    void setVisibleSize(OV::GP::Point size) override;
    void setOptimalSize(OV::GP::Point size) override;
    bool getOpaqueRegion(OV::GP::Region& region) override;
    bool getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects) override;
    bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region) override;
    void translatePointToScreen(OV::GP::Point& point) const override;
    void translatePointToWindow(OV::GP::Point& point) const override;
    void translateRectToScreen(OV::GP::Rect& rect) const override;
    void translateRectToWindow(OV::GP::Rect& rect) const override;
    Control* getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const override;

    // The work area in the container's coordinates.
    OV::GP::Rect visibleRect() const noexcept;

private:
    bool inVisible(OV::GP::Point point) const noexcept;

    const OV::GP::Rect& m_workArea;
    const OV::GP::Point& m_origin;
    const OV::GP::Rect& m_controlRect;
};

} // namespace OV::QGL::DETAIL
