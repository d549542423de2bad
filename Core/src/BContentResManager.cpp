#include "Core/BContentResManager.h"

#include "Core/BFile.h"
#include "Core/BLibrary.h"

#include <cstdint>

namespace {

// A stored path is used only in its absolute form, with its ".." steps folded in.
bool normalised(const BFileName& path, BFileName& out)
{
    if (path.IsEmpty() || path.GetConverter() != nullptr || !path.PathIsAbsolute())
        return false;
    out = path;
    out.Flatten();
    return true;
}

BFileName resourcesFolderIn(const BFileName& folder)
{
    BFileName result(folder);
    result.Concat(BFileName(BContentResManager::kResourcesFolder, true));
    return result;
}

} // namespace

void BContentResManager::addBasePath(const BFileName& folder)
{
    if (folder.IsEmpty() || !BFile::PathExists(folder))
        return;
    for (const BFileName& known : m_basePaths)
        if (known.IsEqual(folder, false))
            return;
    m_basePaths.push_back(folder);
}

void BContentResManager::updateResourceBasePaths(const BFileName& resourceBase, const BFileName& libraryFile,
                                                 int libraryId)
{
    m_basePaths.clear();

    BFileName base;
    if (normalised(resourceBase, base))
        addBasePath(resourcesFolderIn(base.IsFile() ? base.GetPathOnly() : base));

    BFileName library;
    if (normalised(libraryFile, library) && library.IsFile())
        addBasePath(resourcesFolderIn(library.GetPathOnly()));

    if (libraryId != 0) {
        if (BLibrary* entry = BLibrary::FindLibrary(static_cast<std::uint32_t>(libraryId), 0)) {
            BFileName folder;
            if (normalised(entry->getBasePath(), folder))
                addBasePath(resourcesFolderIn(folder));
        }
    }
}

BFileName BContentResManager::findResource(const std::string& name) const
{
    if (name.empty() || name.front() == '/')
        return BFileName();
    // Fold "." and ".." inside the name; a step above its start would leave the base path.
    BFileName relative;
    std::size_t depth = 0;
    std::size_t begin = 0;
    std::vector<std::string> parts;
    while (begin <= name.size()) {
        const std::size_t end = name.find('/', begin);
        const std::string part = name.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (part == "..") {
            if (depth == 0)
                return BFileName();
            parts.pop_back();
            --depth;
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
            ++depth;
        }
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    if (parts.empty())
        return BFileName();
    for (std::size_t i = 0; i < parts.size(); ++i)
        relative.Concat(BFileName(parts[i].c_str(), i + 1 < parts.size()));

    for (const BFileName& base : m_basePaths) {
        BFileName candidate(base);
        candidate.Concat(relative);
        if (BFile::PathExists(candidate))
            return candidate;
    }
    return BFileName();
}
