#pragma once
// OV::GP::DeviceNotification: the process-wide relay of the system's mount and unmount notices to
// its listeners. While started it owns a platform::MountMonitor whose notices arrive on the
// main-thread queue (platform::MainQueue), so listeners are called on the main thread, with the
// device-listener lock held. Listeners are not owned. Start and stop run on the main thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace OV::GP {

class DeviceNotificationListener {
public:
    enum eState : std::int32_t { eMounted = 0, eUnmounted = 1 };

    virtual ~DeviceNotificationListener() = default;
    virtual void onDeviceChanged(eState) {}
    virtual void onDeviceChangedDetail(eState, void const*) {}
    // mountPoint: the POSIX folder the file system was mounted at.
    virtual void onVolumeChanged(eState state, std::string const& mountPoint) = 0;
};

// The one listener that feeds the volume manager (VolumeManager::s_aDeviceNotificationHelper).
class DeviceNotificationHelper : public DeviceNotificationListener {
public:
    void onVolumeChanged(eState state, std::string const& mountPoint) override;
};

// Guards DeviceNotification::m_collListeners and the calls of those listeners.
extern std::recursive_mutex deviceNotificationListenerMutex;

class DeviceNotification {
public:
    // True at once when started; otherwise starts the mount monitor.
    static bool init();
    static void deInit();
    static bool isInitialized() { return m_bInit; }

    // Under the device-listener lock; a listener is added once at most, null is ignored.
    static void addListener(DeviceNotificationListener* listener);
    static void removeListener(DeviceNotificationListener* listener);

    // Calls every listener, first to last; the list is re-read after each call, so listeners
    // added meanwhile are reached and one that removes itself does not skip the next.
    static void onVolumeChanged(DeviceNotificationListener::eState state, std::string const& mountPoint);

    static bool m_bInit;
    static std::vector<DeviceNotificationListener*> m_collListeners;

private:
    static bool initOS();
    static void deInitOS();
};

namespace DETAIL {
// Replaces the start of the system's mount notices (a test seam); null restores it. The stand-in
// returns whether the start succeeded; no monitor runs while it is installed.
using DeviceNotificationStarter = bool (*)();
void setDeviceNotificationStarter(DeviceNotificationStarter starter);
} // namespace DETAIL

} // namespace OV::GP
