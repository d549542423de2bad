/*
 * Splits colon-separated HFS text into volume, folder path, name body, extension and an optional
 * sub-path starting with "<", and converts between that text and POSIX paths. The setters that
 * change a part compose a new full text and pass it to init, which asks the disk what the text
 * names and falls back to splitting it. The mode held before init runs influences that reading, so
 * setters adjust it first. Path queries convert the full text afresh, and may resolve aliases on
 * disk. write and read store a name as a URL, with older part-by-part forms still readable.
 */
#include "gp/FileName.h"

#include "Precomposed.h"
#include "gp/FileTypeLookup.h"
#include "gp/FullTextMemo.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "gp/StringEncoding.h"
#include "gp/URLRef.h"
#include "gp/Uri.h"
#include "platform/CatalogKind.h"

namespace OV::GP {

namespace {

// These are the indexes handed to the lookup's stdType function, so their values must match what
// it expects.
enum StdType { kUnknownType = 0, kDirectoryType = 1, kVolumeType = 2 };

constexpr std::uint32_t kStreamVersion = 3;
constexpr std::int8_t kHFSPathStyle = 2;
// Stored locations are read into a buffer of 4096 bytes, one kept for the terminator.
constexpr std::size_t kMaxStoredLocation = 4095;
// A resolved path longer than this is not returned by getSystemPath, which then converts the text
// instead.
constexpr std::size_t kMaxSystemPath = 4095;

// Gives null when no lookup or no stdType function is installed, so types set from it may be null
// and callers must allow for that.
FileTypeDescr const* stdType(int index)
{
    auto const* lookup = fileTypeLookup();
    return lookup && lookup->stdType ? lookup->stdType(index) : nullptr;
}

// The part of a name from its last "." (not its first character) is its extension.
void splitExtension(std::string const& name, std::string& body, std::string& ext)
{
    // "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" is all body. The extension keeps
    // its dot, so body plus extension always restores the name.
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        body = name.substr(0, dot);
        ext = name.substr(dot);
    } else {
        body = name;
        ext.clear();
    }
}

// Judges by the text alone, without the disk. "Disk:a:b.txt" gives volume "Disk", path ":a:", body
// "b" and extension ".txt"; "Disk:a:" is a folder; ":a:" is a folder without a volume. The result
// is the most specific part that was found: file, then folder, then volume.
FileName::eMode splitPath(std::string text, FileName::eMode mode, std::string& volume, std::string& path,
    std::string& body, std::string& ext)
{
    volume.clear();
    path.clear();
    body.clear();
    ext.clear();
    std::string name;
    if (!text.empty() && text.front() == ':' && text.back() == ':') {
        path = text;
    } else {
        auto p = text.find(':');
        // A text without colons is ambiguous: "Disk" is a volume only if the caller already says
        // so through mode, and otherwise a file name.
        bool hasVolume = mode == FileName::kVolume || p != std::string::npos;
        if (!text.empty() && text.back() == ':') {
            if (hasVolume) {
                volume = text.substr(0, p);
                text.erase(0, p);
            }
            path = text;
        } else {
            if (hasVolume) {
                volume = p == std::string::npos ? text : text.substr(0, p);
                text = p == std::string::npos ? std::string() : text.substr(p);
            }
            auto last = text.rfind(':');
            if (last != std::string::npos) {
                path = text.substr(0, last + 1);
                text.erase(0, last + 1);
            }
            name = text;
        }
    }
    if (!path.empty() && path.back() != ':')
        path += ':';
    splitExtension(name, body, ext);
    if (!body.empty())
        return FileName::kFile;
    if (!path.empty())
        return FileName::kFolder;
    if (!volume.empty())
        return FileName::kVolume;
    return FileName::kEmpty;
}

bool namesMountedVolume(std::string const& hfsPath)
{
    URLRef url = URLRef::createWithFileSystemPath(hfsPath, URLRef::kHFSPathStyle, true);
    platform::FileRef ref;
    platform::CatalogInfo info;
    return url.getFSRef(ref) && platform::getCatalogKind(ref, info) && info.isVolume;
}

// A stream without storage counts as failed. The end of the data does not, so read tests for that
// separately.
bool storageFailed(Stream& stream)
{
    IStorage const* storage = stream.getStorage();
    return !storage || storage->getState() == IStorage::eStateClosed || storage->getState() == IStorage::eStateError;
}

} // namespace

// ---- construction --------------------------------------------------------------------------

FileName::FileName() = default;

FileName::FileName(std::string const& fullPath) : m_full(fullPath)
{
    init(true);
}

FileName::FileName(char const* fullPath) : m_full(fullPath ? fullPath : "")
{
    init(true);
}

FileName::FileName(FileName const& other)
{
    assignFrom(other);
}

FileName::FileName(FileName const& other, eMode level)
{
    switch (level) {
    case kVolume:
        m_full = other.m_volume;
        m_volume = other.m_volume;
        m_type = stdType(kVolumeType);
        m_mode = kVolume;
        break;
    case kFolder:
        // This object has no name body yet, so setPath produces the bare folder and the other
        // name's file part is dropped.
        setPath(other.m_volume + other.m_path, kWithVolume);
        m_type = stdType(kDirectoryType);
        break;
    case kFile:
        // init splits the sub-path off again, so it has to be part of the text here.
        m_full = other.m_full + other.m_subpath;
        m_mode = kFile;
        init(true);
        // Copied after init, which may have derived another type from the extension or from the
        // file on disk.
        m_type = other.m_type;
        break;
    default:
        m_mode = level;
        break;
    }
}

FileName::FileName(boost::filesystem::path const& posixPath)
{
    std::string posix = posixPath.string();
    m_full = POSIX2HFSPath(posix);
    // A trailing slash says "folder". It is carried over as a colon, so that init keeps that
    // meaning even when nothing exists at the path.
    if (!posix.empty() && posix.back() == '/' && (m_full.empty() || m_full.back() != ':'))
        m_full += ':';
    init(true);
}

FileName& FileName::operator=(FileName const& other)
{
    if (this != &other)
        assignFrom(other);
    return *this;
}

FileName::~FileName() = default;

// Copies the parts as they are without running init, so a copy does not touch the disk and keeps a
// mode or type set by hand. The alias origin has a single owner and is therefore cloned.
void FileName::assignFrom(FileName const& other)
{
    m_full = other.m_full;
    m_volume = other.m_volume;
    m_path = other.m_path;
    m_nameBody = other.m_nameBody;
    m_ext = other.m_ext;
    m_subpath = other.m_subpath;
    m_type = other.m_type;
    m_mode = other.m_mode;
    m_aliasOrigin = other.m_aliasOrigin ? std::make_unique<FileName>(*other.m_aliasOrigin) : nullptr;
    m_relative = other.m_relative;
    m_package = other.m_package;
}

// ---- setters -------------------------------------------------------------------------------

void FileName::rebuild(std::string const& fullPath)
{
    m_full = fullPath;
    init(true);
}

bool FileName::setFull(std::string const& fullPath)
{
    // Forgetting the old mode makes the new text speak for itself. rebuild differs in keeping it,
    // which the part setters depend on.
    m_mode = kEmpty;
    m_full = fullPath;
    return init(true);
}

bool FileName::trySetFull(std::string const& fullPath)
{
    m_mode = kEmpty;
    m_full = fullPath;
    // Works like setFull but reports whether the parts make a sound name; the text is taken over
    // even when the result is false.
    return init(false);
}

namespace {

// Points into the FullTextMemo that is active on this thread, or is null when answers are not
// kept.
thread_local std::unordered_map<std::string, std::string>* t_fullTextMemo = nullptr;

} // namespace

// Only the outermost memo on a thread installs itself; a nested one finds the pointer set and
// leaves it, so inner scopes share the outer answers.
FullTextMemo::FullTextMemo() : m_outer(t_fullTextMemo)
{
    if (t_fullTextMemo == nullptr)
        t_fullTextMemo = &m_answers;
}

FullTextMemo::~FullTextMemo()
{
    // A nested memo never became the active one and must not switch it off. A memo has to end on
    // the thread that created it, as the pointer belongs to that thread.
    if (t_fullTextMemo == &m_answers)
        t_fullTextMemo = m_outer;
}

std::string FileName::fullTextOf(std::string fullPath)
{
    // Computes the full text init would arrive at, without building a FileName: a mounted volume
    // keeps its text, an item loses its sub-path, and a folder gains its closing colon. A change
    // to init's order of tests has to be repeated here.
    auto look = [](std::string fullPath) -> std::string {
        if (fullPath.empty())
            return fullPath;
        const bool endsInSeparator = fullPath.back() == ':';
        std::string subpath;
        std::string text = fullPath;
        stripSubpath(text, subpath);
        // The volume test sees the sub-path, the item test does not: two looks, as init takes.
        if (!subpath.empty() && !endsInSeparator && namesMountedVolume(fullPath))
            return fullPath;
        URLRef url = URLRef::createWithFileSystemPath(text, URLRef::kHFSPathStyle, false);
        platform::FileRef ref;
        FSCatalogInfo info;
        if (!url.getFSRef(ref) || !platform::getCatalogKind(ref, info))
            return text;
        // Without a sub-path both of init's looks name the same item.
        if (subpath.empty() && !endsInSeparator && info.isVolume)
            return text;
        if (info.isDirectory)
            normalize(text, kFolder);
        return text;
    };
    // Remembered answers are not checked against the disk again, so a folder created or removed
    // while the memo lives is not noticed.
    auto* memo = t_fullTextMemo;
    if (memo == nullptr || fullPath.empty())
        return look(std::move(fullPath));
    if (const auto known = memo->find(fullPath); known != memo->end())
        return known->second;
    // The key is copied first because the text is moved into the lookup on the next line.
    std::string key = fullPath;
    std::string text = look(std::move(fullPath));
    memo->emplace(std::move(key), text);
    return text;
}

void FileName::setPath(std::string const& folderPath, eWithVolume withVolume)
{
    // The mode is raised before rebuild, because init uses it to look the text up as a folder. A
    // file stays a file and keeps its name: with volume "Disk" and name "b.txt", the path ":x"
    // without volume gives "Disk:x:b.txt".
    if (m_mode == kEmpty || m_mode == kVolume)
        m_mode = kFolder;
    std::string folder = folderPath;
    if (folder.empty() || folder.back() != ':')
        folder += ':';
    rebuild((withVolume == kWithVolume ? std::string() : m_volume) + folder + m_nameBody + m_ext);
}

void FileName::setName(std::string const& name, eWithExtension withExtension)
{
    // With kWithExtension the name brings its own extension; otherwise the present one is
    // appended, so "c" replacing "b" in "b.txt" gives "c.txt". The sub-path is not carried along.
    std::string full = m_volume + m_path + name + (withExtension == kWithExtension ? std::string() : m_ext);
    // init leaves the type of a file it cannot find on disk as it was, so a folder or volume type
    // has to be dropped here or it would stick to the new file name.
    if (m_mode == kFolder || m_mode == kVolume)
        m_type = nullptr;
    m_mode = kFile;
    rebuild(full);
}

void FileName::setNameBody(std::string const& body)
{
    setName(body, kWithoutExtension);
}

void FileName::setNameExt(std::string const& ext, bool hasLeadingDot)
{
    // An empty text removes the extension rather than leaving a bare "." behind.
    std::string suffix = ext.empty() || hasLeadingDot ? ext : "." + ext;
    rebuild(m_volume + m_path + m_nameBody + suffix);
}

void FileName::setExtension(std::string const& ext)
{
    setNameExt(ext, false);
}

void FileName::setVolume(std::string const& volume)
{
    // Makes a lone "Disk" read as a volume; in the empty mode splitPath would take it for a file
    // name.
    if (m_mode == kEmpty)
        m_mode = kVolume;
    rebuild(volume + m_path + m_nameBody + m_ext);
}

// Returns whether the type changed. A later rebuild may replace it, since init sets types of its
// own.
bool FileName::setType(FileTypeDescr const* type)
{
    bool changed = type != m_type;
    m_type = type;
    return changed;
}

void FileName::clear()
{
    m_full.clear();
    m_volume.clear();
    m_path.clear();
    m_nameBody.clear();
    m_ext.clear();
    m_subpath.clear();
    m_type = nullptr;
    m_mode = kEmpty;
    m_aliasOrigin.reset();
    m_relative = false;
    m_package = false;
}

void FileName::reset()
{
    clear();
}

// ---- deriving the parts --------------------------------------------------------------------

void FileName::normalize(std::string& text, eMode mode)
{
    // File texts and empty texts stay unchanged, because a closing colon would turn them into a
    // folder.
    if ((mode == kFolder || mode == kVolume) && !text.empty() && text.back() != ':')
        text += ':';
}

void FileName::stripSubpath(std::string& text, std::string& subpath)
{
    // Looking only behind the last colon lets folder names contain "<": "Disk:a<b:c<x>" is cut to
    // "Disk:a<b:c" with the sub-path "<x>". When nothing is found subpath is left alone, so
    // callers pass it in empty.
    auto lastColon = text.rfind(':');
    auto start = text.find('<', lastColon == std::string::npos ? 0 : lastColon + 1);
    if (start == std::string::npos)
        return;
    subpath = text.substr(start);
    text.erase(start);
}

bool FileName::init(bool lenient)
{
    m_aliasOrigin.reset();
    if (m_full.empty()) {
        m_mode = kEmpty;
        m_volume.clear();
        m_path.clear();
        m_nameBody.clear();
        m_ext.clear();
        m_subpath.clear();
        m_relative = false;
        return true;
    }
    m_volume.clear();
    m_nameBody.clear();
    m_ext.clear();
    m_subpath.clear();
    m_path = ":";
    m_relative = false;

    // Volumes are tested first, with the text still whole, because a volume's name may contain
    // "<". "Disk:" with its colon does not take this branch and is handled as a folder.
    if (m_full.back() != ':' && namesMountedVolume(m_full)) {
        if (m_mode == kEmpty)
            m_mode = kVolume;
        m_volume = m_full;
        m_type = stdType(kVolumeType);
        return true;
    }

    // The disk knows only the container file, so the sub-path has to go before the lookup.
    stripSubpath(m_full, m_subpath);

    URLRef url = URLRef::createWithFileSystemPath(m_full, URLRef::kHFSPathStyle, m_mode == kFolder);
    platform::FileRef ref;
    // What is on disk wins over the spelling: "Disk:a" becomes a folder if "a" is one. Aliases are
    // not followed, so the name goes on describing the alias itself.
    if (!url.getFSRef(ref) || !initFromFSRef(ref, nullptr, false))
        m_mode = splitPath(m_full, m_mode, m_volume, m_path, m_nameBody, m_ext);

    switch (m_mode) {
    // Only a file can be relative or keep a sub-path. A file is relative when its volume or its
    // path is missing.
    case kFile:
        m_relative = m_volume.empty() || m_path.empty();
        break;
    case kVolume:
        m_subpath.clear();
        m_type = stdType(kVolumeType);
        break;
    case kFolder:
        m_subpath.clear();
        m_type = stdType(kDirectoryType);
        break;
    default:
        break;
    }

    if (lenient)
        return true;
    // The strict result demands a body for a file, and for a folder a path without an extension.
    switch (m_mode) {
    case kFile:
        return !m_nameBody.empty();
    case kFolder:
        return !m_path.empty() && m_ext.empty();
    default:
        return m_ext.empty();
    }
}

// m_full must already hold the text for ref; it is cut up here and the reference supplies only the
// kind of item. With resolveAlias the text is replaced by that of the target.
bool FileName::initFromFSRef(FSRef const& ref, FSCatalogInfo const* info, bool resolveAlias)
{
    m_package = false;
    FSCatalogInfo own;
    if (!info) {
        if (!platform::getCatalogInfo(ref, own))
            return false;
        info = &own;
    }
    // No folder is presented as a single item on this platform, so folders are never packages.

    if (!info->isDirectory && info->isAlias && resolveAlias) {
        platform::FileRef target;
        if (platform::resolveAlias(ref, target)) {
            // The text is saved because clear wipes it, and it is needed to record where the name
            // came from.
            std::string remembered = m_full;
            clear();
            FSCatalogInfo targetInfo;
            std::string targetFull;
            // A target that cannot be described leaves an empty name rather than a fake folder.
            if (!platform::getCatalogInfo(target, targetInfo) || !getFullFromFSRef(target, targetFull))
                return false;
            m_full = targetFull;
            // The target is described with alias resolution off, so this method follows no further
            // alias from there.
            if (!initFromFSRef(target, &targetInfo, false)) {
                clear();
                return false;
            }
            if (m_full == remembered)
                return false;
            // Set last, because clear would discard it. An alias that could not be resolved skips
            // this block and is described as the plain file it is.
            m_aliasOrigin = std::make_unique<FileName>(remembered);
            return true;
        }
    }

    if (m_full.empty())
        return false;
    if (info->isDirectory) {
        m_mode = kFolder;
        normalize(m_full, kFolder);
        // The closing colon was just ensured, so a colon is always found: "Disk:a:b:" gives "Disk"
        // and ":a:b:".
        auto p = m_full.find(':');
        m_volume = m_full.substr(0, p);
        m_path = m_full.substr(p);
        m_nameBody.clear();
        m_ext.clear();
        m_type = stdType(kDirectoryType);
        return true;
    }

    auto first = m_full.find(':');
    if (first == std::string::npos) {
        m_mode = kFolder;
        m_volume = m_full;
        m_path = ":";
        m_nameBody.clear();
        m_ext.clear();
        m_type = stdType(kDirectoryType);
        return true;
    }
    m_mode = kFile;
    m_relative = false;
    auto last = m_full.rfind(':');
    m_volume = m_full.substr(0, first);
    // In "Disk:a:b.txt" the first colon is at 4 and the last at 6, so three characters from 4 give
    // ":a:".
    m_path = m_full.substr(first, last - first + 1);
    splitExtension(m_full.substr(last + 1), m_nameBody, m_ext);

    if (auto const* lookup = fileTypeLookup()) {
        FileTypeDescr const* type = nullptr;
        // The extension decides if it belongs to a single known type; otherwise the file's Mac
        // type code is tried. If neither gives a type, the one already held remains.
        if (!m_ext.empty() && lookup->uniqueTypeForExtension)
            type = lookup->uniqueTypeForExtension(m_ext.substr(1));
        if ((!type || type == stdType(kUnknownType)) && lookup->uniqueTypeForMacMagic)
            type = lookup->uniqueTypeForMacMagic(info->fileType);
        if (type)
            m_type = type;
    }
    return true;
}

bool FileName::setFullFromFSRef(FSRef const& ref, FSCatalogInfo const* info, bool resolveAlias)
{
    // Cleared first, so a reference that cannot be described leaves an empty name.
    clear();
    FSCatalogInfo own;
    if (!info) {
        if (!platform::getCatalogInfo(ref, own))
            return false;
        info = &own;
    }
    if (!getFullFromFSRef(ref, m_full)) {
        m_full.clear();
        return false;
    }
    return initFromFSRef(ref, info, resolveAlias);
}

bool FileName::getFullFromFSRef(FSRef const& ref, std::string& fullPath)
{
    unsigned char isFolder = 0;
    platform::FileRef checked;
    // The path is checked again to learn whether it is a folder, which the URL needs to know.
    // fullPath is written only on success.
    if (!platform::makeFileRef(ref.path, checked, &isFolder))
        return false;
    URI uri(URLRef::createWithFileSystemPath(checked.path, URLRef::kPOSIXPathStyle, isFolder != 0));
    std::string path;
    if (!uri.getFileNameString(path) || path.empty())
        return false;
    fullPath = std::move(path);
    return true;
}

// ---- queries -------------------------------------------------------------------------------

std::string FileName::getNameExt(bool withDot) const
{
    if (withDot || m_ext.empty())
        return m_ext;
    return m_ext.substr(1);
}

bool FileName::getParent(FileName& parent) const
{
    switch (m_mode) {
    case kVolume:
        // A volume has no parent: it hands back itself with false, so a loop climbing upwards must
        // stop on the result and not on an empty name.
        parent = *this;
        return false;
    case kFile:
        parent.setFull(m_volume + m_path);
        return true;
    case kFolder: {
        // The search starts before the closing colon. "Disk:a:b:" finds the colon at 6 and gives
        // "Disk:a:"; "Disk:a:" finds the first colon and gives the volume; "Disk:" finds none and
        // has no parent.
        auto before = m_full.size() >= 2 ? m_full.rfind(':', m_full.size() - 2) : std::string::npos;
        if (before == std::string::npos) {
            parent.clear();
            return false;
        }
        if (before == m_full.find(':')) {
            parent = FileName(*this, kVolume);
            return true;
        }
        parent.setFull(m_full.substr(0, before + 1));
        return true;
    }
    default:
        parent.clear();
        return false;
    }
}

FileName::DirPartIterator FileName::lastDirPart() const
{
    DirPartIterator it(*this, true);
    // The iterator starts ahead of its first part, so it must be advanced once before it is read.
    it.next();
    return it;
}

bool FileName::operator==(FileName const& other) const
{
    // Compares resolved locations, so an alias equals its target. That may need disk lookups for
    // both names; the cheap sub-path test comes first to spare them where it can.
    return m_subpath == other.m_subpath && getSystemPath(true, true) == other.getSystemPath(true, true);
}

std::string FileName::getPosixPath(bool fileSystemRepresentation) const
{
    if (m_full.empty())
        return {};
    return getSystemPath(false, fileSystemRepresentation);
}

std::string FileName::getSystemPath(bool allowFileRef, bool fileSystemRepresentation) const
{
    if (allowFileRef) {
        FSRef ref;
        // getFSRef calls back with allowFileRef false, which is what keeps these two methods from
        // recursing without end.
        if (getFSRef(ref, true)) {
            std::string real = platform::realPath(ref);
            if (!real.empty() && real.size() <= kMaxSystemPath)
                return real;
        }
    }
    // Reached also for items that do not exist, so a name gets a path from its text alone.
    // Everything but a file is converted as a folder.
    URLRef url = URLRef::createWithFileSystemPath(m_full, URLRef::kHFSPathStyle, m_mode != kFile);
    std::string path;
    if (!url.copyFileSystemPath(URLRef::kPOSIXPathStyle, path))
        return {};
    return fileSystemRepresentation ? DETAIL::toPrecomposed(path) : path;
}

boost::filesystem::path FileName::getFilesystemPath() const
{
    return boost::filesystem::path(getSystemPath(true, true));
}

bool FileName::getFSRef(FSRef& ref, bool resolveAlias, unsigned char* isFolder) const
{
    std::string path = getSystemPath(false, true);
    // isFolder is filled in before an alias is resolved, so it tells about the item at this path
    // and not about the alias's target.
    if (path.empty() || !platform::makeFileRef(path, ref, isFolder))
        return false;
    if (resolveAlias) {
        FSCatalogInfo info;
        if (platform::getCatalogKind(ref, info) && info.isAlias) {
            platform::FileRef target;
            // An alias that leads nowhere is a failure, not a reference to the alias itself.
            if (!platform::resolveAlias(ref, target))
                return false;
            ref = target;
        }
    }
    return true;
}

std::string FileName::POSIX2HFSPath(std::string const& posixPath)
{
    URI uri(URLRef::createWithFileSystemPath(posixPath, URLRef::kPOSIXPathStyle, false));
    std::string hfs;
    return uri.getFileNameString(hfs) ? hfs : std::string();
}

std::string FileName::POSIX2HFSPath(unsigned char const* posixPath)
{
    return posixPath ? POSIX2HFSPath(std::string(reinterpret_cast<char const*>(posixPath))) : std::string();
}

// ---- stored form ---------------------------------------------------------------------------

void FileName::write(Stream& stream) const
{
    // The layout is version, path style, mode, URL bytes and a zero byte; read takes them back in
    // this order. The terminator is written even without a URL, so the reader always finds the
    // end.
    stream.writeU32(kStreamVersion);
    stream.writeS8(kHFSPathStyle);
    stream.writeS8(static_cast<std::int8_t>(m_mode));
    URLRef url = URLRef::createWithFileSystemPath(m_full, URLRef::kHFSPathStyle, m_mode == kFolder);
    if (!url.isNull()) {
        std::string location = url.bytes();
        if (m_mode == kFile)
            location += m_subpath;
        stream.writeRaw(location.data(), location.size());
    }
    stream.writeU8(0);
}

void FileName::read(Stream& stream)
{
    clear();
    std::uint32_t version = stream.readU32();
    std::int8_t style = stream.readS8();
    std::int8_t mode = stream.readS8();

    if (version >= kStreamVersion) {
        std::string text;
        // Stopping at the zero byte leaves whatever follows the name in the stream unread.
        for (std::size_t n = 0; n < kMaxStoredLocation; ++n) {
            // A short read at the end of the data ends the text too.
            if (storageFailed(stream) || stream.getStorage()->getState() == IStorage::eStateEnd)
                break;
            char c = 0;
            if (stream.getStorage()->read(&c, 1) != 1 || c == 0)
                break;
            text += c;
        }
        // Tested only after the text was consumed, so that an empty name also leaves the stream
        // behind its terminator.
        if (mode == kEmpty)
            return;
        std::string subpath;
        // The sub-path was appended to the URL as plain text, so it is removed before the URL is
        // parsed.
        stripSubpath(text, subpath);
        URI uri(URLRef::createWithString(text));
        std::string hfs;
        if (!uri.getFileNameString(hfs) || hfs.empty())
            return;
        eMode storedMode = mode >= kFile && mode <= kVolume ? static_cast<eMode>(mode) : kEmpty;
        normalize(hfs, storedMode);
        m_full = hfs;
        m_mode = storedMode;
        init(false);
        // Put back after init, which clears it.
        m_subpath = subpath;
        return;
    }

    if (mode == kEmpty)
        return;
    // Older versions store a fixed number of strings by mode: the volume, then the folder, then
    // the body and extension. A file needs all four, and an unknown mode reads none.
    int count = mode == kVolume ? 1 : mode == kFolder ? 2 : mode == kFile ? 4 : 0;
    if (count == 0)
        return;
    std::string parts[4];
    for (int i = 0; i < count; ++i)
        parts[i] = stream.readString();
    if (storageFailed(stream))
        return;
    auto encoding = style == 1 ? StringEncoding::eWindowsLatin1 : StringEncoding::eSystemEncoding;
    for (auto& part : parts)
        part = StringEncoding(CharSequence<char>(part), encoding);
    std::string& volume = parts[0];
    std::string& folder = parts[1];
    // Foreign separators are turned into colons: with style 1 the folder "\docs\a" becomes
    // ":docs:a", and the stored volume is replaced by a fixed name.
    if (style == 1) {
        volume = "aPCVolume";
        for (char& c : folder)
            c = c == '\\' ? ':' : c;
    } else if (style == 3 && version == 2) {
        for (char& c : folder)
            c = c == '/' ? ':' : c;
    }
    // The mode makes init accept the bare name as a volume even when no such volume is mounted.
    // Folder and name are then added in order, since each setter builds on the parts before it.
    m_mode = kVolume;
    m_full = volume;
    init(true);
    if (folder.empty())
        return;
    setPath(folder, kWithoutVolume);
    std::string const& body = parts[2];
    std::string const& ext = parts[3];
    if (body.empty())
        return;
    // Both are joined as stored, with no dot added, so the stored extension has to bring its own.
    if (!ext.empty())
        setName(body + ext, kWithExtension);
    else
        setName(body, kWithoutExtension);
}

// ---- components ----------------------------------------------------------------------------

FileName::DirPartIterator::DirPartIterator(FileName const& name, bool reverse)
    : DirPartIterator(name.getFull(), reverse)
{
}

FileName::DirPartIterator::DirPartIterator(std::string const& fullPath, bool reverse)
    : m_full(fullPath), m_reverse(reverse)
{
}

// Runs of colons count as one separator, so an empty part always means the end. "Disk:a:b:" yields
// "Disk", "a", "b" forwards and "b", "a", "Disk" in reverse, and further calls stay empty.
void FileName::DirPartIterator::next()
{
    auto size = static_cast<std::int32_t>(m_full.size());
    if (!m_reverse) {
        std::int32_t pos = m_pos;
        while (pos < size && m_full[pos] == ':')
            ++pos;
        if (pos >= size) {
            m_part.clear();
            m_pos = size;
            return;
        }
        auto end = m_full.find(':', static_cast<std::size_t>(pos));
        std::int32_t stop = end == std::string::npos ? size : static_cast<std::int32_t>(end);
        m_part = m_full.substr(pos, stop - pos);
        m_pos = stop;
        return;
    }
    // In reverse, m_pos counts characters from the end. For "Disk:a:b:" the first call skips the
    // last colon, takes "b" from index 7 and sets m_pos to 2, where the next call goes on.
    std::int32_t end = size - m_pos;
    while (end > 0 && m_full[end - 1] == ':')
        --end;
    if (end <= 0) {
        m_part.clear();
        m_pos = size;
        return;
    }
    auto colon = m_full.rfind(':', static_cast<std::size_t>(end - 1));
    std::int32_t start = colon == std::string::npos ? 0 : static_cast<std::int32_t>(colon) + 1;
    m_part = m_full.substr(start, end - start);
    m_pos = size - start;
}

// ---- group predicate -----------------------------------------------------------------------

namespace DETAIL {

bool FileNameHasType<FileTypeGroupDescr const*, true, FileName>::operator()(FileName const& name) const
{
    auto const* lookup = fileTypeLookup();
    if (!m_group || !lookup || !lookup->groupSize || !lookup->groupMember)
        return false;
    FileTypeDescr const* unknown = stdType(kUnknownType);
    bool determined = false;
    FileTypeDescr const* determinedType = nullptr;
    std::size_t count = lookup->groupSize(m_group);
    for (std::size_t i = 0; i < count; ++i) {
        FileTypeDescr const* type = lookup->groupMember(m_group, i);
        if (type == name.getType())
            return true;
        // Only a name whose type is the unknown one is worth a closer look; any other type has to
        // match a member directly.
        if (!unknown || name.getType() != unknown || !lookup->determineType)
            continue;
        if (!determined) {
            // The name is const, so the type is determined on a copy. This happens at most once
            // per call, and not at all if an earlier member already matches.
            FileName copy(name);
            lookup->determineType(copy);
            determinedType = copy.getType();
            determined = true;
        }
        if (determinedType == type)
            return true;
    }
    return false;
}

} // namespace DETAIL

} // namespace OV::GP
