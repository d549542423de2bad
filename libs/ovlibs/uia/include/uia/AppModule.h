#pragma once
// AppModule: the application module of the process, a static object built before main. It
// creates the application object and owns it through IApplication; getCurrentModule reaches the
// one module from anywhere (Application::getApplication goes through it). Main thread.

#include <cstdint>
#include <map>
#include <string>

#include "gp/Endian.h"

namespace OV::GP {
class Stream;
}

namespace OV::UIA {

class IApplication;

class AppModule {
public:
    AppModule();
    AppModule(const AppModule&) = delete;
    AppModule& operator=(const AppModule&) = delete;
    virtual ~AppModule();

    // The module of the process; null when none exists.
    static AppModule* getCurrentModule() noexcept;

    IApplication* getApplication() const noexcept;
    bool isApplicationAttached() const noexcept;
    bool attachApplication(IApplication* application);
    void destroyApplication();

    virtual bool init() = 0;
    virtual void deInit(bool initResult) = 0;
    virtual bool initRegistry() const { return false; }
    virtual std::string getLocale(bool fromRegistry);

    // initRegistry, the platform library's locale (from getLocale when the program has its
    // resources folder, else the system's), assertions audible again, then init; the result of
    // init is kept for deInit.
    bool create();
    bool getInitResult() const noexcept { return m_initResult; }

    // The first language of the preference "AppleLanguages" (a list of strings); "" when the
    // value is missing or the list is empty.
    static std::string getLocaleInRegistry();
    // Writes "AppleLanguages" as a list holding only the language (an empty list for "").
    static void setLocaleInRegistry(const std::string& language);

    // The program's version text cut at its first comma; false (and "?.??.???" appended to
    // text) when the program names no version.
    bool getVersionInfo(std::string& text) const;

    // The UI resource container "<name>.orc" and look-ups in it (ResourceFacade). Main thread.
    static bool registerResourceContainer(const char* name);
    // A new stream the caller owns; null when no resource has that id and type.
    static OV::GP::Stream* getResource(std::uint32_t id, const char* type, OV::GP::Endian::eByteOrder order);

protected:
    // The program's version as its bundle would name it ("" when unknown).
    virtual std::string programVersion() const { return {}; }

    bool m_initResult = false;
    IApplication* m_application = nullptr;
};

namespace DETAIL {

// The launch and terminate steps of the program around the current module.
class AppModuleStartup {
public:
    // False without a current module, else the module's create().
    static bool init();
    // The current module's deInit with its stored init result, then the resource map emptied.
    static void deInit();
};

} // namespace DETAIL

// The usage properties of the application, by name. No properties are collected yet: empty.
std::map<std::string, std::string> readTalloProperties(IApplication& application);

// Start-up and shut-down of the windowing layer as a whole: init registers the standard cursors
// (with the desktop's when a display is open), deInit releases them.
class Lib {
public:
    Lib() = delete;
    static bool init() noexcept;
    static void deInit() noexcept;
    static bool isInitialized() noexcept;
};

} // namespace OV::UIA
