#pragma once
// OV::GP::Lib: start-up and shut-down of the platform library as a whole. The application calls
// init first of all its libraries and deInit last, on the main thread, while no other thread of
// the program runs; neither takes a lock.

#include "gp/Application.h"
#include "gp/FileTypeManager.h"

namespace OV::GP {

class Lib {
public:
    // Brings the library's services up in their fixed order; on a failure stops all of them again
    // and returns false. appName (UTF-8) may be null, which keeps the current name.
    static bool init(FileTypeMacMagic signature, const char* appName);
    // Stops every service, in reverse order; also safe after a failed or partial init.
    static void deInit();

    // The language of the text catalogues (the catalogue loader's selection).
    static void initLocale(const char* locale);
    static const char* getLocale();

    static bool s_bInitialized;
    static bool s_bInitializeDeviceNotifications;
};

} // namespace OV::GP
