/*
 * Passes volume mount and unmount events on to registered listeners. init() starts either a
 * replacement starter, if one was set beforehand, or a mount monitor whose callback calls
 * onVolumeChanged(). Listeners can be added or removed whether or not the monitor runs. One mutex
 * guards the list and stays held while listeners are called.
 */
#include "gp/DeviceNotification.h"

#include <algorithm>
#include <memory>

#include "platform/MountMonitor.h"

namespace OV::GP {

// Recursive, because a listener may add or remove listeners from inside its callback, on the
// thread that already holds the lock. constinit makes the mutex and the list ready before any
// dynamic initialisation, so static objects elsewhere can register themselves.
constinit std::recursive_mutex deviceNotificationListenerMutex;

bool DeviceNotification::m_bInit = false;
constinit std::vector<DeviceNotificationListener*> DeviceNotification::m_collListeners;

namespace {

std::unique_ptr<platform::MountMonitor> s_pMonitor;
DETAIL::DeviceNotificationStarter s_starter = nullptr;

} // namespace

void DETAIL::setDeviceNotificationStarter(DeviceNotificationStarter starter)
{
    s_starter = starter;
}

bool DeviceNotification::init()
{
    if (m_bInit)
        return true;
    // A failed start leaves the flag unset, so init() can be tried again.
    if (!initOS())
        return false;
    m_bInit = true;
    return true;
}

void DeviceNotification::deInit()
{
    if (!m_bInit)
        return;
    deInitOS();
    m_bInit = false;
}

bool DeviceNotification::initOS()
{
    if (s_starter)
        return s_starter();
    auto monitor = std::make_unique<platform::MountMonitor>(
        [](platform::MountMonitor::Change change, const std::string& mountPoint) {
            onVolumeChanged(change == platform::MountMonitor::Change::Mounted ? DeviceNotificationListener::eMounted
                                                                             : DeviceNotificationListener::eUnmounted,
                            mountPoint);
        });
    if (!monitor->start())
        return false;
    // Kept only once started; a monitor that fails to start is destroyed on return.
    s_pMonitor = std::move(monitor);
    return true;
}

void DeviceNotification::deInitOS()
{
    s_pMonitor.reset();
}

void DeviceNotification::addListener(DeviceNotificationListener* listener)
{
    if (!listener)
        return;
    std::lock_guard<std::recursive_mutex> lock(deviceNotificationListenerMutex);
    if (std::find(m_collListeners.begin(), m_collListeners.end(), listener) == m_collListeners.end())
        m_collListeners.push_back(listener);
}

// Waits for a notification running on another thread, so once it returns there the listener is no
// longer being called. An unknown listener is ignored.
void DeviceNotification::removeListener(DeviceNotificationListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(deviceNotificationListenerMutex);
    auto it = std::find(m_collListeners.begin(), m_collListeners.end(), listener);
    if (it != m_collListeners.end())
        m_collListeners.erase(it);
}

void DeviceNotification::onVolumeChanged(DeviceNotificationListener::eState state, std::string const& mountPoint)
{
    std::lock_guard<std::recursive_mutex> lock(deviceNotificationListenerMutex);
    // Walk by identity rather than index so a listener that removes itself (or an earlier one)
    // neither skips nor repeats a neighbour.
    std::vector<DeviceNotificationListener*> called;
    // The search restarts at the front after each call, since a callback may have changed the list
    // and made iterators invalid. If A removes itself from A, B, C, the next search finds B. A
    // listener added during the walk is called too.
    for (;;) {
        DeviceNotificationListener* next = nullptr;
        for (auto* listener : m_collListeners) {
            if (listener && std::find(called.begin(), called.end(), listener) == called.end()) {
                next = listener;
                break;
            }
        }
        if (!next)
            break;
        called.push_back(next);
        next->onVolumeChanged(state, mountPoint);
    }
}

} // namespace OV::GP
