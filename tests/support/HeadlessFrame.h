#pragma once
// A window without a native window, of a fixed size, so that menus and drop-downs open in a form
// manager's overlay as they do on screen. Header-only; its users link the qgl library.

#include "qgl/Frame.h"

namespace tessora::test {

class HeadlessFrame : public OV::QGL::WindowingFrame {
public:
    HeadlessFrame(OV::QGL::FormManager* manager, OV::GP::Point size)
        : WindowingFrame(nullptr, manager, false), m_size(size)
    {
    }
    const OV::UIA::WindowBase* getWindowBase() const override { return nullptr; }
    OV::UIA::WindowBase* getWindowBase() override { return nullptr; }
    bool isFrameNull() const override { return true; }
    void setFrameKeyFocus() override {}
    void releaseFrameKeyFocus() override {}
    OV::GP::Point getFrameSize() const override { return m_size; }
    void setFrameSize(const OV::GP::Point&) override {}
    void frameToWindow(OV::GP::Point&) const override {}
    void frameToScreen(OV::GP::Point&) const override {}
    void invalidateFrame() override {}
    void invalidateFrameRect(const OV::GP::Rect&) override {}
    void setFrameCursor(void*) override {}
    void resetFrameCursor() override {}
    void onShowOverlayControl(OV::GP::Rect&) override {}
    void onHideOverlayControl() override {}

private:
    OV::GP::Point m_size;
};

} // namespace tessora::test
