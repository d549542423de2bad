/*
 * Starts the base application before the resource manager and shuts them down in reverse order.
 */
#include "qgl/App.h"

namespace OV::QGL {

bool App::init()
{
    if (!OV::UIA::Application::init())
        return false;
    m_resourceManager->init(1, 1);
    return true;
}

void App::deInit(bool initResult)
{
    m_resourceManager->deInit();
    OV::UIA::Application::deInit(initResult);
}

} // namespace OV::QGL
