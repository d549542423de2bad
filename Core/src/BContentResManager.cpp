/*
 * Finds the resource files that belong to loaded content by trying a short, ordered list of base
 * folders. updateResourceBasePaths rebuilds that list, m_basePaths, and must run before the
 * look-ups, which otherwise return an empty path. getResourcePath and findResource first reduce a
 * name to a relative path that cannot leave its base, then return the first combination that
 * exists. The order in which bases are pushed therefore decides which of two files with the same
 * name wins. The list is used without a lock here, so a rebuild must not overlap a look-up.
 */
#include "Core/BContentResManager.h"

#include "Core/BFile.h"
#include "Core/BLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// The path, or the empty path when it does not exist.
BFileName existing(BFileName path)
{
    if (!path.IsEmpty() && !BFile::PathExists(path))
        path.CleanUp();
    return path;
}

BFileName besideResources(const BFileName& file)
{
    BFileName folder = file.GetPathOnly();
    folder.Concat(BResourceContainer::rcFolderSubPath);
    return existing(folder);
}

// An empty result covers both a path that cannot be formed and a folder the container does not
// hold.
BFileName innerFolder(const BFileName& container, const char* name)
{
    BFileName inner;
    if (!inner.MakeMonolithPath(container, BFileName(name, true)))
        return BFileName();
    return existing(inner);
}

// A relative name with its "." and ".." steps folded in, as a path; empty when it is absolute
// or steps above its start.
BFileName relativeName(const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return BFileName();
    // "a/./b/../c.png" collects a, then b, drops b again and ends as a/c.png. "a/../../x" fails at
    // the second "..", when nothing is left to drop.
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // The test is <= because a closing "/" leaves begin equal to the size; the empty last part is
    // then skipped below.
    while (begin <= name.size()) {
        const std::size_t end = name.find('/', begin);
        const std::string part = name.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (part == "..") {
            if (parts.empty())
                return BFileName();
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    BFileName relative;
    // The last part is always made a file and those before it folders, even if the name ended in
    // "/". A name such as "a/.." leaves no parts and gives the empty path, which callers treat as
    // refused.
    for (std::size_t i = 0; i < parts.size(); ++i)
        relative.Concat(BFileName(parts[i].c_str(), i + 1 < parts.size()));
    return relative;
}

std::string lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

// A library file takes precedence: its neighbouring folder is the only base, with the container's
// inner folder as the substitute. Without a library file the folder beside the container comes
// before the one inside it, so loose files override packed ones.
void BContentResManager::updateResourceBasePaths(const BFileName& resourceContainerFile, const BFileName& libraryFile,
                                                 int libraryId)
{
    m_basePaths.clear();
    BFileName library;
    if (!libraryFile.IsEmpty())
        library = besideResources(libraryFile);
    BFileName inner;
    BFileName side;
    if (!resourceContainerFile.IsEmpty()) {
        inner = innerFolder(resourceContainerFile, BContentResManager::kResourcesFolder);
        side = besideResources(resourceContainerFile);
    }
    if (!libraryFile.IsEmpty()) {
        // Either choice may be an empty path, which is pushed all the same; that is why the
        // look-ups skip empty bases.
        m_basePaths.push_back(!library.IsEmpty() ? library : inner);
    } else if (!resourceContainerFile.IsEmpty()) {
        m_basePaths.push_back(side);
        m_basePaths.push_back(inner);
    }
    // Reached only when both file names are empty, since each branch above pushes at least one
    // entry.
    if (m_basePaths.empty() && libraryId != 0) {
        if (BLibrary* entry = BLibrary::FindLibrary(static_cast<std::uint32_t>(libraryId), 0)) {
            BFileName info;
            if (entry->GetInfoOtxPath(info)) {
                info = innerFolder(info, "Info");
                if (!info.IsEmpty())
                    m_basePaths.push_back(info);
            }
        }
    }
}

BFileName BContentResManager::getResourcePath(const std::string& name, bengine_consts::eResourceType type) const
{
    const char* folder = BResourceContainer::ResourceFolderOf(type);
    const std::vector<std::string>& extensions = BResourceContainer::ExtensionsOf(type);
    if (folder == nullptr || extensions.empty())
        return BFileName();
    const BFileName relative = relativeName(name);
    if (relative.IsEmpty() || !relative.IsFile())
        return BFileName();
    // Put in capitals to be compared with the type's list, so the listed extensions have to be in
    // capitals for a match.
    const std::string own = upper(relative.GetExtensionUnicode(false));
    const bool known = std::find(extensions.begin(), extensions.end(), own) != extensions.end();
    // File names here are case-sensitive: each extension is tried as listed, in lower case and,
    // for the name's own extension, as the name spells it.
    const std::string ownSpelling = relative.GetExtensionUnicode(false);
    // With a list of PNG and TGA, "knob.Png" is tried as PNG, png, Png, TGA and tga. For "knob.v2"
    // the ending is unknown and kept, which gives knob.v2.PNG and so on.
    std::vector<BFileName> candidates;
    for (const std::string& extension : extensions) {
        std::vector<std::string> spellings{extension, lower(extension)};
        if (own == extension)
            spellings.push_back(ownSpelling);
        for (std::size_t i = 0; i < spellings.size(); ++i) {
            // Skips a spelling that already occurred earlier in the list, so that no path is
            // probed twice for the same extension.
            if (std::find(spellings.begin(), spellings.begin() + static_cast<std::ptrdiff_t>(i), spellings[i]) !=
                spellings.begin() + static_cast<std::ptrdiff_t>(i))
                continue;
            BFileName candidate(folder, true);
            candidate.Concat(relative);
            if (known)
                candidate.ExchangeExtension(spellings[i], 255);
            else
                candidate.AppendExtension(spellings[i], 255);
            candidates.push_back(candidate);
        }
    }
    // Bases form the outer loop: a file in an earlier base wins even if a later base holds it with
    // an extension listed earlier.
    for (const BFileName& base : m_basePaths) {
        if (base.IsEmpty())
            continue;
        for (const BFileName& candidate : candidates) {
            BFileName path(base);
            path.Concat(candidate);
            if (BFile::PathExists(path))
                return path;
        }
    }
    return BFileName();
}

BFileName BContentResManager::getResourceWorkFolder() const
{
    // Only an ordinary file-system path qualifies; a base inside a container is passed over.
    for (const BFileName& base : m_basePaths)
        if (base.GetPathType() == BFileName::kPathOrdinary)
            return base;
    return BFileName();
}

// Takes the name as given, without the type's folder or any exchange of extensions, unlike
// getResourcePath.
BFileName BContentResManager::findResource(const std::string& name) const
{
    const BFileName relative = relativeName(name);
    if (relative.IsEmpty())
        return BFileName();
    for (const BFileName& base : m_basePaths) {
        if (base.IsEmpty())
            continue;
        BFileName candidate(base);
        candidate.Concat(relative);
        if (BFile::PathExists(candidate))
            return candidate;
    }
    return BFileName();
}
