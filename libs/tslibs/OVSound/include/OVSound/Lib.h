#pragma once
// OV::SOUND::Lib: the library's set-up: the authoring application record (AuthoringApplication)
// and the process-wide item factory, set once on the main thread at start-up (before any other thread uses the
// library) and cleared at shut-down; the library's own version, constant after static
// initialisation.

#include "gp/VersionNumber.h"

#include <cstdint>

namespace OV::SOUND {

class ItemFactory;

class Lib {
public:
    // [stopped] Records the application id and version as the authoring application and, when
    // `factory` is given, installs it as the process-wide factory. A second call without deInit
    // is reported as an assertion and initialises again with the new values. True.
    static bool init(unsigned applicationID, OV::GP::VersionNumber version, ItemFactory* factory);
    // [stopped] Zeroes the authoring record; the process-wide factory stays installed.
    static void deInit();

    // The version value (not a text) with the four parts in this order, its build part marked
    // given: what the application module passes to init.
    static OV::GP::VersionNumber createVersionString(unsigned major, unsigned minor, unsigned patch, unsigned build);

    // The number of assertion reports made by repeated init calls (for diagnostics).
    static unsigned getRepeatedInitReports() noexcept;

    static bool s_bInitialized;
    // The library's own version (1.7.14, no build part); new repository roots store it.
    static const OV::GP::VersionNumber s_aCompiledVersion;
};

} // namespace OV::SOUND
