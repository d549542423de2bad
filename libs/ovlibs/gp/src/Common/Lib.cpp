#include "gp/Lib.h"

#include <cstring>

#include "gp/Application.h"
#include "gp/Assert.h"
#include "gp/CriticalSection.h"
#include "gp/DebugTrace.h"
#include "gp/DeviceNotification.h"
#include "gp/FileContainerStorage.h"
#include "gp/GetTextLoader.h"
#include "gp/Registry.h"
#include "gp/SystemInfo.h"
#include "gp/Volumes.h"

namespace OV::GP {

bool Lib::s_bInitialized = false;
bool Lib::s_bInitializeDeviceNotifications = true;

char Application::s_pAppName[256] = "Orvane";
FileTypeMacMagic Application::s_appSignature = FileTypeMacMagic::fromChars("????");

void Application::setName(const char* name)
{
    if (!name)
        return;
    const std::size_t length = ::strnlen(name, sizeof s_pAppName - 1);
    std::memcpy(s_pAppName, name, length);
    s_pAppName[length] = 0;
}

namespace {

// The steps whose failure (or exception) undoes the start; false when one failed.
bool startServices()
{
    SystemInfo::init();
    if (!CriticalSection::staticInit())
        return false;
    FileTypeManager::init();
    // Explicitly, so container items open through FileStream whatever the link order.
    FileContainerItemStorage::installStreamOpener();
    if (Lib::s_bInitializeDeviceNotifications && !DeviceNotification::init())
        return false;
    VolumeManager::init();
    return true;
}

} // namespace

bool Lib::init(FileTypeMacMagic signature, const char* appName)
{
    if (s_bInitialized) {
        try {
            Assertion::DoFail("libs/ovlibs/gp/src/Common/Init_GP", 58, nullptr);
        } catch (const Assertion::exception&) {
            // Configured to throw instead of ending the process: start again as asked.
        }
    }
    Application::setSignature(signature);
    if (appName)
        Application::setName(appName);
    Assertion::setSilent(false);
    bool started = false;
    try {
        started = startServices();
    } catch (...) {
        started = false;
    }
    if (!started) {
        deInit();
        return false;
    }
    // Its answer does not decide the start.
    Authentication::init();
    s_bInitialized = true;
    return true;
}

void Lib::deInit()
{
    Registry::deInit();
    FileTypeManager::deInit();
    VolumeManager::deInit();
    DeviceNotification::deInit();
    Authentication::deInit();
    CriticalSection::staticDeInit();
    SystemInfo::deInit();
    Assertion::setSilent(true);
    DebugTrace::clearGroupFilter();
    s_bInitialized = false;
}

void Lib::initLocale(const char* locale)
{
    GetTextLoader::initLocale(locale);
}

const char* Lib::getLocale()
{
    return GetTextLoader::getLocale();
}

} // namespace OV::GP
