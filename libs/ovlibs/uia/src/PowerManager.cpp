#include "uia/PowerManager.h"

#include <utility>

namespace OV::UIA {

namespace {

struct Slots {
    PowerManager::Callback sleep;
    PowerManager::Callback wake;
};

Slots& slots()
{
    static Slots s;
    return s;
}

} // namespace

PowerManager::PowerManager(Callback onSleep, Callback onWake)
{
    // No power-notice service to register with on this platform.
    slots().sleep = std::move(onSleep);
    slots().wake = std::move(onWake);
}

PowerManager::~PowerManager()
{
    // The callbacks point into the owner, which is going.
    slots().sleep = nullptr;
    slots().wake = nullptr;
}

void PowerManager::notifySleep()
{
    if (slots().sleep)
        slots().sleep();
}

void PowerManager::notifyWake()
{
    if (slots().wake)
        slots().wake();
}

} // namespace OV::UIA
