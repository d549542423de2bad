#pragma once
// OV::SOUND::AuthoringApplicationInfo: the application that writes item trees in this process
// (its id and version, set by Lib::init and zeroed by Lib::deInit), which new application-specific
// items, presets and modules take over, and the stored form of an authoring version. The record
// is written on the main thread at start-up and shut-down and only read in between.

#include "gp/VersionNumber.h"

#include <cstdint>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class AuthoringApplicationInfo {
public:
    std::uint32_t applicationID = 0;
    OV::GP::VersionNumber version;

    // The process-wide record; zero until Lib::init.
    static const AuthoringApplicationInfo& getInstance() noexcept;
    // [stopped] Replaces the process-wide record (Lib::init, Lib::deInit, tests).
    static void setInstance(const AuthoringApplicationInfo& record) noexcept;

    // The version value (not a text) with the four parts in this order, its build part marked given.
    static OV::GP::VersionNumber createVersionString(unsigned major, unsigned minor, unsigned patch, unsigned build);

    // Authoring version record: u32 record version 1, the four parts joined by "." as a wide
    // string. False when the stream's storage does not take writes.
    static bool writeVersion(OV::GP::Stream& stream, const OV::GP::VersionNumber& version);
    // False for a record version other than 1 (nothing more read), a text the data cannot hold or
    // a short read; otherwise the parsed version (fewer than four numbers give an invalid one).
    static bool readVersion(OV::GP::Stream& stream, OV::GP::VersionNumber& version);

    // Whether a preset's factory flag is stored as it is; false in this system.
    static bool s_bFactoryContentFlagCanBeWritten;
};

} // namespace OV::SOUND
