#pragma once
// BAppModule: the application module, which starts the sampler's subsystems in order and shuts
// them down again. So far the preferences step, the processor probe and the file types of the
// start-up. Static; main thread, during start-up and shut-down only.

class BAppModule {
public:
    BAppModule() = delete;

    // The application's registry key; the preferences domain is "com.orvane." followed by it.
    static constexpr const char* kRegistryKey = "Tessora Application";

    // Opens the preferences on the application's domain, records the key and an empty key prefix
    // for the options, and installs the library list into the core services. Runs before
    // BOptions::GetFromRegistry. True.
    static bool initRegistry();

    // Once during start-up, after the platform library (its processor probe and file-type manager)
    // and before the options are read: fills the vector-feature flags the engine picks its kernels
    // by, registers the sampler's file types, and sets up the item container library with the
    // sampler as authoring application and the sampler's item factory.
    static void init();
    // During shut-down: takes the item container's authoring record and the file types out again. `quitting`: the process is about to end.
    static void deInit(bool quitting);
};
