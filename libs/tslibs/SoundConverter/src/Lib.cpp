/*
 * Keeps one process-wide flag; calls are not counted, so one deInit undoes several inits.
 */
#include "SoundConverter/Lib.h"

namespace OV::SOUNDCONVERTER {

namespace {
bool s_initialized = false;
}

void Lib::init() noexcept
{
    s_initialized = true;
}

void Lib::deInit() noexcept
{
    s_initialized = false;
}

bool Lib::isInitialized() noexcept
{
    return s_initialized;
}

} // namespace OV::SOUNDCONVERTER
