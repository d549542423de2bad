#pragma once
// The file-system calls the file manager is built on: creating, removing, renaming and copying
// single items by absolute POSIX path, with the semantics the file manager promises: no call
// follows a final symbolic link, no rename replaces an existing item, and a copy never leaves a
// half-written target behind. Plain functions, any thread; they block for the system calls.

#include <cstdint>
#include <string>

namespace platform {

struct ItemStat {
    bool exists = false;
    bool isFolder = false;       // a real folder, not a link to one
    bool isLink = false;
    std::int64_t size = 0;       // bytes of data
    std::int64_t allocated = 0;  // bytes the data occupies on disk
    // Seconds and nanoseconds since 1970-01-01 UTC; creation falls back to the change time where
    // the file system records no birth time.
    std::int64_t creationSec = 0, modificationSec = 0, accessSec = 0;
    std::int32_t creationNsec = 0, modificationNsec = 0, accessNsec = 0;
    bool ownedByUser = false;
    bool mayRead = false;
    bool mayList = false;        // folders: read and search access
    // Together they name the item: two paths with equal values lead to the same file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Not following a final link unless followLinks is set. False when nothing is there.
bool statItem(const std::string& path, ItemStat& info, bool followLinks);
// statItem following links, without mayRead and mayList (left false): one system call instead of
// two or three, for callers that only want times or sizes (the loaders ask this of every sample).
bool statItemTimes(const std::string& path, ItemStat& info);
// The same look, of a final link itself when followLinks is false.
bool statItemTimes(const std::string& path, ItemStat& info, bool followLinks);

// Creates an empty file; false when anything is there already.
bool createFileExclusive(const std::string& path);
// Removes a file, a link (not its target) or an empty folder.
bool removeItem(const std::string& path);
bool unlinkItem(const std::string& path);
bool makeFolder(const std::string& path);
// false (and nothing changed) when `to` exists.
bool renameNoReplace(const std::string& from, const std::string& to);
// Copies a file's data and permission bits (a link is copied as a link). Written beside the
// target under a temporary name first; replaceExisting decides whether an existing target is
// replaced or makes the copy fail.
bool copyItem(const std::string& from, const std::string& to, bool replaceExisting);
bool createSymbolicLink(const std::string& target, const std::string& link);

} // namespace platform
