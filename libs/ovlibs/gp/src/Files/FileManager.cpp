/*
 * Carries out file, folder, alias and trash operations on names held as colon-separated HFS text,
 * and finds the standard folders. Operations turn a FileName into a POSIX path, through getFSRef
 * or folderPosixOf, and hand that to the platform layer; a new item name is checked by isSafeLeaf
 * before posixLeaf converts it. Moving to the trash reserves a name there and then runs moveDirTo
 * or moveFileTo, which rename through moveItem when both names share a volume. Failure comes back
 * as false, or as 0 for a size, and no state is kept between calls.
 */
#include "gp/FileManager.h"

#include <cerrno>
#include <cstdlib>

#include "Precomposed.h"
#include "gp/DateTime.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileName.h"
#include "gp/FileTypeManager.h"
#include "platform/CatalogInfo.h"
#include "platform/FileOps.h"
#include "platform/FinderInfo.h"
#include "platform/Folders.h"
#include "platform/Trash.h"

namespace OV::GP {

namespace {

constexpr const char* kMakerFolder = "Orvane";
// The creator of files we create until the application registers its own signature.
constexpr std::uint32_t kDefaultSignature = 0x3F3F3F3F; // "????"
// Seconds from 1904-01-01 (file times) to 1970-01-01 (the system's clock).
constexpr std::int64_t kSecondsFrom1904To1970 = 2082844800;
// Bounds the search for a free name in the trash.
constexpr int kMaxTrashSuffix = 100000;

// ---- paths ---------------------------------------------------------------------------------

std::string joinPosix(const std::string& folder, const std::string& leaf)
{
    // The root already ends in "/", so joining "a" gives "/a" and not "//a". Callers compare
    // joined paths with other paths as plain text, so a doubled slash would make equal paths
    // differ.
    return folder == "/" ? "/" + leaf : folder + "/" + leaf;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a text without a slash gives an
// empty result. A trailing slash must be gone already, since "/a/b/" would give "/a/b", the folder
// itself.
std::string posixFolderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The POSIX folder of a name: the folder itself, or the folder a file is in.
std::string folderPosixOf(const FileName& name)
{
    if (name.getMode() == FileName::kFolder)
        return name.getPosixPath(true);
    // A file or volume name is rebuilt from its volume and path only, so "Disk:a:b.txt" is looked
    // up as "Disk:a:".
    return FileName(name, FileName::kFolder).getPosixPath(true);
}

// A single item name handed to the file system must stay a name: no "." or "..", nothing empty.
// A "/" inside an HFS name is a ":" on disk, so it cannot reach another folder.
bool isSafeLeaf(const std::string& hfsLeaf)
{
    // A NUL would end the name early in C calls, so the name used would differ from the name
    // checked. The ":" test is meant for HFS text; posixLeaf can bring in a ":" of its own, so
    // this check has to run before it.
    return !hfsLeaf.empty() && hfsLeaf != "." && hfsLeaf != ".." && hfsLeaf.find('\0') == std::string::npos
        && hfsLeaf.find(':') == std::string::npos;
}

// Turns "1/2" into "1:2", then composes the text the same way getSystemPath does for the file
// system, so that joined paths can be compared with paths taken from a name.
std::string posixLeaf(const std::string& hfsLeaf)
{
    std::string leaf = hfsLeaf;
    for (char& c : leaf)
        c = c == '/' ? ':' : c;
    return DETAIL::toPrecomposed(leaf);
}

// The sub-path is left out, so a name that points into a container yields the container's own file
// name.
std::string leafOf(const FileName& name)
{
    return name.getNameBody() + name.getNameExt(true);
}

// Trailing colons are skipped. A name without parts gives an empty text, which the callers'
// isSafeLeaf test then refuses.
std::string lastComponent(const FileName& name)
{
    return *name.lastDirPart();
}

// The last component of a folder path (":a:b:" gives "b").
std::string lastFolderComponent(const std::string& folderPath)
{
    // Drops one trailing colon at most; ":" alone gives an empty text.
    std::string text = folderPath;
    if (!text.empty() && text.back() == ':')
        text.pop_back();
    auto colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// ---- standard folders ----------------------------------------------------------------------

bool setDir(FileName& dir, const std::string& posixFolder)
{
    // An unknown system folder arrives as an empty text and ends here as false, with dir
    // unchanged.
    if (posixFolder.empty() || posixFolder.front() != '/')
        return false;
    std::string hfs = FileName::POSIX2HFSPath(posixFolder);
    if (hfs.empty())
        return false;
    // setFull forgets the earlier mode, so the closing colon is what marks the text as a folder
    // when nothing exists there yet: without it "Disk:a" would be split as a file named "a".
    FileName::normalize(hfs, FileName::kFolder);
    dir.setFull(hfs);
    return !dir.empty();
}

// The path already ends in a colon, so the text follows directly: "Disk", ":a:" and "b" make
// "Disk:a:b", and setPath adds the last colon. dir must hold no file name, because setPath would
// put it back behind the new folder.
void appendFolder(FileName& dir, const std::string& text)
{
    dir.setPath(dir.getVolume() + dir.getPath() + text, FileName::kWithVolume);
}

// The system folder, or with makerFolder the maker's folder in it, then the sub-folder text.
bool standardDir(FileName& dir, const std::string& base, const std::string& maker, bool makerFolder,
                 const char* subFolder)
{
    // Forms a name only; the folder is neither created nor required to exist.
    if (!setDir(dir, makerFolder ? maker : base))
        return false;
    if (subFolder && *subFolder)
        appendFolder(dir, subFolder);
    return true;
}

// An empty base has to stay empty: joining it would give "/" plus the maker's folder, an absolute
// path that setDir would accept.
std::string withMaker(const std::string& base)
{
    return base.empty() ? std::string() : joinPosix(base, kMakerFolder);
}

bool isRealFolder(const std::string& posix)
{
    platform::ItemStat info;
    return platform::statItem(posix, info, false) && info.isFolder;
}

// Splits the seconds since 1904 into a 32-bit low part and a 16-bit high part. Unix time 0 becomes
// 2082844800, which still fits the low part; the high part becomes 1 at 4294967296.
boost::posix_time::ptime fileTime(std::int64_t unixSeconds, std::int32_t nanoseconds)
{
    std::int64_t seconds = unixSeconds + kSecondsFrom1904To1970;
    // The parts are unsigned, so a time before 1904 is moved to the start of the range instead of
    // wrapping.
    if (seconds < 0)
        seconds = 0;
    UTCDateTime time;
    time.highSeconds = static_cast<std::uint16_t>(seconds >> 32);
    time.lowSeconds = static_cast<std::uint32_t>(seconds);
    // The fraction counts 65536ths of a second: 500000000 nanoseconds give 32768. The shift needs
    // 64 bits, as the shifted value exceeds 32.
    time.fraction = static_cast<std::uint16_t>((static_cast<std::int64_t>(nanoseconds) << 16) / 1000000000);
    return DateTime::makeFrom(time);
}

// Makes one level only. The parent must already be a folder, and a folder that exists counts as
// success; createDir relies on both when it walks down a path.
bool createDirImpl(const FileName& name)
{
    if (FileManager::existsDir(name))
        return true;
    // A volume root is mounted, never made.
    if (name.getPath().empty() || name.getPath() == ":")
        return false;
    std::string folder = name.getVolume() + name.getPath();
    if (!folder.empty() && folder.back() == ':')
        folder.pop_back();
    if (folder.empty())
        return false;
    // For "Disk:a:b:" the leaf is "b". It is taken from the HFS text, not from the POSIX path, so
    // that isSafeLeaf sees it before any "/" in it is converted.
    std::string leaf = lastFolderComponent(folder + ":");
    if (!isSafeLeaf(leaf))
        return false;
    std::string parent = posixFolderOf(folderPosixOf(name));
    if (parent.empty() || !isRealFolder(parent))
        return false;
    return platform::makeFolder(joinPosix(parent, posixLeaf(leaf)));
}

// Moves an item to a new path without replacing anything there. Within one file system this
// is a rename; across file systems a file is copied and the source deleted afterwards.
bool moveItem(const std::string& from, const std::string& to, bool allowCopy)
{
    if (platform::renameNoReplace(from, to))
        return true;
    // errno must be read straight after the rename, before another call can change it. Any error
    // other than EXDEV, such as a name already in use, ends the move without a copy.
    if (errno != EXDEV || !allowCopy)
        return false;
    if (!platform::copyItem(from, to, false))
        return false;
    // The source goes only once the copy has succeeded, so a failed copy leaves it in place.
    return platform::unlinkItem(from);
}

// The mode of the result matters to the move that follows: moveDirTo takes the last folder part of
// its target, while moveFileTo takes body and extension.
FileName trashedItemName(const std::string& trashPosix, const std::string& leaf, bool folder)
{
    FileName result;
    setDir(result, trashPosix);
    if (folder)
        appendFolder(result, leaf);
    else
        result.setName(leaf, FileName::kWithExtension);
    return result;
}

} // namespace

// ---- standard folders ----------------------------------------------------------------------

bool FileManager::getProgramFilesDir(FileName& dir, bool makerFolder, const char* subFolder)
{
    // Add-on applications live in /opt, one folder per maker.
    return standardDir(dir, "/opt", "/opt/Orvane", makerFolder, subFolder);
}

// The platform reports the maker's folder, and the base is its parent: for "/x/y" the base is
// "/x".
bool FileManager::getSharedProgramFilesDir(FileName& dir, bool makerFolder)
{
    std::string maker = platform::sharedDataFolder();
    return standardDir(dir, posixFolderOf(maker), maker, makerFolder, nullptr);
}

bool FileManager::getSharedProgramFiles64Dir(FileName& dir, bool makerFolder)
{
    return getSharedProgramFilesDir(dir, makerFolder);
}

// Resolves to the same folders as getSharedProgramFilesDir, with a sub-folder as the one addition.
bool FileManager::getCommonDocumentsDir(FileName& dir, bool makerFolder, const char* subFolder)
{
    std::string maker = platform::sharedDataFolder();
    return standardDir(dir, posixFolderOf(maker), maker, makerFolder, subFolder);
}

bool FileManager::getUserHomeDir(FileName& dir)
{
    return setDir(dir, platform::homeFolder());
}

// Here the platform reports the base and the maker's folder is formed below it, the reverse of the
// shared folders.
bool FileManager::getUserDocumentsDir(FileName& dir, bool makerFolder, const char* subFolder)
{
    std::string base = platform::documentsFolder();
    return standardDir(dir, base, withMaker(base), makerFolder, subFolder);
}

bool FileManager::getUserMusicDir(FileName& dir)
{
    return setDir(dir, platform::musicFolder());
}

bool FileManager::getUserPicturesDir(FileName& dir)
{
    return setDir(dir, platform::picturesFolder());
}

bool FileManager::getUserDesktopDir(FileName& dir)
{
    return setDir(dir, platform::desktopFolder());
}

bool FileManager::getUserApplicationDataDir(FileName& dir, bool makerFolder, const char* subFolder)
{
    std::string maker = platform::applicationSupportFolder("");
    return standardDir(dir, posixFolderOf(maker), maker, makerFolder, subFolder);
}

bool FileManager::getTmpDir(FileName& dir)
{
    // Cleared first, so that a false result leaves an empty name and not the caller's old one.
    dir.clear();
    std::string tmp = platform::temporaryFolder();
    // posixFolderOf and joinPosix expect no trailing slash; a lone "/" is kept because it is the
    // root itself.
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    // The second look covers a folder that someone else made after the first look, which would
    // make makeFolder fail although the folder is there.
    if (!isRealFolder(tmp) && !platform::makeFolder(tmp) && !isRealFolder(tmp))
        return false;
    return setDir(dir, tmp);
}

// ---- existence -----------------------------------------------------------------------------

bool FileManager::existsFile(const FileName& name)
{
    FSRef ref;
    unsigned char isFolder = 0;
    if (!name.getFSRef(ref, false, &isFolder))
        return false;
    // A folder found at the path is accepted only while the name itself is held as a file.
    if (isFolder && name.getMode() != FileName::kFile)
        return false;
    // With a sub-path the container on disk is not enough; the content it points to must be
    // present too.
    if (!name.getSubpath().empty())
        return FileContainer::isContainerFileContent(name, CharSequence<char>(name.getSubpath()));
    return true;
}

// For a file name this tests the folder the file is in. copyFileTo and moveFileTo use that to make
// sure the destination folder exists.
bool FileManager::existsDir(const FileName& name)
{
    if (name.empty())
        return false;
    std::string posix = folderPosixOf(name);
    return !posix.empty() && isRealFolder(posix);
}

// ---- files ---------------------------------------------------------------------------------

bool FileManager::createFile(const FileName& name)
{
    // The type is required because its first Mac type code is written to the new file below; a
    // type without codes writes 0.
    if (name.getMode() != FileName::kFile || !name.getType())
        return false;
    // An existing file counts as success and keeps its content and its codes.
    if (existsFile(name))
        return true;
    std::string leaf = leafOf(name);
    if (!isSafeLeaf(leaf))
        return false;
    std::string parent = folderPosixOf(name);
    if (parent.empty() || !isRealFolder(parent))
        return false;
    std::string path = joinPosix(parent, posixLeaf(leaf));
    // The existence test and the creation are separate steps, so the creation has to be exclusive
    // in case a file appears between them.
    if (!platform::createFileExclusive(path))
        return false;
    const auto& codes = name.getType()->getMacTypes();
    platform::FinderCodes finder;
    finder.fileType = codes.empty() ? 0 : codes.front().value;
    finder.creator = kDefaultSignature;
    // A file system without extended attributes still gets the file.
    platform::writeFinderCodes(path, finder);
    return true;
}

bool FileManager::deleteFile(const FileName& name)
{
    FSRef ref;
    if (!name.getFSRef(ref, false))
        return false;
    if (platform::removeItem(ref.path))
        return true;
    return platform::unlinkItem(name.getPosixPath(true));
}

// Only the name and extension of newName are used; its folder is ignored and the item stays where
// it is.
bool FileManager::renameFileTo(const FileName& name, const FileName& newName)
{
    FSRef ref;
    std::string leaf = leafOf(newName);
    if (!isSafeLeaf(leaf) || !name.getFSRef(ref, false))
        return false;
    std::string target = joinPosix(posixFolderOf(ref.path), posixLeaf(leaf));
    // Renaming an item to itself would find its own name taken, so equal paths count as done.
    if (target == ref.path)
        return true;
    return platform::renameNoReplace(ref.path, target);
}

bool FileManager::copyFileTo(const FileName& source, const FileName& target, bool keepExisting)
{
    FSRef ref;
    std::string leaf = leafOf(target);
    if (!isSafeLeaf(leaf) || !source.getFSRef(ref, false) || !existsDir(target))
        return false;
    // copyItem takes a replace flag, the opposite of keepExisting, hence the negation.
    return platform::copyItem(ref.path, joinPosix(folderPosixOf(target), posixLeaf(leaf)), !keepExisting);
}

bool FileManager::moveFileTo(const FileName& source, const FileName& target)
{
    // Names on different volumes skip the rename. An item already at the target stops the copy,
    // and the source is then not deleted.
    if (source.getVolume() != target.getVolume()) {
        if (!copyFileTo(source, target, true))
            return false;
        return deleteFile(source);
    }
    FSRef ref;
    std::string leaf = leafOf(target);
    if (!isSafeLeaf(leaf) || !source.getFSRef(ref, false) || !existsDir(target))
        return false;
    std::string destination = joinPosix(folderPosixOf(target), posixLeaf(leaf));
    if (destination == ref.path)
        return true;
    // Straight to the final name: an item in the target folder that carries the source's name
    // must neither block the move nor be replaced by it.
    return moveItem(ref.path, destination, true);
}

bool FileManager::createLinkTo(const FileName& target, const FileName& link)
{
    // Aliases are made for files only.
    if (target.getMode() != FileName::kFile)
        return false;
    std::string leaf;
    std::string folder;
    // For the target "a.txt", a link given as a folder yields "a.txt Alias" inside it, while a
    // link given as "b" yields "b Alias" in that name's folder.
    if (link.getMode() == FileName::kFolder || link.getMode() == FileName::kVolume) {
        leaf = leafOf(target) + " Alias";
        folder = link.getPosixPath(true);
    } else {
        leaf = leafOf(link) + " Alias";
        folder = folderPosixOf(link);
    }
    if (!isSafeLeaf(leaf) || folder.empty() || !isRealFolder(folder))
        return false;
    FSRef ref;
    if (!target.getFSRef(ref, true))
        return false;
    // The fully resolved path is preferred, so the link leads to the item itself and not through
    // another alias.
    std::string destination = target.getSystemPath(true, true);
    if (destination.empty())
        destination = ref.path;
    std::string path = joinPosix(folder, posixLeaf(leaf));
    platform::ItemStat existing;
    if (platform::statItem(path, existing, false)) {
        // An earlier alias of that name is renewed; any other item stays untouched.
        if (!existing.isLink)
            return false;
        // The new link is made under a side name and renamed over the old one. The rename replaces
        // in one step, so the old link survives a failed creation. The first unlink clears a side
        // link left by an interrupted run.
        std::string fresh = path + ".tessora-link";
        platform::unlinkItem(fresh);
        if (!platform::createSymbolicLink(destination, fresh))
            return false;
        if (std::rename(fresh.c_str(), path.c_str()) != 0) {
            platform::unlinkItem(fresh);
            return false;
        }
        return true;
    }
    return platform::createSymbolicLink(destination, path);
}

bool FileManager::getFileAttributes(const FileName& name, FileAttributes& attributes)
{
    FSRef ref;
    // Aliases are resolved here, so times, sizes and the leading "." test below belong to the
    // target.
    if (!name.getFSRef(ref, true))
        return false;
    platform::ItemStat info;
    if (!platform::statItem(ref.path, info, true))
        return false;
    attributes.creationTime = fileTime(info.creationSec, info.creationNsec);
    attributes.modificationTime = fileTime(info.modificationSec, info.modificationNsec);
    attributes.accessTime = fileTime(info.accessSec, info.accessNsec);
    auto allocated = static_cast<std::uint64_t>(info.allocated);
    // Both sizes measure allocated space, unlike getFileSize. The KB figure is rounded to the
    // nearest: 1536 bytes give 2 and 1535 give 1.
    attributes.sizeInKB = static_cast<std::uint32_t>((allocated + 512) / 1024);
    attributes.sizeInBytes = static_cast<std::uint32_t>(allocated);
    attributes.flags = 0;
    if (!info.mayRead)
        attributes.flags |= FileAttributes::eNoReadAccess;
    std::string leaf = ref.path.substr(ref.path.find_last_of('/') + 1);
    if (!leaf.empty() && leaf.front() == '.')
        attributes.flags |= FileAttributes::eInvisible;
    if (!info.mayList)
        attributes.flags |= FileAttributes::eNoListAccess;
    if (info.ownedByUser)
        attributes.flags |= FileAttributes::eOwnedByUser;
    return true;
}

// 0 is returned for a failed lookup as well as for an empty file, so callers that must tell these
// apart need existsFile.
std::int64_t FileManager::getFileSize(const FileName& name)
{
    if (!name.getSubpath().empty()) {
        FileContainerStorage storage;
        if (!storage.open(name, IStorage::eAccessRead, false, FileContainerStorage::kUnlimited))
            return 0;
        const auto* info = storage.getOpenContentInfo();
        return info ? info->range.length : 0;
    }
    platform::ItemStat info;
    if (!platform::statItem(name.getPosixPath(true), info, true))
        return 0;
    return info.size;
}

const FileTypeDescr* FileManager::getType(const FileName& name)
{
    return name.getType();
}

// ---- folders -------------------------------------------------------------------------------

bool FileManager::createDir(const FileName& name, bool createParents)
{
    if (!createParents)
        return createDirImpl(name);
    // Builds the path level by level. "Disk:a:b:" gives "Disk:", which is only remembered, then
    // creates "Disk:a:" and "Disk:a:b:"; the relative ":a:b:" starts from ":" and creates ":a:"
    // first. Levels made before a failure stay.
    bool relative = name.getVolume().empty();
    std::string text = relative ? ":" : "";
    bool first = true;
    for (FileName::DirPartIterator it(name.getVolume() + name.getPath(), false); it.next(), !(*it).empty();) {
        if (first && !relative) {
            text = *it + ":";
            first = false;
            continue;
        }
        first = false;
        text += *it + ":";
        FileName level;
        level.setPath(text, FileName::kWithVolume);
        if (!createDirImpl(level))
            return false;
    }
    return true;
}

bool FileManager::renameDirTo(const FileName& dir, const FileName& newName)
{
    if (!existsDir(dir))
        return false;
    // newName must be a folder name: only the last folder of its path counts, so "Disk:a:b.txt"
    // would supply "a".
    std::string leaf = lastFolderComponent(newName.getPath());
    if (!isSafeLeaf(leaf))
        return false;
    std::string from = folderPosixOf(dir);
    std::string to = joinPosix(posixFolderOf(from), posixLeaf(leaf));
    if (to == from)
        return true;
    return platform::renameNoReplace(from, to);
}

// target is the final folder, not the one to move into: putting "Disk:a:x:" into "Disk:b:" takes
// the target "Disk:b:x:". Its parent must exist.
bool FileManager::moveDirTo(const FileName& source, const FileName& target)
{
    if (source.getVolume() != target.getVolume() || !existsDir(source))
        return false;
    FileName parent;
    if (!target.getParent(parent) || !existsDir(parent))
        return false;
    std::string leaf = lastComponent(target);
    if (!isSafeLeaf(leaf))
        return false;
    std::string from = folderPosixOf(source);
    std::string to = joinPosix(folderPosixOf(parent), posixLeaf(leaf));
    if (to == from)
        return true;
    // Straight to the final name, for the same reason as moveFileTo; folders are never copied.
    return moveItem(from, to, false);
}

bool FileManager::removeDir(const FileName& dir)
{
    FSRef ref;
    if (!dir.getFSRef(ref, false))
        return false;
    return platform::removeItem(ref.path);
}

// ---- trash ---------------------------------------------------------------------------------

bool FileManager::moveToTrash(const FileName& name, bool deleteOnFailure, FileName* trashedName)
{
    // Cleared first, so a true result with an empty trashedName tells the caller that the item was
    // deleted and not trashed.
    if (trashedName)
        trashedName->clear();
    bool moved = false;
    FileName candidate;
    std::string trash = platform::trashFilesFolder();
    bool isFolder = name.getMode() == FileName::kFolder;
    bool isFile = name.getMode() == FileName::kFile;
    FSRef ref;
    if (!trash.empty() && (isFolder || isFile) && name.getFSRef(ref, false)) {
        std::string leaf = isFolder ? lastComponent(name) : leafOf(name);
        std::string ext = name.getNameExt(true);
        for (int n = 0; n <= kMaxTrashSuffix && isSafeLeaf(leaf); ++n) {
            // A folder "Notes" is tried as "Notes", "Notes-1", "Notes-2"; a file "a.txt" as
            // "a.txt", then "a.txt-1.txt", which keeps the extension last.
            std::string tried = n == 0 ? leaf : leaf + "-" + std::to_string(n) + (isFolder ? "" : ext);
            std::string trashLeaf = posixLeaf(tried);
            // The record, made exclusively, holds the name while the item moves in.
            auto reservation = platform::reserveTrashName(trashLeaf, ref.path);
            if (reservation == platform::TrashReservation::kTaken)
                continue;
            if (reservation == platform::TrashReservation::kFailed)
                break;
            candidate = trashedItemName(trash, tried, isFolder);
            moved = isFolder ? moveDirTo(name, candidate) : moveFileTo(name, candidate);
            // The record stays after a successful move and is withdrawn after a failed one. A
            // failed move also ends the search, since only a taken name is a reason to try the
            // next.
            if (!moved)
                platform::releaseTrashName(trashLeaf);
            break;
        }
    }
    if (moved) {
        if (trashedName)
            *trashedName = candidate;
        return true;
    }
    // This is reached, for example, by a folder on another volume than the trash, which moveDirTo
    // refuses. With deleteOnFailure the item is then removed instead.
    return deleteOnFailure && deleteFile(name);
}

} // namespace OV::GP
