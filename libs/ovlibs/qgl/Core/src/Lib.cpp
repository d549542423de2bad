#include "qgl/Lib.h"

namespace OV::QGL {

namespace {
bool s_initialized = false;
}

bool Lib::init() noexcept
{
    s_initialized = true;
    return true;
}

void Lib::deInit() noexcept
{
    s_initialized = false;
}

bool Lib::isInitialized() noexcept
{
    return s_initialized;
}

} // namespace OV::QGL
