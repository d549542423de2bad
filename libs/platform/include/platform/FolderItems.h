#pragma once
// What the folder search and the file-path operations need of a folder on disk, in place of the
// catalogue iterators of the original platform: the entries of one folder, Finder flags (only
// the invisible bit is kept, in the extended attribute "user.orvane.finderflags"; a name that
// begins with "." is invisible as well), bundles (a folder holding "Contents/Info.plist" with a
// "CFBundleIdentifier") and deleting one item. Plain functions, any thread; they block for the
// system calls.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FolderEntry {
    std::string name; // as stored on disk (precomposed UTF-8 on Linux)
    std::string path; // the folder's path + "/" + name
};

// Every entry but "." and "..", in the order the system gives them. False when the folder
// cannot be opened or reading it fails part-way; entries is then empty.
bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries);

constexpr std::uint16_t kFinderFlagInvisible = 0x4000;

// The Finder flags of an item (0 when none are recorded), with the invisible bit also set for
// a name that begins with ".". False when the item does not exist.
bool readFinderFlags(const std::string& path, std::uint16_t& flags);
// Stores the flags word; false when the item does not exist or refuses the attribute.
bool writeFinderFlags(const std::string& path, std::uint16_t flags);

// The bundle identifier of a folder that is a bundle; empty for anything else.
std::string bundleIdentifier(const std::string& folder);

// Removes one file, symbolic link (never its target) or empty folder.
bool deleteObject(const std::string& path);

} // namespace platform
