#include "app/BWindow.h"

#include "Engine/EngineCore/BEngine.h"
#include "TessoraUI/TessoraFormManager.h"
#include "qgl/FormManager.h"
#include "uia/DeviceContext.h"
#include "uia/EventIds.h"

#include <optional>

BWindow::BWindow(OV::QGL::ResourceManager* resources, std::unique_ptr<TessoraFormManager> formManager)
    : m_resources(resources), m_formManager(std::move(formManager))
{
}

BWindow::~BWindow()
{
    // The screen must not draw from the back buffer once it is gone.
    setOffscreenPicture(nullptr);
    if (OV::QGL::FormManager* forms = m_formManager ? m_formManager->getQGLFormManager() : nullptr)
        forms->hideOverlayControl();
}

bool BWindow::create(const CreateData& data)
{
    if (hasPlatformWindow())
        return false;
    m_createData = data;
    if ((m_createData.valid & kHasSize) == 0) {
        OV::QGL::FormManager* forms = m_formManager ? m_formManager->getQGLFormManager() : nullptr;
        const OV::GP::Point size = forms != nullptr ? forms->getSize() : OV::GP::Point{};
        m_createData.right = m_createData.left + size.x;
        m_createData.bottom = m_createData.top + size.y;
        m_createData.valid |= kHasSize | kSizeFromContent;
    }
    const CreateData& made = m_createData;
    const OV::GP::Rect frame{made.left, made.top, made.right, made.bottom};
    return createNative(frame, made.title, made.style);
}

void BWindow::setPosition(std::int32_t x, std::int32_t y, bool /*client*/) noexcept
{
    m_x = x;
    m_y = y;
    m_placed = true;
}

void BWindow::getPosition(std::int32_t& x, std::int32_t& y, bool /*client*/) const noexcept
{
    x = m_x;
    y = m_y;
}

void BWindow::destroy()
{
    if (!hasPlatformWindow())
        return;
    OV::UIA::MainWindow::destroy();
    m_visible = false;
    // The form manager goes with the window; the engine must not reach it afterwards.
    if (BEngine* engine = m_formManager ? m_formManager->GetEngine() : nullptr)
        if (engine->formManager == m_formManager.get())
            engine->formManager = nullptr;
    if (m_onDestroyed)
        m_onDestroyed();
    if (m_autoDelete)
        delete this;
}

void BWindow::redrawAll()
{
    const OV::GP::Point size = getSize(true);
    m_picture.setSize(size.x, size.y, true);
    // The screen draws straight from the back buffer's pixels, wherever the resize put them.
    setOffscreenPicture(&m_picture);
    OV::QGL::FormManager* forms = m_formManager ? m_formManager->getQGLFormManager() : nullptr;
    if (forms == nullptr)
        return;
    // What the forms marked is drawn anyway: the whole window is.
    OV::GP::Region marked;
    forms->getUpdateRegion(marked);
    const OV::GP::Region whole(size.x > 0 && size.y > 0 ? OV::GP::Rect{0, 0, size.x, size.y} : OV::GP::Rect{});
    forms->onDraw(m_picture, whole, OV::QGL::FormManager::eDrawAll);
}

bool BWindow::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace OV::UIA::EventId;
    OV::QGL::FormManager* forms = m_formManager ? m_formManager->getQGLFormManager() : nullptr;
    if (eventId == kWindowGone) {
        if (forms != nullptr)
            forms->resetKeyFocusElement();
        if (m_frameTimer != nullptr) {
            killEventTimer(m_frameTimer);
            m_frameTimer = nullptr;
        }
        OV::UIA::MainWindow::onEvent(eventId, eventData);
        if (forms != nullptr)
            forms->sendEvent(eventId, eventData);
        return true;
    }
    const bool handled = OV::UIA::MainWindow::onEvent(eventId, eventData);
    switch (eventId) {
    case kWindowCreated:
        invalidate();
        m_frameTimer = setEventTimer(0, -10);
        if (forms != nullptr)
            forms->sendEvent(eventId, eventData);
        redrawAll();
        return true;
    case kWindowResized:
        if (forms != nullptr)
            forms->sendEvent(eventId, eventData);
        redrawAll();
        invalidate();
        return true;
    case kPaint:
        if (eventData != nullptr) {
            // The forms must not lay out while their picture is being shown.
            std::optional<OV::QGL::FormContainer::LayoutLock> lock;
            if (forms != nullptr)
                lock.emplace(*forms);
            static_cast<OV::UIA::DeviceContext*>(eventData)->updateFromPicture(m_picture, false);
        }
        return true;
    case kTimer: {
        if (forms == nullptr)
            return true;
        forms->sendEvent(eventId, eventData);
        OV::GP::Region region;
        forms->getUpdateRegion(region);
        if (!region.isEmpty()) {
            forms->onDraw(m_picture, region, OV::QGL::FormManager::eDrawAll);
            invalidateRegion(region);
        }
        return true;
    }
    case kMouseDrag:
        return forms != nullptr ? forms->sendEvent(kMouseMove, eventData) : handled;
    default:
        return (forms != nullptr && forms->sendEvent(eventId, eventData)) || handled;
    }
}
