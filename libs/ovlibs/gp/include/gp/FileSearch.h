#pragma once
// OV::GP::FileSearch: walks a folder, optionally its whole tree depth-first, and hands out one
// matching item per findNext call, matched by file type or by file-type group. Hidden items
// (names beginning with "."), folders the user may not list and, unless asked for, alias files
// (symbolic links) are skipped. Links are never descended into, so a walk cannot loop.
// Owned by its caller; one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gp/FileName.h"

namespace OV::GP {

class FileTypeDescr;
class FileTypeGroupDescr;

class FileSearch {
public:
    enum eFlags : std::uint32_t {
        eRecursive = 1u << 0,
        eFollowAliases = 1u << 1,
        // Packages (bundle folders presented as one item) are searched like folders.
        eTreatPackagesAsFolders = 1u << 3
    };
    static constexpr int kMaxLevels = 100;

    FileSearch(const FileTypeDescr* type, const FileName& folder, unsigned flags);
    FileSearch(const FileTypeGroupDescr* group, const FileName& folder, unsigned flags);
    ~FileSearch();
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    // Clears out, then writes the next matching item into it and, when level is given, the depth
    // it was found at (0 = the start folder). False once the walk is over. A folder met at the
    // deepest level (99) is still reported when it matches but is not descended into.
    bool findNext(FileName& out, int* level = nullptr);

private:
    struct Level;

    bool openLevel();
    void closeLevel();

    unsigned m_flags = 0;
    bool m_byGroup = false;
    const FileTypeDescr* m_type = nullptr;
    const FileTypeGroupDescr* m_group = nullptr;
    int m_level = 0;
    std::vector<std::unique_ptr<Level>> m_iterators;
    std::vector<bool> m_toOpen;
    std::string m_nextFolder;
};

} // namespace OV::GP
