#pragma once
// OV::QGL::ScrollableForm: a form whose area is a viewport onto a larger form. The form's own size
// is the content size, the viewport a rectangle of its own (the pane's owner rectangle); the pane
// scrolls the form's controls inside the viewport's work area. Points and rectangles pass between
// content and container coordinates by the pane's origin. The pane's repeat timer is recorded but
// not run, so a held arrow or a track click steps once. Main thread only.

#include <cstdint>

#include "qgl/Form.h"
#include "qgl/ScrollablePane.h"

namespace OV::QGL {

namespace DETAIL {
// Holds the viewport so that it exists before the pane binds it.
struct ScrollableFormViewport {
    OV::GP::Rect m_viewport{0, 0, 200, 150};
};
} // namespace DETAIL

class ScrollableForm : public Form, private DETAIL::ScrollableFormViewport, public DETAIL::ScrollablePane {
public:
    ScrollableForm();
    ~ScrollableForm() override;

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void resize(OV::GP::Point size) override;
    OV::GP::Point getVisibleSize() const override;
    void setVisibleSize(OV::GP::Point size) override;
    void setOptimalSize(OV::GP::Point size) override;
    bool getOpaqueRegion(OV::GP::Region& region) override;
    void init() override;
    void deInit() override;
    bool getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects) override;
    bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region) override;
    void translatePointToScreen(OV::GP::Point& point) const override;
    void translatePointToWindow(OV::GP::Point& point) const override;
    void translateRectToScreen(OV::GP::Rect& rect) const override;
    void translateRectToWindow(OV::GP::Rect& rect) const override;
    void translatePointToOverlay(OV::GP::Point& point) const override;
    Control* getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const override;
    void onLayoutControls(OV::GP::Point oldSize) override;

    void setMouseCapture() override;
    bool hasMouseCapture() const override { return m_holdsCapture; }
    bool releaseMouseCapture() override;
    void setTimer(unsigned int id, unsigned int period) override;
    void deleteTimer(unsigned int id) override;
    void getTotalSize(int& width, int& height) const override;
    void recalcLayout() override;
    void invalidateScrollablePane() override;
    bool setPanelItemPictureID(DETAIL::PanelItem& item, unsigned int id) override;

    const OV::GP::Rect& getViewport() const noexcept { return m_viewport; }
    // The recorded repeat timer (period, remaining); -1 when none.
    std::int32_t getScrollTimerPeriod() const noexcept { return m_scrollTimerPeriod; }

private:
    bool inWorkArea(OV::GP::Point point) const noexcept;
    void sendMouseExit(const OV::UIA::MouseEventData& data);
    void contentChanged(OV::GP::Point oldSize);

    bool m_holdsCapture = false;
    std::int32_t m_scrollTimerPeriod = -1;
    std::int32_t m_scrollTimerRemaining = -1;
};

} // namespace OV::QGL
