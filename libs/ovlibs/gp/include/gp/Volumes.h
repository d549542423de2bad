#pragma once
// OV::GP::VolumeManager: the process-wide list of the volumes a user can browse (the home folder
// first, as a pseudo-volume, then the mounted disks, optical discs and network shares in the
// kernel's order) and the listeners told when one is mounted or unmounted. Static state only.
// Any thread may read the list (volume lock); listeners are called on the thread that reports
// the change (the main thread for the system's notices), under the listener lock but never under
// the volume lock, so they may query the list. init and deInit run on the main thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gp/DeviceNotification.h"
#include "gp/FileName.h"
#include "platform/MountTable.h"

namespace OV::GP {

enum eVolumeChange : std::int32_t { eVolumeMounted = 0, eVolumeUnmounted = 1 };

class VolumeInfo {
public:
    enum eKind : std::uint32_t {
        eKindLocalDisk = 1,
        eKindOpticalDisc = 2,
        eKindNetworkShare = 16,
        eKindAudioCD = 32,
        eKindHomeFolder = 64,
        eKindAny = 0xFFFF,
    };

    VolumeInfo() = default;
    VolumeInfo(std::string name, std::string identifier, std::uint32_t kind)
        : name(std::move(name)), identifier(std::move(identifier)), kind(kind)
    {
    }

    // The volume's root folder; an empty name when the volume is not mounted (any more).
    FileName getFileName() const;
    // 0 when the volume is not mounted; the total is 0 for the home pseudo-volume.
    std::uint64_t getTotalSpaceInBytes() const;
    std::uint64_t getFreeSpaceInBytes() const;
    // In kilobytes.
    std::uint64_t getTotalSpace() const { return getTotalSpaceInBytes() >> 10; }
    std::uint64_t getFreeSpace() const { return getFreeSpaceInBytes() >> 10; }
    bool isAccessible() const { return true; }

    std::string name;       // UTF-8, as the system shows it
    std::string identifier; // the volume's UUID text
    std::uint32_t kind = 0; // eKind bits
};

class VolumeManagerListener {
public:
    virtual ~VolumeManagerListener() = default;
    virtual void onVolumeChange(eVolumeChange change, VolumeInfo const& volume) = 0;
};

// Guards VolumeManager::s_collVolumeInfos.
extern std::recursive_mutex volumeInfoMutex;
// Guards VolumeManager::s_collListeners and the calls of those listeners.
extern std::recursive_mutex listenersMutex;

class VolumeManager {
public:
    struct ListenerEntry {
        VolumeInfo filter;
        VolumeManagerListener* listener = nullptr; // not owned
    };

    // Always true: scans the volumes and, when device notifications run, listens to them.
    static bool init();
    static void deInit();
    static bool isInitialized() { return s_bInit; }

    static unsigned getNumVolumes();
    static bool getVolumeInfo(unsigned index, VolumeInfo& out);

    static void addListener(VolumeManagerListener* listener);
    // The filter's name and identifier, when not empty, must match the changed volume's.
    static void addListener(VolumeManagerListener* listener, VolumeInfo const& filter);
    // Removes the first entry of that listener.
    static void removeListener(VolumeManagerListener* listener);

    // Records the change and tells the listeners, most recently added first. On a mount the list
    // is rescanned; on an unmount the entry of that name leaves the list.
    static void onVolumeChange(eVolumeChange change, VolumeInfo const& volume);

    // Rebuilds the list; the caller holds the volume lock. True when the list is not empty.
    static bool rescanInternal();

    static bool s_bInit;
    static std::vector<VolumeInfo> s_collVolumeInfos;
    static std::vector<ListenerEntry> s_collListeners;
    static DeviceNotificationHelper s_aDeviceNotificationHelper;
};

namespace DETAIL {

// The fixed identifier of the home pseudo-volume.
extern const char* const kHomeVolumeIdentifier;

// The kind a mount lists as, or nothing when it is not a volume to browse: pseudo and unknown
// file systems, bind mounts of sub-folders, mounts hidden from file managers ("x-gvfs-hide")
// and those under /Network or /automount.
std::optional<std::uint32_t> volumeKindFor(const platform::MountEntry& mount);

// The listed volume mounted at exactly this mount point: its name (the file system's label, else
// the mount point's last component; the boot volume's name for "/") and identifier (the file
// system's UUID, else one derived from source, mount point and type).
bool findVolumeWithMountPoint(const std::string& mountPoint, VolumeInfo& out);
// The mount point of the listed volume with this identifier; the home folder for the home
// pseudo-volume.
bool pathFromVolumeWithIdentifier(const std::string& identifier, std::string& path);

// Where the volume code reads the mount table from (a test seam); null restores the system's.
using MountTableSource = std::function<std::vector<platform::MountEntry>()>;
void setMountTableSource(MountTableSource source);

} // namespace DETAIL

} // namespace OV::GP
