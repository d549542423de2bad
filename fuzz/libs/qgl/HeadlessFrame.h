#pragma once
// A window without a native window, so that menus and drop-downs of the fuzzed forms open in a
// form manager's overlay as they do on screen.

#include "qgl/Frame.h"

namespace fuzz {

class HeadlessFrame : public OV::QGL::WindowingFrame {
public:
    explicit HeadlessFrame(OV::QGL::FormManager* manager) : WindowingFrame(nullptr, manager, false) {}
    const OV::UIA::WindowBase* getWindowBase() const override { return nullptr; }
    OV::UIA::WindowBase* getWindowBase() override { return nullptr; }
    bool isFrameNull() const override { return true; }
    void setFrameKeyFocus() override {}
    void releaseFrameKeyFocus() override {}
    OV::GP::Point getFrameSize() const override { return {200, 150}; }
    void setFrameSize(const OV::GP::Point&) override {}
    void frameToWindow(OV::GP::Point&) const override {}
    void frameToScreen(OV::GP::Point&) const override {}
    void invalidateFrame() override {}
    void invalidateFrameRect(const OV::GP::Rect&) override {}
    void setFrameCursor(void*) override {}
    void resetFrameCursor() override {}
    void onShowOverlayControl(OV::GP::Rect&) override {}
    void onHideOverlayControl() override {}
};

} // namespace fuzz
