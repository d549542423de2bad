/*
 * Answers questions about mounted file systems and block devices. The mount table is read through
 * libmount into plain entries that own their strings. Space and type of a path come from the
 * statvfs and statfs calls, and a device's UUID or label from udev's links, with a libmount lookup
 * as the second choice. Failures appear as empty results, not as exceptions of their own: an empty
 * list or string, no value, or false.
 */
#include "platform/MountTable.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <libmount.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

// These deleters let unique_ptr release libmount objects on every return path; tables and caches
// are reference counted, iterators are simply freed.
struct TableDeleter {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IterDeleter {
    void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};
struct CacheDeleter {
    void operator()(libmnt_cache* cache) const { mnt_unref_cache(cache); }
};

// libmount gives null for a field that a line doesn't have, and a std::string can't be built from
// null.
std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

// A null path stands for the system's current table. If the table can't be read the list is empty,
// the same as for a table without lines.
std::vector<MountEntry> readTable(const char* path)
{
    std::vector<MountEntry> entries;
    std::unique_ptr<libmnt_table, TableDeleter> table(mnt_new_table());
    std::unique_ptr<libmnt_iter, IterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!table || !iter)
        return entries;
    // mnt_table_parse_mtab also merges the user-space options libmount keeps in utab.
    const int rc = path ? mnt_table_parse_file(table.get(), path) : mnt_table_parse_mtab(table.get(), nullptr);
    if (rc != 0)
        return entries;
    libmnt_fs* fs = nullptr;
    // fs belongs to the table, which goes away on return, so each field is copied into the entry.
    while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
        MountEntry entry;
        entry.target = text(mnt_fs_get_target(fs));
        entry.source = text(mnt_fs_get_source(fs));
        entry.fsType = text(mnt_fs_get_fstype(fs));
        entry.root = text(mnt_fs_get_root(fs));
        // Tables without a root field, such as fstab, are treated as mounting the whole file
        // system.
        if (entry.root.empty())
            entry.root = "/";
        entry.vfsOptions = text(mnt_fs_get_vfs_options(fs));
        entry.fsOptions = text(mnt_fs_get_fs_options(fs));
        entry.userOptions = text(mnt_fs_get_user_options(fs));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Matches whole option names, not parts of the text: "ro" is found in "ro,nosuid" but not in
// "errors=remount-ro". An option with a value is found by its name, as "uid" in "uid=1000"; the
// value itself is not used.
bool optionIn(const std::string& options, const char* option)
{
    if (options.empty())
        return false;
    char* value = nullptr;
    size_t size = 0;
    return mnt_optstr_get_option(options.c_str(), option, &value, &size) == 0;
}

struct MagicName {
    unsigned long magic;
    const char* name;
};

// Magic numbers of the file systems whose case handling or kind we care about (linux/magic.h).
constexpr std::array<MagicName, 16> kMagicNames{{
    {0x4d44, "vfat"},
    {0x2011BAB0, "exfat"},
    {0x5346544e, "ntfs"},
    {0xFF534D42, "cifs"},
    {0xFE534D42, "smb3"},
    {0x517B, "smbfs"},
    {0x4244, "hfs"},
    {0x482b, "hfsplus"},
    {0xEF53, "ext4"},
    {0x58465342, "xfs"},
    {0x9123683E, "btrfs"},
    {0x01021994, "tmpfs"},
    {0x794c7630, "overlay"},
    {0x6969, "nfs"},
    {0x9660, "iso9660"},
    {0x15013346, "udf"},
}};

// Follows links first, so that a link to /dev/sr0 gives "sr0". A path that can't be resolved is
// cut as it stands.
std::string deviceBaseName(const std::string& device)
{
    char resolved[PATH_MAX];
    const std::string real = ::realpath(device.c_str(), resolved) ? std::string(resolved) : device;
    const auto slash = real.rfind('/');
    return slash == std::string::npos ? real : real.substr(slash + 1);
}

// udev's /dev/disk/by-<kind> links name the device's tag; their names escape odd bytes as \xNN.
std::string tagFromLinks(const std::string& device, const char* kind)
{
    const std::string folder = std::string("/dev/disk/by-") + kind;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    char wanted[PATH_MAX];
    // Both sides are resolved to real paths, since the device may itself be given as a link.
    if (!::realpath(device.c_str(), wanted)) {
        ::closedir(dir);
        return {};
    }
    std::string found;
    while (dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        char target[PATH_MAX];
        if (::realpath((folder + "/" + name).c_str(), target) && std::string(target) == wanted) {
            for (std::size_t i = 0; i < name.size(); ++i) {
                // Turns an escape back into its byte. In My\x20Disk the backslash is at 2, the
                // digits "20" at 4 and 5 give a space, and i moves to 5 so that the loop goes on
                // with D. A backslash without x and two more characters is kept as it is.
                if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
                    found.push_back(static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16)));
                    i += 3;
                } else {
                    found.push_back(name[i]);
                }
            }
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Sources that are no path, such as "tmpfs" or "server:/share", have no tag and give an empty
// string. The udev links come first because they can be read without access to the device, which
// the libmount lookup may have to open.
std::string blockDeviceTag(const std::string& device, const char* tag, const char* linkKind)
{
    if (device.empty() || device[0] != '/')
        return {};
    std::string value = tagFromLinks(device, linkKind);
    if (!value.empty())
        return value;
    std::unique_ptr<libmnt_cache, CacheDeleter> cache(mnt_new_cache());
    if (!cache)
        return {};
    // The assignment copies the text before the cache is freed on return.
    if (char* found = mnt_cache_find_tag_value(cache.get(), device.c_str(), tag))
        value = found; // owned by the cache
    return value;
}

} // namespace

std::vector<MountEntry> readMountTable()
{
    return readTable(nullptr);
}

std::vector<MountEntry> readMountTable(const std::string& path)
{
    return readTable(path.c_str());
}

// Looks in the per-mount, the file system's and the user-space options alike. A null option gives
// false.
bool hasMountOption(const MountEntry& entry, const char* option)
{
    return option && (optionIn(entry.vfsOptions, option) || optionIn(entry.fsOptions, option) ||
                      optionIn(entry.userOptions, option));
}

std::optional<FileSystemSpace> fileSystemSpace(const std::string& path)
{
    struct statvfs st {};
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0)
        return std::nullopt;
    FileSystemSpace space;
    // Blocks are counted in units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes. The
    // cast comes first so that the product is formed in 64 bits.
    space.totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    // f_bavail leaves out blocks reserved for root, so this may be less than the free space.
    space.availableBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return space;
}

// Works from the number the kernel gives for the path, so file systems that share one get one
// name: ext2 and ext3 are also "ext4" here. Numbers not in the table give an empty string.
std::string fileSystemType(const std::string& path)
{
    struct statfs st {};
    if (path.empty() || ::statfs(path.c_str(), &st) != 0)
        return {};
    // Cut to 32 bits before widening. A number with the top bit set could otherwise be
    // sign-extended and match no entry.
    const auto magic = static_cast<unsigned long>(static_cast<unsigned int>(st.f_type));
    for (const auto& entry : kMagicNames) {
        if (entry.magic == magic)
            return entry.name;
    }
    return {};
}

// Compares exactly and in lower case. The list also has names that fileSystemType() doesn't
// return, such as "ntfs3" and "msdos", which matter for types taken from the mount table.
bool isCaseInsensitiveFileSystemType(std::string_view type)
{
    static constexpr std::array<std::string_view, 11> kFolding{
        "vfat", "msdos", "exfat", "ntfs", "ntfs3", "cifs", "smb3", "smbfs", "hfs", "hfsplus", "apfs"};
    for (auto folding : kFolding) {
        if (type == folding)
            return true;
    }
    return false;
}

// An unknown type or a path that can't be examined gives an empty type, which is not in the list,
// so the answer is then true.
bool isCaseSensitiveFileSystem(const std::string& path)
{
    return !isCaseInsensitiveFileSystemType(fileSystemType(path));
}

std::string blockDeviceUuid(const std::string& device)
{
    return blockDeviceTag(device, "UUID", "uuid");
}

std::string blockDeviceLabel(const std::string& device)
{
    return blockDeviceTag(device, "LABEL", "label");
}

// Decides by the kernel's name first, sr0 for example, after following links. Otherwise the device
// type number in sysfs decides; if that file is missing or holds no number, the answer is false.
bool isOpticalBlockDevice(const std::string& device)
{
    if (device.empty() || device[0] != '/')
        return false;
    const std::string name = deviceBaseName(device);
    if (name.rfind("sr", 0) == 0)
        return true;
    std::ifstream type("/sys/class/block/" + name + "/device/type");
    int scsiType = -1;
    return type >> scsiType && scsiType == 5;
}

} // namespace platform
