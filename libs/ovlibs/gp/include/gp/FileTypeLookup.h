#pragma once
// The lookups that file names need from the file-type registry. The registry installs its table
// with setFileTypeLookup at start-up (main thread, before any file name is typed) and removes it
// at shut-down; without a table, file names simply carry no type.

#include <cstddef>
#include <cstdint>
#include <string>

namespace OV::GP {

class FileName;
class FileTypeDescr;
class FileTypeGroupDescr;

struct FileTypeLookup {
    // Standard types by index: 0 "Unknown", 1 "Directory", 2 "Volume".
    FileTypeDescr const* (*stdType)(int index) = nullptr;
    // Extension without its dot; null when ambiguous, "Unknown" when none matches.
    FileTypeDescr const* (*uniqueTypeForExtension)(std::string const& extension) = nullptr;
    FileTypeDescr const* (*uniqueTypeForMacMagic)(std::uint32_t code) = nullptr;
    // Works out the name's type; true when it changed.
    bool (*determineType)(FileName& name) = nullptr;
    std::size_t (*groupSize)(FileTypeGroupDescr const* group) = nullptr;
    FileTypeDescr const* (*groupMember)(FileTypeGroupDescr const* group, std::size_t index) = nullptr;
};

// The table is not copied; it must outlive its installation. Null removes it.
void setFileTypeLookup(FileTypeLookup const* lookup);
FileTypeLookup const* fileTypeLookup();

} // namespace OV::GP
