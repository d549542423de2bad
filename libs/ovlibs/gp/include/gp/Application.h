#pragma once
// OV::GP::Application: the application's name and creator signature as the platform library
// reports them (message-box titles, document registration). Process-wide statics, set by
// Lib::init on the main thread before other threads exist, read from any thread afterwards.

#include "gp/FileTypeManager.h"

namespace OV::GP {

class Application {
public:
    // Copies at most 255 bytes, always terminated; null is ignored.
    static void setName(const char* name);
    static void setSignature(FileTypeMacMagic signature) { s_appSignature = signature; }
    static const char* getName() { return s_pAppName; }
    static FileTypeMacMagic getSignature() { return s_appSignature; }

    static char s_pAppName[256];
    static FileTypeMacMagic s_appSignature;
};

} // namespace OV::GP
