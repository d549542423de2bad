#include "app/BWindow.h"

#include "Engine/EngineCore/BEngine.h"
#include "TessoraUI/TessoraFormManager.h"
#include "uia/Application.h"

BWindow::BWindow(OV::QGL::ResourceManager* resources, std::unique_ptr<TessoraFormManager> formManager)
    : m_resources(resources), m_formManager(std::move(formManager))
{
}

BWindow::~BWindow()
{
    if (m_created)
        OV::UIA::Application::removeWindow(this);
}

bool BWindow::create(const CreateData& data)
{
    if (m_created)
        return false;
    m_createData = data;
    m_created = true;
    OV::UIA::Application::addWindow(this);
    return true;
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
    if (!m_created)
        return;
    m_created = false;
    m_visible = false;
    OV::UIA::Application::removeWindow(this);
    // The form manager goes with the window; the engine must not reach it afterwards.
    if (BEngine* engine = m_formManager ? m_formManager->GetEngine() : nullptr)
        if (engine->formManager == m_formManager.get())
            engine->formManager = nullptr;
    if (m_onDestroyed)
        m_onDestroyed();
    if (m_autoDelete)
        delete this;
}

bool BWindow::onEvent(std::uint32_t /*eventId*/, void* /*eventData*/)
{
    return false;
}
