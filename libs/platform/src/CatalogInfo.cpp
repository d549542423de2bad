/*
 * Turns absolute paths into file references and classifies what they point to as directory, alias
 * or volume. makeFileRef builds the reference, getCatalogKind examines it, and getCatalogInfo adds
 * the Finder codes to that result. Paths are looked at with lstat first, so a symbolic link is
 * seen as itself before its target is consulted.
 */
#include "platform/CatalogInfo.h"
#include "platform/CatalogKind.h"

#include "platform/FinderInfo.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string parentOf(std::string const& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

bool makeFileRef(std::string const& posixPath, FileRef& ref, unsigned char* isDirectory)
{
    if (posixPath.empty() || posixPath.front() != '/')
        return false;
    std::string path = posixPath;
    // With a trailing slash lstat would follow a link, and the leaf name below would be empty.
    // "/a/b//" becomes "/a/b"; the size test keeps "/" itself.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (path != "/") {
        // Resolve the folders so that one item has one reference; the leaf may be an alias.
        auto slash = path.find_last_of('/');
        std::string leaf = path.substr(slash + 1);
        char* folder = ::realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), nullptr);
        if (!folder)
            return false;
        std::string parent(folder);
        std::free(folder);
        // These leaves name a folder that has another name, so the whole path is resolved:
        // "/a/b/.." ends up as "/a" if neither part is a link.
        if (leaf == "." || leaf == "..") {
            char* whole = ::realpath(path.c_str(), nullptr);
            if (!whole)
                return false;
            path = whole;
            std::free(whole);
        } else {
            path = (parent == "/" ? "" : parent) + "/" + leaf;
        }
    }
    if (isDirectory) {
        struct stat target {};
        *isDirectory = (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) ? 1 : 0;
    }
    ref.path = std::move(path);
    return true;
}

bool getCatalogKind(FileRef const& ref, CatalogInfo& info)
{
    struct stat st {};
    if (ref.path.empty() || lstat(ref.path.c_str(), &st) != 0)
        return false;
    info = CatalogInfo{};
    // Only a link leads elsewhere: anything else is what lstat saw.
    struct stat target = st;
    const bool followed = !S_ISLNK(st.st_mode) || stat(ref.path.c_str(), &target) == 0;
    info.isDirectory = followed && S_ISDIR(target.st_mode);
    // A link to a folder counts as a directory, not an alias. A dangling link fails the stat above
    // and stays an alias.
    info.isAlias = S_ISLNK(st.st_mode) && !info.isDirectory;
    if (info.isDirectory) {
        struct stat parent {};
        // A folder whose parent lies on another device is a mount point. The root is its own
        // parent, so the device comparison would miss it and it is tested by name.
        info.isVolume = ref.path == "/"
            || (stat((ref.path + "/..").c_str(), &parent) == 0 && parent.st_dev != target.st_dev);
    }
    return true;
}

bool getCatalogInfo(FileRef const& ref, CatalogInfo& info)
{
    if (!getCatalogKind(ref, info))
        return false;
    // The codes describe the link itself for an alias, as Finder information would.
    FinderCodes codes;
    if (readFinderCodes(ref.path, codes)) {
        info.fileType = codes.fileType;
        info.creator = codes.creator;
    }
    return true;
}

bool resolveAlias(FileRef const& ref, FileRef& target)
{
    std::string path = ref.path;
    // SYMLOOP_MAX is not defined on Linux; 40 is the kernel's own limit.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            return false;
        // Only links at the leaf are followed; folders along the resulting path may still be
        // links, unlike in realPath.
        if (!S_ISLNK(st.st_mode)) {
            target.path = path;
            return true;
        }
        char buffer[PATH_MAX];
        ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0)
            return false;
        std::string link(buffer, static_cast<std::size_t>(n));
        // A relative link counts from the folder holding it: "/a/b" pointing to "c" continues at
        // "/a/c".
        path = link.front() == '/' ? link : parentOf(path) + "/" + link;
    }
    // Reached when the hops run out, which is how a cycle of links ends.
    return false;
}

std::string realPath(FileRef const& ref)
{
    if (ref.path.empty())
        return {};
    char* resolved = ::realpath(ref.path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

} // namespace platform
