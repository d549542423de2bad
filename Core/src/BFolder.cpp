#include "Core/BFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Core/BCheckPatchHeader.h"
#include "Core/BUnicode.h"
#include "Core/TConvert/TConvertWrapper.h"
#include "platform/CatalogInfo.h"
#include "platform/FileOps.h"
#include "platform/FolderItems.h"
#include "platform/MountTable.h"

namespace {

using Seg = BFileNameSegment;

// Seconds from 1904-01-01 to 1970-01-01, the epoch of the stored file times.
constexpr std::int64_t kSeconds1904To1970 = 2082844800;

std::string osPath(const BFileName& name)
{
    std::string path;
    name.ToOSPath(path, BFileName::kStylePosix);
    return path;
}

bool itemExists(const std::string& path)
{
    platform::ItemStat info;
    return platform::statItem(path, info, true);
}

std::string leafOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int16_t lastKind(const BFileName& name)
{
    return name.NumSegments() > 0 ? name.GetSegment(name.NumSegments() - 1).GetKind()
                                  : static_cast<std::int16_t>(Seg::kPlaceholder);
}

void setLastKind(BFileName& name, std::int16_t kind)
{
    if (name.NumSegments() > 0)
        name.GetSegment(name.NumSegments() - 1).SetKind(kind);
}

// A converter that the container pane does not show names a file.
bool isPlainFileItem(const BFileName& name)
{
    if (const TConvertWrapper* converter = name.GetConverter())
        return !converter->ShowInContainerPane();
    return lastKind(name) == Seg::kFile;
}

// Whether a listed item's name makes a file reference again, as BFileName::ToFSRef would. The
// listing's folder was resolved when it started, so an entry whose name gives its own path back
// needs only a look that it is still there, not a second resolution of every folder above it.
bool leadsBack(const BFileName& name, const std::string& entryPath, bool isEntry)
{
    if (isEntry && name.GetConverter() == nullptr) {
        std::string path = osPath(name);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (path == entryPath) {
            struct stat st {};
            return ::lstat(path.c_str(), &st) == 0;
        }
    }
    OV::GP::FSRef back;
    return name.ToFSRef(back);
}

// The operating-system path of a container item found by the search, as the file it is.
std::string containerFilePath(const BFileName& item)
{
    BFileName file(item);
    setLastKind(file, Seg::kFile);
    return osPath(file);
}

} // namespace

BFolder::BFolder() = default;

BFolder::~BFolder()
{
    StopSearching();
}

// Search --------------------------------------------------------------------------------------

int BFolder::StartSearching(const BFileName& folder, bool foldersOnly, bool resolveAliases, bool containerPaneItems,
                            bool skipFlaggedMonolithFolders, bool includeInvisible)
{
    m_itemName.clear();
    m_folder = folder;
    m_foldersOnly = foldersOnly;
    m_resolveAliases = resolveAliases;
    m_containerPaneItems = containerPaneItems;
    m_skipFlaggedMonolithFolders = skipFlaggedMonolithFolders;
    m_includeInvisible = includeInvisible;

    if (const TConvertWrapper* converter = folder.GetConverter()) {
        if (!converter->ShowInContainerPane())
            return kSearchCannot;
        return StartListing();
    }
    switch (folder.GetPathType()) {
    case BFileName::kPathInContainer:
        return kSearchCannot;
    case BFileName::kPathInMonolith: {
        if (MonolithSearchRunning())
            return kSearchRunning;
        BFileName container, inner;
        if (!folder.ParseMonolithPath(container, inner))
            return kSearchCannot;
        m_containerFile.Close();
        if (m_containerFile.Open(container, false, false, BCheckPatchHeader::kProbeTypeCode) != BFile::kOk ||
            !m_containerFile.IsOpen())
            return kSearchCannot;
        const std::string ext = BFile::GetVirtExtension(container, 0);
        int offset = 0;
        if (ext == "OTI" || ext == "OTM" || ext == "OTB")
            offset = BCheckPatchHeader::GetHeaderSizePreOVS(m_containerFile);
        BMonolith::Monolith reader;
        if (!reader.CreateIterator(m_containerFile, inner, m_monolithIterator, offset)) {
            m_monolithIterator.Clear();
            m_containerFile.Close();
            return kSearchCannot;
        }
        if (m_monolithIterator.position < 0)
            m_monolithIterator.position = offset;
        return kSearchOk;
    }
    default:
        break;
    }
    if (folder.NumSegments() == 0 || lastKind(folder) == Seg::kFile ||
        folder.GetSegment(0).GetKind() != Seg::kVolume)
        return kSearchCannot;
    return StartListing();
}

int BFolder::StartListing()
{
    if (m_listing)
        return kSearchRunning;
    OV::GP::FSRef ref;
    unsigned char isDirectory = 0;
    if (!m_folder.ToFSRef(ref) || !platform::makeFileRef(ref.path, ref, &isDirectory) || !isDirectory) {
        StopSearching();
        return kSearchCannot;
    }
    std::vector<platform::FolderEntry> entries;
    // A listing that fails part-way gives a search without items.
    if (!platform::listFolder(ref.path, entries))
        return kSearchOk;
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
    m_listing.emplace();
    for (platform::FolderEntry& entry : entries)
        m_listing->push_back(OV::GP::FSRef{std::move(entry.path)});
    return kSearchOk;
}

int BFolder::SearchItem()
{
    if (MonolithSearchRunning())
        return searchItemInMonolith();
    if (!m_listing)
        return kSearchCannot;
    while (!m_listing->empty()) {
        const OV::GP::FSRef ref = std::move(m_listing->front());
        m_listing->pop_front();

        // One look at the entry itself and, for a link, one at what it leads to: folder or file,
        // sizes and dates all come from these (every item of a listing pays for each look).
        platform::ItemStat own;
        if (!platform::statItemTimes(ref.path, own, false))
            continue;
        platform::ItemStat led = own;
        const bool leads = !own.isLink || platform::statItemTimes(ref.path, led, true);
        m_itemInfo = ItemInformation{};
        m_itemInfo.isLink = own.isLink;
        m_itemInfo.entryPath = ref.path;
        platform::readFinderFlags(ref.path, m_itemInfo.finderFlags);

        m_itemName.clear();
        OV::GP::FSRef item = ref;
        bool isFolder;
        if (m_resolveAliases && own.isLink) {
            OV::GP::FSRef target;
            if (!platform::resolveAlias(ref, target))
                continue;
            unsigned char targetIsFolder = 0;
            if (!platform::makeFileRef(target.path, target, &targetIsFolder))
                continue;
            m_itemName = leafOf(ref.path);
            item = target;
            isFolder = targetIsFolder != 0;
        } else {
            isFolder = leads && led.isFolder;
        }
        if (!m_includeInvisible && (m_itemInfo.finderFlags & platform::kFinderFlagInvisible))
            continue;

        // Sizes and dates are those of what the item leads to.
        platform::ItemStat data = led;
        if (item.path == ref.path ? leads : platform::statItemTimes(item.path, data, true)) {
            m_itemInfo.dataSize = data.size;
            m_itemInfo.modificationSec = data.modificationSec;
            m_itemInfo.modificationNsec = data.modificationNsec;
        }
        m_itemInfo.isFolder = isFolder;

        if (!m_itemPath.FromFSRef(item) || !leadsBack(m_itemPath, ref.path, item.path == ref.path))
            continue;

        if (isFolder && platform::bundleIdentifier(item.path).empty()) {
            setLastKind(m_itemPath, Seg::kFolder);
            return kSearchOk;
        }
        if (BFile::FileLooksLikeContainer(m_itemPath, false, true, 0)) {
            setLastKind(m_itemPath, Seg::kMonolith);
            return kSearchOk;
        }
        if (m_foldersOnly) {
            const bool showInPane = m_containerPaneItems && !isPlainFileItem(m_itemPath);
            if (!showInPane)
                continue;
        }
        return kSearchOk;
    }
    return kSearchNoMore;
}

int BFolder::searchItemInMonolith()
{
    if (!MonolithSearchRunning())
        return kSearchNoMore;
    if (m_skipFlaggedMonolithFolders && (m_monolithIterator.flags & 1))
        return kSearchNoMore;
    const auto& entries = m_monolithIterator.entries;
    const BMonolith::MonolithBase::FolderEntry* entry = nullptr;
    if (!m_foldersOnly) {
        if (m_monolithIterator.index >= entries.size())
            return kSearchNoMore;
        entry = entries[m_monolithIterator.index];
    } else {
        std::uint32_t seen = 0;
        for (const auto* candidate : entries) {
            if (candidate->kind != BMonolith::MonolithBase::kKindFolder)
                continue;
            if (seen++ == m_monolithIterator.index) {
                entry = candidate;
                break;
            }
        }
        if (!entry)
            return kSearchNoMore;
    }
    ++m_monolithIterator.index;
    const bool isFolder = entry->kind == BMonolith::MonolithBase::kKindFolder;
    m_itemPath = m_folder;
    m_itemPath.Concat(BFileName(entry->name.c_str(), isFolder));
    m_itemName.clear();
    m_itemInfo = ItemInformation{};
    m_itemInfo.isFolder = isFolder;
    m_itemInfo.dataSize = entry->dataLength;
    return kSearchOk;
}

void BFolder::StopSearching()
{
    m_monolithIterator.Clear();
    m_containerFile.Close();
    m_listing.reset();
}

bool BFolder::ItemIsFolder() const
{
    if (const TConvertWrapper* converter = m_itemPath.GetConverter())
        return converter->ShowInContainerPane();
    if (m_itemPath.NumSegments() == 0)
        return true;
    return lastKind(m_itemPath) != Seg::kFile;
}

BString BFolder::GetItemName(bool fileSystemForm) const
{
    if (!m_itemName.empty()) {
        std::string converted;
        BUnicode::UnicodeToOSCodePage(converted, m_itemName, fileSystemForm);
        return BString(converted.c_str());
    }
    if (m_itemPath.NumSegments() == 0)
        return BString("");
    return m_itemPath.GetSegmentName(static_cast<int>(m_itemPath.NumSegments()) - 1, fileSystemForm);
}

std::string BFolder::GetItemNameUnicode() const
{
    if (m_itemPath.NumSegments() == 0)
        return std::string();
    return m_itemPath.GetSegmentNameUnicode(static_cast<int>(m_itemPath.NumSegments()) - 1);
}

int BFolder::GetItemFileSize() const
{
    const TConvertWrapper* converter = m_itemPath.GetConverter();
    const bool isFile = converter ? !converter->ShowInContainerPane() : lastKind(m_itemPath) == Seg::kFile;
    return isFile ? static_cast<int>(static_cast<std::uint32_t>(m_itemInfo.dataSize)) : 0;
}

BString BFolder::FormatItemTimeStamp() const
{
    if (MonolithSearchRunning())
        return BString("???");
    const std::time_t seconds = static_cast<std::time_t>(m_itemInfo.modificationSec);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return BString("???");
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%4d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                  local.tm_hour, local.tm_min);
    return BString(text);
}

void BFolder::Get64BitItemTimeStamp(unsigned& high, unsigned& low) const
{
    high = low = 0;
    if (MonolithSearchRunning())
        return;
    const std::uint32_t lowSeconds =
        static_cast<std::uint32_t>(m_itemInfo.modificationSec + kSeconds1904To1970);
    const std::uint32_t fraction =
        static_cast<std::uint32_t>((static_cast<std::int64_t>(m_itemInfo.modificationNsec) << 16) / 1000000000);
    high = lowSeconds >> 16;
    low = (lowSeconds << 16) | (fraction & 0xFFFF);
}

BFileName BFolder::findfirstInFolder(const BFileName& folder, std::string extension, bool plainFilesOnly)
{
    if (StartSearching(folder, false, false, false, true, false) != kSearchOk)
        return BFileName();
    BFileName found;
    while (SearchItem() == kSearchOk) {
        BFileName item = m_itemPath;
        if (item.IsEmpty())
            continue;
        if (!isPlainFileItem(item)) {
            const std::int16_t kind = lastKind(item);
            if (plainFilesOnly || (kind != Seg::kMonolith && kind != Seg::kContainer))
                continue;
            setLastKind(item, Seg::kFile);
        }
        if (item.GetExtensionUnicode(true) == extension) {
            found = item;
            break;
        }
    }
    StopSearching();
    return found;
}

// Folder operations ---------------------------------------------------------------------------

int BFolder::Create(const BFileName& path, bool invisible)
{
    const bool existed = BFile::PathExists(path);
    if (path.GetConverter() || path.NumSegments() == 0)
        return kOpOk;
    int result = kOpOk;
    if (lastKind(path) == Seg::kFile) {
        // Only the path itself is made, as a folder, and only inside an existing parent.
        if (!BFile::PathExists(path))
            result = platform::makeFolder(osPath(path)) ? kOpOk : kOpFailed;
    } else {
        for (std::size_t n = 1; n <= path.NumSegments(); ++n) {
            const BFileName prefix(path, 0, n);
            result = kOpOk;
            if (!BFile::PathExists(prefix))
                result = platform::makeFolder(osPath(prefix)) ? kOpOk : kOpFailed;
        }
    }
    if (invisible && !existed && result == kOpOk) {
        const std::string made = osPath(path);
        std::uint16_t flags = 0;
        if (platform::readFinderFlags(made, flags))
            platform::writeFinderFlags(made, flags | platform::kFinderFlagInvisible);
    }
    return result;
}

int BFolder::Delete(const BFileName& path)
{
    OV::GP::FSRef ref;
    if (!path.ToFSRef(ref))
        return kOpFailed;
    return platform::deleteObject(ref.path) ? kOpOk : kOpFailed;
}

int BFolder::DeleteContent(const BFileName& folder, bool recursive)
{
    BFolder search;
    const int started = search.StartSearching(folder, false, false, false, false, true);
    if (started != kSearchOk)
        return started;
    bool failed = false;
    std::vector<std::string> removals;
    std::vector<BFileName> folders;
    while (search.SearchItem() == kSearchOk) {
        const BFileName& item = search.GetItemFullPath();
        const std::int16_t kind = lastKind(item);
        if (search.GetItemInformation().isLink) {
            // A link goes, never what it leads to: deleting through it would reach outside
            // the tree.
            if (!platform::deleteObject(search.GetItemInformation().entryPath))
                failed = true;
            continue;
        }
        if (kind == Seg::kMonolith) {
            // A container found by the search is the file it is, not the folder it reads as.
            const std::string file = containerFilePath(item);
            if (!recursive)
                removals.push_back(file);
            else if (itemExists(file) && std::remove(file.c_str()) != 0)
                failed = true;
            continue;
        }
        if (!recursive || kind == Seg::kFile) {
            removals.push_back(osPath(item));
            continue;
        }
        if (DeleteContent(item, true) != kOpOk)
            failed = true;
        folders.push_back(item);
    }
    search.StopSearching();
    for (const std::string& path : removals) {
        if (itemExists(path) && std::remove(path.c_str()) != 0)
            failed = true;
    }
    for (const BFileName& path : folders) {
        if (Delete(path) != kOpOk)
            failed = true;
    }
    return failed ? kOpFailed : kOpOk;
}

int BFolder::DuplicateFolderStructure(BFileName& source, BFileName& destination)
{
    if (isPlainFileItem(source) || isPlainFileItem(destination))
        return kOpFailed;
    BFolder search;
    const int started = search.StartSearching(source, true, false, false, false, false);
    if (started != kSearchOk)
        return started;
    while (search.SearchItem() == kSearchOk) {
        BFileName item = search.GetItemFullPath();
        // A linked folder is not part of this tree, and following one could lead back into it.
        if (item.GetPathType() != BFileName::kPathOrdinary || !search.ItemIsFolder() ||
            search.GetItemInformation().isLink)
            continue;
        BFileName relative(item);
        relative.MakeRelative(source);
        BFileName target(destination);
        if (!target.Concat(relative))
            continue;
        Create(target, false);
        DuplicateFolderStructure(item, target);
    }
    return kOpOk;
}

void BFolder::PruneNonSampleFiles(const BFileName& folder)
{
    BFolder search;
    if (search.StartSearching(folder, false, false, false, false, false) != kSearchOk)
        return;
    while (search.SearchItem() == kSearchOk) {
        const BFileName& item = search.GetItemFullPath();
        const std::int16_t kind = lastKind(item);
        if (kind == Seg::kMonolith || kind == Seg::kContainer || item.GetPathType() != BFileName::kPathOrdinary)
            continue;
        if (search.ItemIsFolder()) {
            // Files behind a linked folder are not this tree's to remove.
            if (!search.GetItemInformation().isLink)
                PruneNonSampleFiles(item);
            continue;
        }
        if (!BFile::FileIsSample(item, true, 0, false) && BFile::PathExists(item))
            std::remove(osPath(item).c_str());
    }
}

void BFolder::GetAvailableDrives(std::vector<DriveInfo>& drives)
{
    drives.clear();
    for (const platform::MountEntry& mount : platform::readMountTable()) {
        // Mounts that the desktop hides from browsing, and automount points.
        if (platform::hasMountOption(mount, "x-gvfs-hide") || mount.fsType == "autofs")
            continue;
        static const char* const kLocal[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "msdos",
                                             "exfat", "ntfs", "ntfs3", "hfs", "hfsplus", "apfs", "udf", "fuseblk"};
        static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "afpfs", "sshfs", "fuse.sshfs"};
        static const char* const kOptical[] = {"iso9660", "cd9660", "cddafs"};
        auto among = [&](const auto& list) {
            return std::any_of(std::begin(list), std::end(list), [&](const char* t) { return mount.fsType == t; });
        };
        std::int32_t type;
        if (among(kLocal))
            type = platform::isOpticalBlockDevice(mount.source) ? DriveInfo::kOptical : DriveInfo::kLocal;
        else if (among(kNetwork))
            type = DriveInfo::kNetwork;
        else if (among(kOptical))
            type = DriveInfo::kOptical;
        else
            continue;

        std::string point = mount.target;
        if (point.empty() || point.back() != '/')
            point += '/';
        DriveInfo drive;
        drive.path.FromOldStylePath(BString(point.c_str()), BFileName::kStylePosix);
        OV::GP::FSRef ref;
        if (!drive.path.ToFSRef(ref))
            continue;
        std::string volume;
        drive.path.GetVolume().ToString(volume, BFileName::kStyleColon, false);
        if (!volume.empty() && volume.back() == ':')
            volume.pop_back();
        drive.name = volume;
        drive.type = type;
        drive.device = BString(mount.source.c_str());
        drives.push_back(std::move(drive));
    }
}

bool BFolder::IsBundle(const BFileName& path)
{
    if (!path.GetConverter()) {
        if (path.NumSegments() == 0 || path.GetSegment(0).GetKind() != Seg::kVolume)
            return false;
        for (const BFileNameSegment& segment : path) {
            if (segment.GetKind() == Seg::kMonolith || segment.GetKind() == Seg::kContainer)
                return false;
        }
    }
    OV::GP::FSRef ref;
    return path.ToFSRef(ref) && !platform::bundleIdentifier(ref.path).empty();
}
