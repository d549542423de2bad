#pragma once
// OV::SOUND::Lib: the library's process-wide facts. Constant after static initialisation.

#include "gp/VersionNumber.h"

namespace OV::SOUND {

class Lib {
public:
    // The library's own version (1.7.14, no build part); records stamp it when they are written.
    static const OV::GP::VersionNumber s_aCompiledVersion;
};

} // namespace OV::SOUND
