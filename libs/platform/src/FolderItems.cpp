/*
 * Lists folders, keeps 16-bit Finder flags in an extended attribute, reads a bundle's identifier
 * from its Info.plist and deletes single objects. The functions share no state and work from a
 * path alone; failure comes back as false or as an empty string. Flags and deletion act on a
 * symbolic link itself, while the bundle look-up follows it.
 */
#include "platform/FolderItems.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <plist/plist.h>

namespace platform {

namespace {

constexpr const char* kFlagsAttribute = "user.orvane.finderflags";
constexpr long kMaxInfoPlistBytes = 1 << 20;

std::string leafOf(const std::string& path)
{
    std::string trimmed = path;
    // Trailing slashes go first, so "/a/.b/" gives ".b" and not an empty leaf. A lone "/" is kept
    // here and gives an empty leaf below.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace

bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    entries.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (;;) {
        // readdir returns null both at the end and on an error. Only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries.push_back({name, prefix + name});
    }
    // Taken before closedir, which may change errno.
    const bool ok = errno == 0;
    ::closedir(dir);
    // A listing cut short by an error is dropped: the caller gets the whole folder or nothing.
    if (!ok)
        entries.clear();
    return ok;
}

bool readFinderFlags(const std::string& path, std::uint16_t& flags)
{
    flags = 0;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    unsigned char stored[2];
    if (::lgetxattr(path.c_str(), kFlagsAttribute, stored, sizeof stored) == static_cast<ssize_t>(sizeof stored))
        flags = static_cast<std::uint16_t>(stored[0] << 8 | stored[1]);
    const std::string leaf = leafOf(path);
    // The dot rule comes on top of the stored bits, so a dot file reads as invisible even without
    // the attribute.
    if (!leaf.empty() && leaf.front() == '.')
        flags |= kFinderFlagInvisible;
    return true;
}

bool writeFinderFlags(const std::string& path, std::uint16_t flags)
{
    const unsigned char stored[2] = {static_cast<unsigned char>(flags >> 8), static_cast<unsigned char>(flags)};
    return ::lsetxattr(path.c_str(), kFlagsAttribute, stored, sizeof stored, 0) == 0;
}

std::string bundleIdentifier(const std::string& folder)
{
    struct stat info;
    // An empty path fails stat, so folder.back() below has a character to look at.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    const std::string plistPath = (folder.back() == '/' ? folder : folder + "/") + "Contents/Info.plist";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(plistPath.c_str(), "rb"), &std::fclose);
    if (!file)
        return {};
    std::string bytes;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        bytes.append(buffer, got);
        // Checked after each block, so the text outgrows the limit by at most one block before the
        // reading stops.
        if (static_cast<long>(bytes.size()) > kMaxInfoPlistBytes)
            return {};
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return {};
    std::string id;
    if (plist_get_node_type(root) == PLIST_DICT) {
        if (plist_t node = plist_dict_get_item(root, "CFBundleIdentifier");
            node && plist_get_node_type(node) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            if (text)
                id = text;
            // The library hands over its own copy of the string, which must be freed here; id
            // holds another.
            std::free(text);
        }
    }
    plist_free(root);
    return id;
}

bool deleteObject(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    // rmdir fails on a folder that is not empty, so nothing is deleted recursively.
    return S_ISDIR(info.st_mode) ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0;
}

} // namespace platform
