#pragma once
// File references and catalogue information: what the file manager knows about an existing item.
// A reference is the item's absolute POSIX path with its folders resolved, the final name kept
// as it is. Alias files are symbolic links to files (or broken links); a link to a folder reads
// as that folder, as links do in file dialogs. Finder type and creator codes come from the extended
// attributes "user.orvane.type" and "user.orvane.creator". Plain functions, any thread.

#include <cstdint>
#include <string>

namespace platform {

struct FileRef {
    std::string path;
};

struct CatalogInfo {
    bool isDirectory = false;
    bool isAlias = false;          // a symbolic link that does not lead to a folder
    bool isVolume = false;         // the root folder of a mounted file system
    std::uint32_t fileType = 0;    // four-character code, first character most significant; 0 = none
    std::uint32_t creator = 0;
};

// Makes a reference to an existing item (not following a final symbolic link); false when the
// path is empty, relative or names nothing. isDirectory, when given, receives whether the item
// (followed through links) is a folder.
bool makeFileRef(std::string const& posixPath, FileRef& ref, unsigned char* isDirectory = nullptr);

bool getCatalogInfo(FileRef const& ref, CatalogInfo& info);

// Follows a chain of symbolic links to the item at its end; false when the chain is broken or
// loops. A reference that is no link resolves to itself.
bool resolveAlias(FileRef const& ref, FileRef& target);

// The item's real path: every link and "." or ".." resolved, in the form stored on disk.
std::string realPath(FileRef const& ref);

} // namespace platform
