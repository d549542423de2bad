// The static members of BFile that work on paths rather than on an open file.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "Core/Monolith/BMonolith.h"
#include "gp/FileManager.h"
#include "gp/FileName.h"
#include "platform/CatalogInfo.h"
#include "platform/FileOps.h"
#include "platform/FolderItems.h"
#include "platform/MountTable.h"

namespace {

using Seg = BFileNameSegment;

bool isNamedNothing(const BFileName& name)
{
    return name.NumSegments() == 0 && !name.GetConverter();
}

std::string osPath(const BFileName& name)
{
    std::string path;
    name.ToOSPath(path, BFileName::kStylePosix);
    return path;
}

// The operating-system path of an ordinary path without the trailing "/" of a folder segment,
// so that files and folders are asked about by the same text.
std::string osPathWithoutTrailingSlash(const BFileName& name)
{
    BFileName copy(name);
    if (copy.NumSegments() > 1) {
        BFileNameSegment& last = copy.GetSegment(copy.NumSegments() - 1);
        if (last.GetKind() != Seg::kFile)
            last.SetKind(Seg::kFile);
    }
    return osPath(copy);
}

bool isMonolithExtension(const std::string& ext)
{
    return ext == "OQS" || ext == "OTX" || ext == "OTR";
}

// The text of a name with a numbered suffix "-[n]" of an earlier replacement removed: scanning
// backwards, a "]", then a digit, then a "[", then a "-" that is not the first character.
std::string withoutReplacementSuffix(const std::string& text)
{
    int state = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        switch (state) {
        case 0: if (c == ']') state = 1; break;
        case 1: if (c >= '0' && c <= '9') state = 2; break;
        case 2: if (c == '[') state = 3; break;
        default:
            if (c == '-')
                return i > 0 ? text.substr(0, i) : text;
            break;
        }
    }
    return text;
}

bool sameFileOnDisk(const BFileName& a, const BFileName& b)
{
    platform::ItemStat sa, sb;
    return platform::statItem(osPath(a), sa, true) && platform::statItem(osPath(b), sb, true) &&
           sa.device == sb.device && sa.inode == sb.inode;
}

// Following links, as the file is then opened through them.
bool itemExists(const std::string& path)
{
    platform::ItemStat info;
    return !path.empty() && platform::statItem(path, info, true);
}

} // namespace

bool BFile::PathExists(const BFileName& name)
{
    switch (name.GetPathType()) {
    case BFileName::kPathOrdinary: {
        const std::string path = osPathWithoutTrailingSlash(name);
        return itemExists(path);
    }
    case BFileName::kPathInMonolith:
        return PathExistsMonolith(name);
    case BFileName::kPathInContainer:
        return OV::GP::FileManager::existsFile(name.ToGPFileName());
    default:
        return false;
    }
}

bool BFile::PathExistsMonolith(const BFileName& name)
{
    BFileName container, inner;
    if (!name.ParseMonolithPath(container, inner))
        return false;
    BFile file;
    if (file.Open(container, false, false, 0) != kOk || !file.IsOpen())
        return false;
    int offset = isMonolithExtension(GetVirtExtension(container, 0)) ? 0 : BCheckPatchHeader::GetHeaderSizePreOVS(file);
    std::unique_ptr<BMonolith::MonolithBase> locator(BMonolith::MonolithLocator::CreateReader());
    return locator && locator->LocateItem(file, inner, offset);
}

bool BFile::PathIsFolder(const BFileName& name)
{
    if (name.GetPathType() != BFileName::kPathOrdinary)
        return false;
    platform::ItemStat info;
    const std::string path = osPathWithoutTrailingSlash(name);
    return !path.empty() && platform::statItem(path, info, true) && info.isFolder;
}

int BFile::GetFileSize(const BFileName& name, bool second)
{
    if (isNamedNothing(name))
        return -1;
    BFile file;
    std::int64_t length = 0;
    int secondValue = 0;
    if (file.Open(name, false, false, BCheckPatchHeader::kProbeTypeCode, &length, &secondValue) != kOk ||
        !file.IsOpen())
        return -1;
    // The 32-bit result cannot hold a longer file: -1 rather than a wrapped size.
    if (!second && length > INT_MAX)
        return -1;
    return second ? secondValue : static_cast<int>(length);
}

int BFile::RemoveFile(const BFileName& name)
{
    if (!PathExists(name))
        return kOk;
    return std::remove(osPath(name).c_str()) == 0 ? kOk : kSystemError;
}

int BFile::RenameFile(const BFileName& target, const BFileName& source)
{
    if (isNamedNothing(target) || isNamedNothing(source))
        return kNotOSPath;
    for (const BFileName* name : {&target, &source}) {
        if (!name->GetConverter() && name->GetSegment(0).GetKind() != Seg::kVolume)
            return kNotOSPath;
    }
    const std::string from = osPath(source);
    const std::string to = osPath(target);
    if (from.empty() || to.empty())
        return kSystemError;
    return std::rename(from.c_str(), to.c_str()) == 0 ? kOk : kSystemError;
}

bool BFile::Duplicate(const BFileName& destination, const BFileName& source)
{
    if (isNamedNothing(destination) || isNamedNothing(source))
        return false;
    // Names that lead to the same file need no copy, and copying would empty the source
    // through the truncated destination. Letter case only makes them the same file where the
    // volume folds case.
    if (destination.IsEqual(source, false))
        return true;
    if (destination.IsEqual(source, true) && !IsOnCaseSensitiveVolume(source))
        return true;
    // Checked before the destination is opened: opening it truncates it.
    const unsigned type = source.GetPathType();
    if (type != BFileName::kPathOrdinary && type != BFileName::kPathInMonolith && type != BFileName::kPathInContainer)
        return false;
    BFile in;
    std::int64_t length = 0;
    if (in.Open(source, false, false, 0, &length) != kOk || !in.IsOpen())
        return false;
    if (type == BFileName::kPathOrdinary && destination.GetPathType() == BFileName::kPathOrdinary &&
        sameFileOnDisk(destination, source))
        return true;
    BFile out;
    if (out.Open(destination, true, true, 0) != kOk || !out.IsOpen())
        return false;
    // CopyContent counts in 32 bits: a longer file is copied in pieces.
    bool copied = true;
    for (std::int64_t left = length; copied && left > 0;) {
        const auto piece = static_cast<unsigned>(std::min<std::int64_t>(left, 0x40000000));
        copied = out.CopyContent(in, piece);
        left -= piece;
    }
    in.Close();
    out.Close();
    return copied;
}

BFileName BFile::GetUniqueReplacementFileName(const BFileName& name)
{
    BFileName folder = name.GetPathOnly();
    const BFileName base = name.GetFileNameWithoutPath().GetFileNameWithoutExtension();
    const std::string extension = name.GetExtensionUnicode(false);

    if (folder.GetPathType() == BFileName::kPathInMonolith) {
        BFileName container, inner;
        if (folder.ParseMonolithPath(container, inner)) {
            inner.EscapeForbiddenFilenameChars(true);
            if (inner.NumSegments() > 0)
                inner = BFileName(inner, 0, inner.NumSegments() - 1);
            std::string containerName = container.GetFileNameWithoutPathAndExtensionAsString();
            const std::string containerExt = container.GetExtensionUnicode(false);
            if (!containerExt.empty())
                containerName += "." + containerExt;
            BFileName containerFolder(containerName.c_str(), true);
            containerFolder.EscapeForbiddenFilenameChars(true);
            folder = container.GetPathOnly();
            folder.Concat(containerFolder);
            folder.Concat(inner);
        }
    }
    if (folder.NumSegments() > 0) {
        BFileNameSegment& last = folder.GetSegment(folder.NumSegments() - 1);
        if (last.GetKind() == Seg::kFile)
            last.SetKind(Seg::kFolder);
    }

    std::string baseText;
    if (!base.GetConverter())
        base.ToString(baseText, BFileName::kStylePosix, false);
    baseText = withoutReplacementSuffix(baseText);

    // The numbers are bounded: a folder where every candidate seems to exist (a file system
    // that answers yes to everything, or one being filled while we look) gives no name rather
    // than a search without end.
    for (int n = 1; n <= kMaxReplacementNumber; ++n) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "-[%d]", n);
        BFileName candidate;
        candidate.FromOSPathUnicode((baseText + suffix).c_str(), BFileName::kStylePosix);
        if (candidate.NumSegments() > 0)
            candidate.GetSegment(candidate.NumSegments() - 1).SetKind(Seg::kFile);
        if (!extension.empty())
            candidate.AppendExtension(extension, 0);
        BFileName result(folder);
        if (!result.Concat(candidate))
            return BFileName();
        if (!PathExists(result))
            return result;
    }
    return BFileName();
}

bool BFile::SimilarPathExists(const BFileName& name, BFileName& found)
{
    if (name.GetPathType() != BFileName::kPathOrdinary || name.NumSegments() == 0)
        return false;
    const std::string folder = osPath(name.GetPathOnly());
    const std::string wanted = name.GetSegmentNameUnicode(static_cast<int>(name.NumSegments()) - 1);
    std::vector<platform::FolderEntry> entries;
    if (folder.empty() || wanted.empty() || !platform::listFolder(folder, entries))
        return false;
    // The volume's own comparison decides what counts as the same name.
    const bool caseSensitive = platform::isCaseSensitiveFileSystem(folder);
    for (const platform::FolderEntry& entry : entries) {
        std::uint16_t flags = 0;
        if (!platform::readFinderFlags(entry.path, flags) || (flags & platform::kFinderFlagInvisible))
            continue;
        const bool match = caseSensitive ? entry.name == wanted
                                         : BUnicode::CompareCaseInsensitive(entry.name.c_str(), wanted.c_str());
        if (!match)
            continue;
        OV::GP::FSRef ref;
        if (!platform::makeFileRef(entry.path, ref))
            continue;
        return found.FromFSRef(ref);
    }
    return false;
}

bool BFile::IsOnCaseSensitiveVolume(const BFileName& name)
{
    if (name.GetPathType() != BFileName::kPathOrdinary)
        return false;
    OV::GP::FSRef ref;
    if (!name.ToFSRef(ref))
        return false;
    return platform::isCaseSensitiveFileSystem(ref.path);
}
