#pragma once
// The mounted file systems and what can be asked about them: the mount table of this process's
// mount namespace (read through libmount), the size and free space of a file system (statvfs),
// its type and whether it tells letter case apart (statfs), and the identity of a block device
// (its file-system UUID and label). Plain functions, any thread; every call asks the system anew.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountEntry {
    std::string target;       // the mount point
    std::string source;       // what is mounted there: a device, a share, or a pseudo name
    std::string fsType;       // "ext4", "vfat", "nfs4", "iso9660", ...
    std::string root;         // the folder of the file system seen here; "/" unless a bind mount
    std::string vfsOptions;   // "rw,nosuid,..."
    std::string fsOptions;    // options of the file system itself
    std::string userOptions;  // user-space options, such as "x-gvfs-hide"
};

// The mounts in the kernel's order, from /proc/self/mountinfo. Empty when it cannot be read.
std::vector<MountEntry> readMountTable();
// The same from a file in mountinfo format (or fstab/mtab format).
std::vector<MountEntry> readMountTable(const std::string& path);

// True when one of the entry's option strings holds the option (with or without a value).
bool hasMountOption(const MountEntry& entry, const char* option);

struct FileSystemSpace {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0; // what an unprivileged user may still write
};
// Nothing when the path cannot be queried.
std::optional<FileSystemSpace> fileSystemSpace(const std::string& path);

// The type name of the file system holding the path, for the types we tell apart; empty when
// the path cannot be queried or the type is not one of them.
std::string fileSystemType(const std::string& path);
// vfat, msdos, exfat, ntfs, ntfs3, cifs, smb3, smbfs, hfs, hfsplus, apfs.
bool isCaseInsensitiveFileSystemType(std::string_view type);
// True unless the file system holding the path is known to fold case; true for a path that
// cannot be queried.
bool isCaseSensitiveFileSystem(const std::string& path);

// The file-system UUID and label of a block device ("/dev/sdb1"); empty when there is none or
// the device cannot be probed.
std::string blockDeviceUuid(const std::string& device);
std::string blockDeviceLabel(const std::string& device);
// True when the device is an optical drive (SCSI type 5 in sysfs, or an "sr" device).
bool isOpticalBlockDevice(const std::string& device);

} // namespace platform
