#include "gp/Volumes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "gp/FileSystem.h"
#include "gp/Hash.h"
#include "platform/FileOps.h"
#include "platform/Folders.h"

namespace OV::GP {

constinit std::recursive_mutex volumeInfoMutex;
constinit std::recursive_mutex listenersMutex;

bool VolumeManager::s_bInit = false;
constinit std::vector<VolumeInfo> VolumeManager::s_collVolumeInfos;
constinit std::vector<VolumeManager::ListenerEntry> VolumeManager::s_collListeners;
DeviceNotificationHelper VolumeManager::s_aDeviceNotificationHelper;

const char* const DETAIL::kHomeVolumeIdentifier = "4e231f2a-ffb3-4b62-a859-69efdedd66c1";

namespace {

// The mount point of each entry of s_collVolumeInfos, same index, under the volume lock; so an
// unmount, which only knows where the file system was, can name the volume that left.
std::vector<std::string> s_mountPoints;

DETAIL::MountTableSource s_mountTableSource;

std::vector<platform::MountEntry> mountTable()
{
    return s_mountTableSource ? s_mountTableSource() : platform::readMountTable();
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isIn(const std::string& type, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), type) != names.end();
}

bool isFolder(const std::string& path)
{
    platform::ItemStat info;
    return platform::statItem(path, info, true) && info.isFolder;
}

std::string lastComponent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// A stable identifier for a file system that has no UUID of its own (network shares, some
// optical discs): the SHA-1 of what identifies the mount, laid out as a name-based UUID.
std::string derivedIdentifier(const platform::MountEntry& mount)
{
    const std::string key = mount.source + '\n' + mount.target + '\n' + mount.fsType;
    auto bytes = HASH::getHashBinary(key.data(), key.size(), HASH::eSHA1);
    if (bytes.size() < 16)
        return {};
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

VolumeInfo describe(const platform::MountEntry& mount, std::uint32_t kind)
{
    VolumeInfo info;
    info.kind = kind;
    info.name = platform::blockDeviceLabel(mount.source);
    if (info.name.empty())
        info.name = mount.target == "/" ? std::string(platform::kBootVolumeName) : lastComponent(mount.target);
    info.identifier = platform::blockDeviceUuid(mount.source);
    if (info.identifier.empty())
        info.identifier = derivedIdentifier(mount);
    return info;
}

std::string homePath()
{
    try {
        return ov::filesystem::home_dir().string();
    } catch (...) {
        return {};
    }
}

std::vector<VolumeManagerListener*> listenersFor(const VolumeInfo& volume)
{
    std::vector<VolumeManagerListener*> chosen;
    for (const auto& entry : VolumeManager::s_collListeners) {
        if (entry.listener && (entry.filter.name.empty() || entry.filter.name == volume.name) &&
            (entry.filter.identifier.empty() || entry.filter.identifier == volume.identifier))
            chosen.push_back(entry.listener);
    }
    return chosen;
}

} // namespace

void DETAIL::setMountTableSource(MountTableSource source)
{
    s_mountTableSource = std::move(source);
}

std::optional<std::uint32_t> DETAIL::volumeKindFor(const platform::MountEntry& mount)
{
    if (mount.target.empty() || mount.root != "/" || startsWith(mount.target, "/Network") ||
        startsWith(mount.target, "/automount") || platform::hasMountOption(mount, "x-gvfs-hide"))
        return std::nullopt;
    const std::string& type = mount.fsType;
    if (isIn(type, {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "vfat", "msdos", "exfat",
                    "ntfs", "ntfs3", "fuseblk", "hfs", "hfsplus", "apfs", "ufs"}))
        return platform::isOpticalBlockDevice(mount.source) ? VolumeInfo::eKindOpticalDisc : VolumeInfo::eKindLocalDisk;
    if (isIn(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "afpfs"}))
        return VolumeInfo::eKindNetworkShare;
    if (isIn(type, {"iso9660", "udf"}))
        return VolumeInfo::eKindOpticalDisc;
    if (type == "cddafs")
        return VolumeInfo::eKindAudioCD;
    return std::nullopt;
}

bool DETAIL::findVolumeWithMountPoint(const std::string& mountPoint, VolumeInfo& out)
{
    for (const auto& mount : mountTable()) {
        if (mount.target != mountPoint)
            continue;
        if (auto kind = volumeKindFor(mount)) {
            out = describe(mount, *kind);
            return true;
        }
    }
    return false;
}

bool DETAIL::pathFromVolumeWithIdentifier(const std::string& identifier, std::string& path)
{
    if (identifier.empty())
        return false;
    if (identifier == kHomeVolumeIdentifier) {
        path = homePath();
        return !path.empty();
    }
    for (const auto& mount : mountTable()) {
        auto kind = volumeKindFor(mount);
        if (kind && describe(mount, *kind).identifier == identifier) {
            path = mount.target;
            return true;
        }
    }
    return false;
}

FileName VolumeInfo::getFileName() const
{
    std::string path;
    if (!DETAIL::pathFromVolumeWithIdentifier(identifier, path))
        return FileName();
    std::string hfs = FileName::POSIX2HFSPath(path);
    if (hfs.empty())
        return FileName();
    if (hfs.back() != ':')
        hfs += ':';
    FileName name;
    name.setPath(hfs, FileName::kWithVolume);
    return name;
}

std::uint64_t VolumeInfo::getTotalSpaceInBytes() const
{
    if (identifier == DETAIL::kHomeVolumeIdentifier)
        return 0;
    std::string path;
    if (!DETAIL::pathFromVolumeWithIdentifier(identifier, path))
        return 0;
    auto space = platform::fileSystemSpace(path);
    return space ? space->totalBytes : 0;
}

std::uint64_t VolumeInfo::getFreeSpaceInBytes() const
{
    std::string path;
    if (!DETAIL::pathFromVolumeWithIdentifier(identifier, path))
        return 0;
    auto space = platform::fileSystemSpace(path);
    return space ? space->availableBytes : 0;
}

void DeviceNotificationHelper::onVolumeChanged(eState state, std::string const& mountPoint)
{
    VolumeInfo found;
    const bool present = DETAIL::findVolumeWithMountPoint(mountPoint, found);
    if (state == eMounted && present) {
        VolumeManager::onVolumeChange(eVolumeMounted, VolumeInfo(found.name, found.identifier, 0));
    } else if (state == eUnmounted && !present) {
        // The file system is gone, so name the volume by the entry that was listed at that place.
        VolumeInfo gone;
        {
            std::lock_guard<std::recursive_mutex> lock(volumeInfoMutex);
            for (std::size_t i = 0; i < s_mountPoints.size() && i < VolumeManager::s_collVolumeInfos.size(); ++i) {
                if (s_mountPoints[i] == mountPoint &&
                    VolumeManager::s_collVolumeInfos[i].kind != VolumeInfo::eKindHomeFolder) {
                    gone.name = VolumeManager::s_collVolumeInfos[i].name;
                    gone.identifier = VolumeManager::s_collVolumeInfos[i].identifier;
                    break;
                }
            }
        }
        VolumeManager::onVolumeChange(eVolumeUnmounted, gone);
    }
}

bool VolumeManager::init()
{
    s_bInit = true;
    {
        std::lock_guard<std::recursive_mutex> lock(volumeInfoMutex);
        rescanInternal();
    }
    if (DeviceNotification::isInitialized())
        DeviceNotification::addListener(&s_aDeviceNotificationHelper);
    return true;
}

void VolumeManager::deInit()
{
    if (!s_bInit)
        return;
    if (DeviceNotification::isInitialized())
        DeviceNotification::removeListener(&s_aDeviceNotificationHelper);
    {
        std::lock_guard<std::recursive_mutex> lock(volumeInfoMutex);
        s_collVolumeInfos.clear();
        s_mountPoints.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(listenersMutex);
        s_collListeners.clear();
    }
    s_bInit = false;
}

unsigned VolumeManager::getNumVolumes()
{
    std::lock_guard<std::recursive_mutex> lock(volumeInfoMutex);
    return static_cast<unsigned>(s_collVolumeInfos.size());
}

bool VolumeManager::getVolumeInfo(unsigned index, VolumeInfo& out)
{
    std::lock_guard<std::recursive_mutex> lock(volumeInfoMutex);
    if (index >= s_collVolumeInfos.size())
        return false;
    out = s_collVolumeInfos[index];
    return true;
}

void VolumeManager::addListener(VolumeManagerListener* listener)
{
    addListener(listener, VolumeInfo(std::string(), std::string(), VolumeInfo::eKindAny));
}

void VolumeManager::addListener(VolumeManagerListener* listener, VolumeInfo const& filter)
{
    if (!listener)
        return;
    std::lock_guard<std::recursive_mutex> lock(listenersMutex);
    s_collListeners.push_back(ListenerEntry{filter, listener});
}

void VolumeManager::removeListener(VolumeManagerListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(listenersMutex);
    auto it = std::find_if(s_collListeners.begin(), s_collListeners.end(),
                           [listener](const ListenerEntry& entry) { return entry.listener == listener; });
    if (it != s_collListeners.end())
        s_collListeners.erase(it);
}

void VolumeManager::onVolumeChange(eVolumeChange change, VolumeInfo const& volume)
{
    if (!s_bInit)
        return;
    VolumeInfo description = volume;
    {
        std::lock_guard<std::recursive_mutex> lock(volumeInfoMutex);
        if (change == eVolumeMounted)
            rescanInternal();
        for (std::size_t i = 0; i < s_collVolumeInfos.size(); ++i) {
            if (s_collVolumeInfos[i].name != description.name)
                continue;
            description.kind = s_collVolumeInfos[i].kind;
            if (change == eVolumeUnmounted) {
                s_collVolumeInfos.erase(s_collVolumeInfos.begin() + static_cast<std::ptrdiff_t>(i));
                if (i < s_mountPoints.size())
                    s_mountPoints.erase(s_mountPoints.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(listenersMutex);
    // Newest first. The entries are matched once, before the first call, so a listener that
    // removes itself (or another) from within its call neither skips nor repeats the others;
    // one removed before its turn is not called.
    const std::vector<VolumeManagerListener*> chosen = listenersFor(description);
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        const bool stillThere = std::any_of(s_collListeners.begin(), s_collListeners.end(),
                                            [&](const ListenerEntry& entry) { return entry.listener == *it; });
        if (stillThere)
            (*it)->onVolumeChange(change, description);
    }
}

bool VolumeManager::rescanInternal()
{
    s_collVolumeInfos.clear();
    s_mountPoints.clear();
    const std::string home = homePath();
    if (!home.empty() && isFolder(home)) {
        s_collVolumeInfos.emplace_back(lastComponent(home), DETAIL::kHomeVolumeIdentifier, VolumeInfo::eKindHomeFolder);
        s_mountPoints.push_back(home);
    }
    for (const auto& mount : mountTable()) {
        auto kind = DETAIL::volumeKindFor(mount);
        if (!kind)
            continue;
        s_collVolumeInfos.push_back(describe(mount, *kind));
        s_mountPoints.push_back(mount.target);
    }
    return !s_collVolumeInfos.empty();
}

} // namespace OV::GP
