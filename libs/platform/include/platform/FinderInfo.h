#pragma once
// Finder type and creator codes of files, kept in the extended attributes "user.orvane.type" and
// "user.orvane.creator" (four bytes each, first character first). A missing attribute means no
// code (0). Plain functions, any thread. Symbolic links (our alias files) cannot carry user
// attributes on Linux, so the codes of a link are read and written on the link itself and a
// write to one fails.

#include <cstdint>
#include <string>

namespace platform {

struct FinderCodes {
    std::uint32_t fileType = 0;
    std::uint32_t creator = 0;
};

// False when the item does not exist; a file system without extended attributes reads as no codes.
bool readFinderCodes(const std::string& posixPath, FinderCodes& codes);

// Stores both codes; a code of 0 removes its attribute. False when the item does not exist or the
// file system refuses the attributes.
bool writeFinderCodes(const std::string& posixPath, const FinderCodes& codes);

} // namespace platform
