#pragma once
// BAppModule: the sampler's application module. Its init brings every library and subsystem of
// the program up in one fixed order and ends by creating and attaching the application object
// (BApp); its deInit takes them down again in its own fixed order, with the usage analytics'
// shut-down running on a thread of its own meanwhile. The program has one instance, built before
// main (it is the current module). Main thread, during start-up and shut-down.

#include "uia/AppModule.h"

#include <future>
#include <string>

class BApp;

class BAppModule : public OV::UIA::AppModule {
public:
    // The application's registry key; the preferences domain is "com.orvane." followed by it.
    static constexpr const char* kRegistryKey = "Tessora Application";
    static constexpr const char* kAppName = "Tessora";

    BAppModule() = default;
    ~BAppModule() override;

    // Opens the preferences on the application's domain, records the key and an empty key prefix
    // for the options, and installs the library list into the core services. Runs before
    // BOptions::GetFromRegistry. True: the locale comes from the preferences.
    bool initRegistry() const override;

    // Start-up; false when heap memory cannot be set up (before any application object exists)
    // or when the application object's init fails.
    bool init() override;
    // Shut-down; every step runs whether or not its counterpart in init did.
    void deInit(bool initResult) override;

    // First-start installation: the user's folders and the default files from the shared
    // application-data folder, never overwriting what the user has; the custom search folders on
    // the first start that finds the search scope uninitialised.
    void setupLocalInstallation();
    // The usage properties and the analytics front end, and the editor the session records.
    void setupBusinessAnalytics(BApp& app);

    bool isInitialised() const noexcept { return m_bInitialised; }

protected:
    // BHeapMem::Initialize; non-zero is a failure.
    virtual int initializeHeapMemory();
    // The application object init attaches.
    virtual BApp* createApplication();
    std::string programVersion() const override;

private:
    bool m_bInitialised = false;
    std::future<void> m_analyticsShutDown;
};
