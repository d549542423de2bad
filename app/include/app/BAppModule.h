#pragma once
// BAppModule: the application module, which starts the sampler's subsystems in order and shuts
// them down again. So far the preferences step of the start-up. Static; main thread, during
// start-up and shut-down only.

class BAppModule {
public:
    BAppModule() = delete;

    // The application's registry key; the preferences domain is "com.orvane." followed by it.
    static constexpr const char* kRegistryKey = "Tessora Application";

    // Opens the preferences on the application's domain, records the key and an empty key prefix
    // for the options, and installs the library list into the core services. Runs before
    // BOptions::GetFromRegistry. True.
    static bool initRegistry();
};
