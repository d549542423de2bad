/*
 * Holds the library's start-up state: init records the authoring application and can install an
 * item factory, and deInit resets the record and the flag. A repeated init is counted and traced,
 * then applied as usual.
 */
#include "OVSound/Lib.h"

#include "OVSound/Item.h"
#include "OVSound/SubtreeItem.h"

#include "gp/DebugTrace.h"

#include <atomic>

namespace OV::SOUND {

namespace {

// Relaxed order is enough, as the counter guards no other data.
std::atomic<unsigned> g_repeatedInitReports{0};

} // namespace

bool Lib::s_bInitialized = false;

const OV::GP::VersionNumber Lib::s_aCompiledVersion = ov::commons::toVersionNumberFromBoostVersion(10700014);

bool Lib::init(unsigned applicationID, OV::GP::VersionNumber version, ItemFactory* factory)
{
    if (s_bInitialized) {
        // A start-up fault, not a reason to stop: the new values win.
        g_repeatedInitReports.fetch_add(1, std::memory_order_relaxed);
        OV::GP::DebugTrace::printLine("+Assertion", "Assertion in tslibs/OVSound/src/Init_SOUND:48");
    }
    AuthoringApplication record;
    record.applicationID = applicationID;
    record.version = version;
    AuthoringApplication::set(record);
    // A null factory keeps the one already installed, and deInit does not remove it either.
    if (factory != nullptr)
        ItemFactory::setInstance(factory);
    s_bInitialized = true;
    return true;
}

void Lib::deInit()
{
    s_bInitialized = false;
    AuthoringApplication::set(AuthoringApplication());
}

OV::GP::VersionNumber Lib::createVersionString(unsigned major, unsigned minor, unsigned patch, unsigned build)
{
    return OV::GP::VersionNumber(major, minor, patch, build);
}

unsigned Lib::getRepeatedInitReports() noexcept
{
    return g_repeatedInitReports.load(std::memory_order_relaxed);
}

} // namespace OV::SOUND
