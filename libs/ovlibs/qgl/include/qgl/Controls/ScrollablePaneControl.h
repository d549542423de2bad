#pragma once
// OV::QGL::ScrollablePaneControl: a control with a scrollable pane bound to its position
// rectangle; the abstract base of the text edit and of list and tree controls, which give the
// content size (getTotalSize) and draw the content before calling onDraw here. The pane's capture,
// timers and pictures are the control's at its form; without a form they do nothing. Main thread.

#include "qgl/Control.h"
#include "qgl/ScrollablePane.h"

namespace OV::QGL {

class ScrollablePaneControl : public Control, public DETAIL::ScrollablePane {
public:
    ScrollablePaneControl();
    ~ScrollablePaneControl() override;

    // The pane first; a consumed event other than the timer ends here.
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void setPosition(const OV::GP::Rect& rect) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    // Lays the pane out and draws it inside the control rectangle.
    void onDraw(OV::UIA::Picture& picture) override;
    using Control::onDraw;
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;

    bool setPanelItemPictureID(DETAIL::PanelItem& item, unsigned int id) override;
    void setMouseCapture() override;
    bool hasMouseCapture() const override;
    bool releaseMouseCapture() override;
    void setTimer(unsigned int id, unsigned int period) override;
    void deleteTimer(unsigned int id) override;
    void invalidateScrollablePane() override;
};

} // namespace OV::QGL
