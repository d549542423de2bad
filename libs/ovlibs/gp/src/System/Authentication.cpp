#include "gp/SystemInfo.h"

#include "platform/SystemQuery.h"

namespace OV::GP {

bool Authentication::s_bInitialized = false;
bool Authentication::s_bProcessElevated = false;
void* Authentication::s_pInterface = nullptr;

bool Authentication::init()
{
    s_bProcessElevated = platform::processIsSuperuser();
    if (s_bInitialized) return false;
    s_bInitialized = true;
    return true;
}

void Authentication::deInit()
{
    if (!s_bInitialized) return;
    // Nothing on Linux ever hands out an authorisation object, so there is nothing to free.
    s_pInterface = nullptr;
    s_bInitialized = false;
}

} // namespace OV::GP
