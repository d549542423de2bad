/*
 * Keeps one current module and the application it owns, and drives both through start-up and
 * shut-down. The startup hooks near the end act on the module that registered itself first:
 * create() sets up the preferences, then the locale, then runs the module's own init(), and the
 * result is kept for the later deInit calls. Resource lookups are passed on to ResourceFacade, and
 * the library's own init and deInit set up and take down the standard cursors.
 */
#include "uia/AppModule.h"

#include "gp/Assert.h"
#include "gp/CatalogBundle.h"
#include "gp/Lib.h"
#include "gp/Registry.h"
#include "uia/Cursor.h"
#include "uia/IApplication.h"
#include "uia/ResourceContainer.h"

#include <vector>

namespace OV::UIA {

namespace {

AppModule* g_current = nullptr;
bool s_libInitialized = false;

constexpr const char* kLanguagesKey = "AppleLanguages";

} // namespace

AppModule::AppModule()
{
    // The first module constructed stays current and a later one leaves it alone, so a module has
    // to exist before the startup hooks run.
    if (g_current == nullptr)
        g_current = this;
}

AppModule::~AppModule()
{
    // Runs before g_current is cleared, so the application's deInit can still reach this module
    // through getCurrentModule().
    destroyApplication();
    // A module that goes leaves no dangling current module behind.
    if (g_current == this)
        g_current = nullptr;
}

AppModule* AppModule::getCurrentModule() noexcept
{
    return g_current;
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
    if (m_application != nullptr || application == nullptr)
        return false;
    // Stored, with the owner set, before init(), so code that init() runs already finds the
    // application and its module.
    m_application = application;
    application->setModuleOwner(this);
    if (application->init())
        return true;
    // It stays attached; destroyApplication takes it down later.
    application->deInit(false);
    return false;
}

void AppModule::destroyApplication()
{
    if (m_application == nullptr)
        return;
    IApplication* const application = m_application;
    application->deInit(m_initResult);
    application->setModuleOwner(nullptr);
    // Cleared only after deInit, which can still look the application up, and before the delete,
    // so a lookup made from the destructor gets null rather than a half-destroyed object.
    m_application = nullptr;
    delete application;
}

std::string AppModule::getLocale(bool fromRegistry)
{
    return fromRegistry ? getLocaleInRegistry() : std::string();
}

bool AppModule::create()
{
    const bool localeFromRegistry = initRegistry();
    if (OV::GP::getCurrentDSOHandle() != nullptr)
        OV::GP::Lib::initLocale(getLocale(localeFromRegistry).c_str());
    else
        OV::GP::Lib::initLocale(nullptr);
    // Silent only while the preferences and the locale are set up.
    OV::GP::Assertion::setSilent(false);
    m_initResult = init();
    return m_initResult;
}

std::string AppModule::getLocaleInRegistry()
{
    std::vector<std::string> languages;
    if (!OV::GP::Registry::get(kLanguagesKey, languages, OV::GP::Registry::eGetUserThenSystem) || languages.empty())
        return {};
    return languages.front();
}

void AppModule::setLocaleInRegistry(const std::string& language)
{
    // An empty language stores an empty list instead of a list with one empty entry; on reading,
    // an empty list means no locale.
    std::vector<std::string> languages;
    if (!language.empty())
        languages.push_back(language);
    OV::GP::Registry::set(kLanguagesKey, languages, OV::GP::Registry::eSetUser);
}

bool AppModule::getVersionInfo(std::string& text) const
{
    const std::string version = programVersion();
    if (version.empty()) {
        text += "?.??.???";
        return false;
    }
    // Cuts at the first comma: "2.1.0, beta" gives "2.1.0". Without a comma find returns npos and
    // the whole string is kept.
    text = version.substr(0, version.find(','));
    return true;
}

bool AppModule::registerResourceContainer(const char* name)
{
    return ResourceFacade::registerResourceContainer(name);
}

OV::GP::Stream* AppModule::getResource(std::uint32_t id, const char* type, OV::GP::Endian::eByteOrder order)
{
    return ResourceFacade::getResource(id, type, order);
}

namespace DETAIL {

bool AppModuleStartup::init()
{
    AppModule* const module = AppModule::getCurrentModule();
    return module != nullptr && module->create();
}

void AppModuleStartup::deInit()
{
    if (AppModule* const module = AppModule::getCurrentModule())
        module->deInit(module->getInitResult());
    // Last: the module's shut-down may still read resources.
    ResourceFacade::clearResourceMap();
}

} // namespace DETAIL

std::map<std::string, std::string> readTalloProperties(IApplication& /*application*/)
{
    return {};
}

bool Lib::init() noexcept
{
    s_libInitialized = true;
    CursorManager::registerDefaultCursors();
    return true;
}

void Lib::deInit() noexcept
{
    CursorManager::deInit();
    s_libInitialized = false;
}

bool Lib::isInitialized() noexcept
{
    return s_libInitialized;
}

} // namespace OV::UIA
