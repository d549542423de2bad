#pragma once
// OV::QGL::Window<T>: binds a form manager to a window of the windowing layer, T being
// OV::UIA::Dialog, PopupWindow or StandaloneWindow. Window creation starts the frame timer and
// draws everything; every frame tick runs the form manager's timer work and draws the update
// region into the off-screen picture, marking the same region of the window dirty; the window's
// paint event shows the picture on the screen (drawn from its own pixels); size changes redraw the whole picture. The
// binding owns its off-screen picture. Main thread only.

#include <cstdint>
#include <memory>

#include "gp/Region.h"
#include "qgl/FormManager.h"
#include "qgl/Frame.h"
#include "qgl/Lib.h"
#include "uia/DeviceContext.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"
#include "uia/Window.h"

namespace OV::QGL {

template <class T>
class Window : public WindowingFrame, public T {
public:
    using CreateData = typename T::CreateData;

    Window(ManagerContainer* parent, FormManager* formManager, bool owned)
        : WindowingFrame(parent, formManager, owned), m_picture(std::make_unique<OV::UIA::Picture>())
    {
        m_picture->setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
    }

    ~Window() override
    {
        // The screen must not draw from the picture once it is gone.
        this->setOffscreenPicture(nullptr);
        m_picture.reset();
        if (m_formManager != nullptr)
            m_formManager->hideOverlayControl();
        if (m_frameTimer != nullptr) {
            this->killEventTimer(m_frameTimer);
            m_frameTimer = nullptr;
        }
    }

    const OV::UIA::WindowBase* getWindowBase() const override { return this; }
    OV::UIA::WindowBase* getWindowBase() override { return this; }

    // Popup and stand-alone windows.
    bool create(const CreateData& data) { return T::create(prepareCreateData(data)); }

    bool isFrameNull() const override { return !this->hasPlatformWindow(); }
    void setFrameKeyFocus() override { this->setKeyFocus(); }
    void releaseFrameKeyFocus() override { this->releaseKeyFocus(); }
    OV::GP::Point getFrameSize() const override { return this->getSize(true); }
    void setFrameSize(const OV::GP::Point& size) override { this->setSize(size, true); }
    void frameToWindow(OV::GP::Point&) const override {}
    void frameToScreen(OV::GP::Point& point) const override { this->toScreen(point); }
    void invalidateFrame() override { this->invalidate(); }
    void invalidateFrameRect(const OV::GP::Rect& rect) override { this->invalidateRect(rect); }
    void setFrameCursor(void* cursor) override { T::setCursor(cursor); }
    void resetFrameCursor() override
    {
        if (this->hasPlatformWindow())
            T::resetCursor();
    }
    void onShowOverlayControl(OV::GP::Rect&) override {}
    void onHideOverlayControl() override {}
    void textInputResetMarkedRange() override { WindowingFrame::textInputResetMarkedRange(); }

    bool onEvent(std::uint32_t eventId, void* eventData) override
    {
        using namespace OV::UIA::EventId;
        if (eventId == kWindowGone) {
            if (m_formManager != nullptr)
                m_formManager->resetKeyFocusElement();
            if (m_frameTimer != nullptr) {
                this->killEventTimer(m_frameTimer);
                m_frameTimer = nullptr;
            }
            T::onEvent(eventId, eventData);
            return true;
        }
        const bool handled = T::onEvent(eventId, eventData);
        if (m_formManager == nullptr)
            return handled;
        switch (eventId) {
        case kWindowCreated:
            this->invalidate();
            m_frameTimer = this->setEventTimer(0, -10);
            m_formManager->sendEvent(eventId, eventData);
            dropUpdateRegion();
            redrawAll();
            return true;
        case kWindowResized:
            m_formManager->sendEvent(eventId, eventData);
            dropUpdateRegion();
            redrawAll();
            this->invalidate();
            return true;
        case kTimer: {
            m_formManager->sendEvent(eventId, eventData);
            OV::GP::Region region;
            m_formManager->getUpdateRegion(region);
            if (!region.isEmpty()) {
                m_formManager->onDraw(*m_picture, region, FormManager::eDrawAll);
                this->invalidateRegion(region);
            }
            return true;
        }
        case kPaint: {
            FormContainer::LayoutLock lock(*m_formManager);
            if (eventData != nullptr)
                static_cast<OV::UIA::DeviceContext*>(eventData)->updateFromPicture(*m_picture, false);
            return true;
        }
        case kMouseDrag:
            return m_formManager->sendEvent(kMouseMove, eventData);
        default:
            return m_formManager->sendEvent(eventId, eventData) || handled;
        }
    }

    // The off-screen picture the forms are drawn into.
    const OV::UIA::Picture& getPicture() const noexcept { return *m_picture; }
    OV::UIA::HEventTimer getFrameTimer() const noexcept { return m_frameTimer; }

protected:
    // Fills in the parent window and, without a rectangle, the size of the visible forms.
    CreateData prepareCreateData(const CreateData& given) const
    {
        CreateData data = given;
        if ((data.flags & CreateData::kParentGiven) == 0 && m_parent != nullptr) {
            data.parent = m_parent->getWindowBase();
            if (data.parent != nullptr)
                data.flags |= CreateData::kParentGiven;
            else
                data.flags &= ~std::uint32_t(CreateData::kParentGiven);
        }
        if ((data.flags & CreateData::kRectGiven) == 0) {
            const OV::GP::Point size = m_formManager != nullptr ? m_formManager->getSize() : OV::GP::Point{};
            data.rect.right = data.rect.left + size.x;
            data.rect.bottom = data.rect.top + size.y;
            data.flags |= CreateData::kRectGiven | CreateData::kRectIsFrame;
        }
        return data;
    }

    void dropUpdateRegion()
    {
        OV::GP::Region dropped;
        m_formManager->getUpdateRegion(dropped);
    }

    void redrawAll()
    {
        const OV::GP::Point size = this->getSize(true);
        m_picture->setSize(size.x, size.y, true);
        // The screen draws straight from the picture's pixels, wherever the resize put them.
        this->setOffscreenPicture(m_picture.get());
        const OV::GP::Region whole(size.x > 0 && size.y > 0 ? OV::GP::Rect{0, 0, size.x, size.y} : OV::GP::Rect{});
        m_formManager->onDraw(*m_picture, whole, FormManager::eDrawAll);
    }

    OV::UIA::HEventTimer m_frameTimer = nullptr;
    std::unique_ptr<OV::UIA::Picture> m_picture;
};

// The modal dialog window.
class Dialog : public Window<OV::UIA::Dialog> {
public:
    Dialog(ManagerContainer* parent, FormManager* formManager, bool owned);

    // Creates the dialog and runs its modal loop; returns the end code. A dialog whose one form
    // is resizable gets a resizable window unless the style says otherwise.
    std::uint32_t doDialog(const CreateData& data);
};

} // namespace OV::QGL
