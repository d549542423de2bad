#include "uia/AppModule.h"

#include "uia/IApplication.h"

namespace OV::UIA {

namespace {
AppModule* s_currentModule = nullptr;
}

AppModule::AppModule()
{
    s_currentModule = this;
}

AppModule::~AppModule()
{
    destroyApplication();
    if (s_currentModule == this)
        s_currentModule = nullptr;
}

AppModule* AppModule::getCurrentModule() noexcept
{
    return s_currentModule;
}

IApplication* AppModule::getApplication() const noexcept
{
    return m_application;
}

bool AppModule::isApplicationAttached() const noexcept
{
    return m_application != nullptr;
}

bool AppModule::attachApplication(IApplication* application)
{
    if (!application || m_application)
        return false;
    m_application = application;
    m_application->setModuleOwner(this);
    return true;
}

void AppModule::destroyApplication()
{
    delete m_application;
    m_application = nullptr;
}

std::string AppModule::getLocale(bool)
{
    return "en";
}

bool AppModule::create()
{
    m_initResult = init();
    return m_initResult;
}

} // namespace OV::UIA
