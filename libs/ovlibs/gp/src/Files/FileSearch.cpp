#include "gp/FileSearch.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "gp/FileTypeManager.h"
#include "platform/CatalogInfo.h"
#include "platform/FileOps.h"

namespace OV::GP {

// One open folder: its item names, read at once and sorted so that walks are repeatable.
struct FileSearch::Level {
    std::string folder;
    std::vector<std::string> names;
    std::size_t next = 0;
};

namespace {

bool mayList(const std::string& posixFolder)
{
    platform::ItemStat info;
    return platform::statItem(posixFolder, info, true) && info.mayList;
}

} // namespace

FileSearch::FileSearch(const FileTypeDescr* type, const FileName& folder, unsigned flags)
    : m_flags(flags), m_byGroup(false), m_type(type), m_iterators(kMaxLevels), m_toOpen(kMaxLevels, false)
{
    m_toOpen[0] = true;
    m_nextFolder = folder.getSystemPath(true, true);
}

FileSearch::FileSearch(const FileTypeGroupDescr* group, const FileName& folder, unsigned flags)
    : m_flags(flags), m_byGroup(true), m_group(group), m_iterators(kMaxLevels), m_toOpen(kMaxLevels, false)
{
    m_toOpen[0] = true;
    m_nextFolder = folder.getSystemPath(true, true);
}

FileSearch::~FileSearch() = default;

bool FileSearch::openLevel()
{
    m_toOpen[static_cast<std::size_t>(m_level)] = false;
    if (m_nextFolder.empty())
        return false;
    boost::system::error_code ec;
    boost::filesystem::directory_iterator it(m_nextFolder, ec);
    if (ec)
        return false;
    auto level = std::make_unique<Level>();
    level->folder = m_nextFolder == "/" ? std::string() : m_nextFolder;
    for (boost::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        level->names.push_back(it->path().filename().string());
    }
    std::sort(level->names.begin(), level->names.end());
    m_iterators[static_cast<std::size_t>(m_level)] = std::move(level);
    return true;
}

void FileSearch::closeLevel()
{
    m_iterators[static_cast<std::size_t>(m_level)].reset();
    m_toOpen[static_cast<std::size_t>(m_level)] = false;
    --m_level;
}

bool FileSearch::findNext(FileName& out, int* level)
{
    out.clear();
    const FileTypeDescr* unknown = FileTypeManager::getStdType(eFileTypeUnknown);
    const FileTypeDescr* directory = FileTypeManager::getStdType(eFileTypeDirectory);
    const FileTypeGroupDescr* allFiles = FileTypeManager::getStdGroup(eGroupAllFiles);
    bool followAliases = (m_flags & eFollowAliases) != 0;

    while (m_level >= 0) {
        auto index = static_cast<std::size_t>(m_level);
        if (m_toOpen[index] && !openLevel()) {
            if (m_level == 0)
                return false;
            closeLevel();
            continue;
        }
        Level* current = m_iterators[index].get();
        if (!current || current->next >= current->names.size()) {
            if (m_level == 0)
                return false;
            closeLevel();
            continue;
        }
        const std::string& leaf = current->names[current->next++];
        if (leaf.empty() || leaf.front() == '.')
            continue;
        std::string path = current->folder + "/" + leaf;

        boost::system::error_code ec;
        auto status = boost::filesystem::symlink_status(path, ec);
        if (ec)
            continue;
        bool isLink = boost::filesystem::is_symlink(status);
        if (isLink && !followAliases)
            continue;
        bool isFolder = !isLink && boost::filesystem::is_directory(status);
        if (isFolder && !mayList(path))
            continue;

        platform::FileRef ref;
        platform::CatalogInfo info;
        if (!platform::makeFileRef(path, ref) || !platform::getCatalogInfo(ref, info))
            continue;
        FileName name;
        if (!name.setFullFromFSRef(ref, &info, isLink && followAliases))
            continue;

        int foundLevel = m_level;
        bool matches = false;
        if (isFolder && (!name.isPackage() || (m_flags & eTreatPackagesAsFolders))) {
            if ((m_flags & eRecursive) && m_level + 1 < kMaxLevels) {
                m_nextFolder = path;
                ++m_level;
                m_toOpen[static_cast<std::size_t>(m_level)] = true;
            }
            matches = m_byGroup ? m_group == allFiles : (m_type == unknown || m_type == directory);
        } else if (!m_byGroup) {
            if (m_type == directory)
                matches = false;
            else
                matches = m_type == unknown || name.getType() == m_type;
        } else {
            matches = m_group == allFiles
                || (name.getType() && FileTypeManager::isTypeInGroup(name.getType(), m_group));
        }
        if (!matches)
            continue;
        if (level)
            *level = foundLevel;
        out = name;
        return true;
    }
    return false;
}

} // namespace OV::GP
