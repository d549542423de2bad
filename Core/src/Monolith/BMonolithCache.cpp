/*
 * Answers folder lookups inside container files from a folder tree kept in memory, so the
 * container itself is listed only when no usable copy exists. A lookup first makes sure the
 * container has a tree: it is loaded from a cache file beside the container if that file is
 * current, and is otherwise built by walking the folder records and then written out for the next
 * start. Lookups find the starting folder by its position and follow the path from there. The
 * trees and a separate table of container times are static, shared by all instances, and each has
 * its own shared mutex: readers share it, fills and clears take it exclusively.
 */
#include "Core/Monolith/BMonolith.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileSystem.h"

#include "gp/StringUtil.h"
#include "gp/UtfConvert.h"
#include "platform/FileReplacement.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace BMonolith {

// One tree per container, keyed by container name. Pointers to nodes inside it stay good only
// while structureCacheMutex is held, since a refill erases the entry.
Monolith::StructureCache Monolith::structureCache;
std::shared_mutex Monolith::structureCacheMutex;
// Container times by container name, guarded by its own mutex and independent of the trees:
// clearing one table leaves the other as it is.
Monolith::TimestampCache Monolith::monolithTimestampCache;
std::shared_mutex Monolith::monolithTimestampCacheMutex;

// Folder records already listed during one fill: a record reached a second time (an entry
// pointing back at an ancestor, or two entries sharing a folder) is not listed again, so a
// crafted container cannot make the tree grow beyond its own entries.
struct Monolith::FillState {
    std::unordered_set<std::uint32_t> listed;
};

namespace {

using Node = Monolith::StructureCacheNode;

// Assembled byte by byte, so p needs no alignment and the result doesn't depend on the machine's
// own byte order. The bytes 12 34 (hex) give 0x1234 when bigEndian, else 0x3412.
std::uint16_t getU16(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t getU32(const unsigned char* p, bool bigEndian)
{
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    if (bigEndian)
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Writes low byte first on every machine: 0x1234 is appended as 34 12. Cache files written here
// are therefore little-endian, and the big-endian reading serves files that were written the other
// way round.
void putU16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Names are UTF-8 in the tree and UTF-16 in the cache file; ill-formed units are dropped.
std::string utf16ToUtf8(const std::u16string& units)
{
    return OV::GP::StringUtil::fromUTF<char16_t>(units.data(), units.size());
}

std::u16string utf8ToUtf16(const std::string& text)
{
    return OV::GP::details::utf_to_utf<char16_t, char>::apply(text);
}

// Time of a file for the cache file's currency check: microseconds since 1970; 0 when the file
// system reports none.
std::int64_t fileTime(const BFileName& path)
{
    boost::posix_time::ptime t;
    // Special values such as not-a-date-time have no distance from 1970, so they count as no time,
    // just like a failed query.
    if (!BFileSystem::GetTimestamp(path, t, BFileSystem::kContentModification) || t.is_special())
        return 0;
    return (t - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))).total_microseconds();
}

// Whether the 16-byte header carries the magic and version in little-endian (false in swapped)
// or big-endian (swapped) order; false when it is neither.
bool checkCacheHeader(const unsigned char* header, bool& swapped)
{
    // Magic and version must both match in the same order; the order that fits is the one in which
    // all later numbers of the file have to be read. Bytes 6 to 15 are not looked at, and swapped
    // keeps its value when neither order fits.
    for (const bool bigEndian : {false, true}) {
        if (getU32(header, bigEndian) == Monolith::kCacheFileMagic &&
            getU16(header + 4, bigEndian) == Monolith::kCacheFileVersion) {
            swapped = bigEndian;
            return true;
        }
    }
    return false;
}

// The whole cache file, read only when its header is that of a cache file, so a large file of
// another kind under that name is never taken into memory.
bool readCacheFile(const BFileName& path, std::string& bytes, bool& swapped)
{
    BFile file;
    if (file.Open(path, false, false, 0) != BFile::kOk || !file.IsOpen())
        return false;
    const std::int64_t length = file.GetLength();
    // A file shorter than the header can't be one of ours, and the upper bound keeps the length
    // within a signed 32-bit number.
    if (length < static_cast<std::int64_t>(Monolith::kCacheFileHeaderSize) || length > 0x7FFFFFFF)
        return false;
    unsigned char header[Monolith::kCacheFileHeaderSize];
    if (file.Read(header, sizeof header) != static_cast<int>(sizeof header) || !checkCacheHeader(header, swapped))
        return false;
    bytes.resize(static_cast<std::size_t>(length));
    // The header has already been taken from the file, so it is copied to the front and reading
    // goes on behind it. Offsets in bytes are thus the same as offsets in the file.
    std::memcpy(bytes.data(), header, sizeof header);
    std::size_t done = Monolith::kCacheFileHeaderSize;
    while (done < bytes.size()) {
        // Pieces of at most 16 MiB keep each count well inside the int that Read returns. If every
        // read is complete, a file of 40,000,000 bytes takes three after the header: 16,777,216
        // twice, then 6,445,552. A short read just moves done forward and the loop asks for the
        // rest.
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        const int got = file.Read(bytes.data() + done, piece);
        // An error, or a file that ended before its reported length, fails the whole read; bytes
        // is then only partly filled and must not be used.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool isAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

const icu::Locale& Monolith::getLocale()
{
    // A fixed ICU locale: never the process's or the system's, so nothing depends on which
    // locales are installed and nothing can throw.
    static const icu::Locale locale("en_US");
    return locale;
}

namespace {

// Gives the key used for case-insensitive lookup. Stored names and searched names must both go
// through this function, or the binary search in the lower-case index would compare differently
// folded text.
std::string lowerCase(const std::string& text, const icu::Locale& locale)
{
    if (isAscii(text)) {
        // ICU's mapping of ASCII letters in en_US, without the conversions.
        std::string out = text;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(locale);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

// Computed on first use and then kept, so name must not change afterwards or the stored form goes
// stale. The call writes to the node: it belongs to building a tree, not to lookups that run in
// parallel under a shared lock.
const std::string& Monolith::StructureCacheNode::getNameLowerCase()
{
    if (!nameLowerCaseValid) {
        nameLowerCase = lowerCase(name, getLocale());
        nameLowerCaseValid = true;
    }
    return nameLowerCase;
}

// Builds two sorted lists of child numbers, so that lookups can use binary search while children
// keep their listed order. For the children "b", "A", "a" the exact index becomes 1, 2, 0 and the
// lower-case index 1, 0, because "A" and "a" share the key "a" and the earlier child wins. Numbers
// instead of pointers stay right when the node is moved or the vector reallocates.
void Monolith::StructureCacheNode::buildIndexes()
{
    const auto count = static_cast<std::uint32_t>(children.size());
    exactIndex.resize(count);
    lowerIndex.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        exactIndex[i] = lowerIndex[i] = i;
        // Fills nameLowerCase for every child first: the comparisons below read the field directly
        // and would otherwise sort empty strings.
        children[i].getNameLowerCase();
    }
    // Stable sorts keep the first child of equal names in front; unique then keeps only it.
    std::stable_sort(exactIndex.begin(), exactIndex.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return children[a].name < children[b].name; });
    exactIndex.erase(std::unique(exactIndex.begin(), exactIndex.end(),
                                 [this](std::uint32_t a, std::uint32_t b) { return children[a].name == children[b].name; }),
                     exactIndex.end());
    std::stable_sort(lowerIndex.begin(), lowerIndex.end(), [this](std::uint32_t a, std::uint32_t b) {
        return children[a].nameLowerCase < children[b].nameLowerCase;
    });
    lowerIndex.erase(std::unique(lowerIndex.begin(), lowerIndex.end(),
                                 [this](std::uint32_t a, std::uint32_t b) {
                                     return children[a].nameLowerCase == children[b].nameLowerCase;
                                 }),
                     lowerIndex.end());
    exactIndexBuilt = lowerIndexBuilt = true;
}

// Appends a child and keeps whichever indexes are already built in order, so they need no rebuild.
// A child whose name is already indexed is still appended, but lookups go on finding the earlier
// one, the same rule as in buildIndexes.
void Monolith::StructureCacheNode::addSubNode(StructureCacheNode child)
{
    const auto at = static_cast<std::uint32_t>(children.size());
    // Has to happen before the move: the index code below reads nameLowerCase through a const
    // reference and can't compute it.
    if (lowerIndexBuilt)
        child.getNameLowerCase();
    children.push_back(std::move(child));
    const StructureCacheNode& added = children.back();
    if (exactIndexBuilt) {
        auto it = std::lower_bound(exactIndex.begin(), exactIndex.end(), added.name,
                                   [this](std::uint32_t i, const std::string& key) { return children[i].name < key; });
        if (it == exactIndex.end() || children[*it].name != added.name)
            exactIndex.insert(it, at);
    }
    if (lowerIndexBuilt) {
        auto it = std::lower_bound(lowerIndex.begin(), lowerIndex.end(), added.nameLowerCase,
                                   [this](std::uint32_t i, const std::string& key) {
                                       return children[i].nameLowerCase < key;
                                   });
        if (it == lowerIndex.end() || children[*it].nameLowerCase != added.nameLowerCase)
            lowerIndex.insert(it, at);
    }
}

// Uses the index when there is one, else a linear scan; both return the first child of that name.
// The pointer refers into children, so adding a child may invalidate it.
const Monolith::StructureCacheNode* Monolith::StructureCacheNode::findChildExact(const std::string& childName) const
{
    if (!exactIndexBuilt) {
        for (const StructureCacheNode& child : children)
            if (child.name == childName)
                return &child;
        return nullptr;
    }
    auto it = std::lower_bound(exactIndex.begin(), exactIndex.end(), childName,
                               [this](std::uint32_t i, const std::string& key) { return children[i].name < key; });
    return it != exactIndex.end() && children[*it].name == childName ? &children[*it] : nullptr;
}

// Expects lowerName already folded by lowerCase; a name with capitals would not match. Among
// children that differ only in case, the first listed is returned.
const Monolith::StructureCacheNode* Monolith::StructureCacheNode::findChildLowerCase(const std::string& lowerName) const
{
    if (!lowerIndexBuilt) {
        // The node is const here, so a missing lower-case name is computed for this comparison and
        // not stored.
        for (const StructureCacheNode& child : children)
            if ((child.nameLowerCaseValid ? child.nameLowerCase : lowerCase(child.name, getLocale())) == lowerName)
                return &child;
        return nullptr;
    }
    auto it = std::lower_bound(lowerIndex.begin(), lowerIndex.end(), lowerName,
                               [this](std::uint32_t i, const std::string& key) {
                                   return children[i].nameLowerCase < key;
                               });
    return it != lowerIndex.end() && children[*it].nameLowerCase == lowerName ? &children[*it] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Factory and lifetime

MonolithBase* Monolith::MonolithFactory()
{
    return new Monolith();
}

void Monolith::Initialize()
{
    MonolithLocator::s_pLocatorFactory = &Monolith::MonolithFactory;
}

void Monolith::UnInitialize()
{
    // The exclusive lock waits for running lookups, which hold node pointers into the map.
    std::unique_lock lock(structureCacheMutex);
    structureCache.clear();
}

// An empty result means that the container can have no cache file; every caller in this code tests
// for it before touching the disk.
BFileName Monolith::CacheFileName(const BFileName& container)
{
    BFileName name = container;
    if (!name.ExchangeExtension("otc", -1))
        return BFileName();
    return name;
}

bool Monolith::IsCachedContainer(const BFileName& container)
{
    return !container.IsEmpty() && BFile::FileLooksLikeContainer(container, false, true, 0);
}

// ---------------------------------------------------------------------------------------------
// Lookups

const Monolith::StructureCacheNode* Monolith::FindCachedNodeInt(const StructureCacheNode& node, std::uint32_t position)
{
    // Depth-first search for a folder by the position of its record. Only the node passed in and
    // folders below it can match, so the position of a file entry yields null unless it belongs to
    // that first node. If a position occurs twice, the first in tree order is returned.
    if (node.position == position)
        return &node;
    for (const StructureCacheNode& child : node.children) {
        if (child.kind != kKindFolder)
            continue;
        if (const StructureCacheNode* found = FindCachedNodeInt(child, position))
            return found;
    }
    return nullptr;
}

// Walks one path segment per call, beginning at segment number first. For "A/b" the first call
// looks for "A" among the children of node, and the second looks for "b" below it.
const Monolith::StructureCacheNode* Monolith::FindCached(const StructureCacheNode& node, const BFileName& path,
                                                         std::size_t first)
{
    // Nothing is left to resolve, so the folder itself is the answer; an empty inner path thus
    // returns the starting node.
    if (path.GetConverter() || first >= path.NumSegments())
        return &node;
    const std::string& segment = path.GetSegmentNameUnicode(static_cast<int>(first));
    // The exact spelling takes precedence; only when it is absent does a child that differs in
    // case count.
    const StructureCacheNode* child = node.findChildExact(segment);
    if (!child)
        child = node.findChildLowerCase(lowerCase(segment, getLocale()));
    if (!child)
        return nullptr;
    if (first + 1 == path.NumSegments())
        return child;
    // Unlike the plain reader there is no backtracking: the first folder of the name decides.
    return child->kind == kKindFolder ? FindCached(*child, path, first + 1) : nullptr;
}

// On entry offset is the position of the folder to start from, on success that of the entry found.
// When the tree holds the starting folder its answer is final, even if it is "not found"; the base
// class is asked only if the tree or the starting folder is missing from the cache.
bool Monolith::LocateEntryInt(BFile& container, const BFileName& innerPath, int& offset)
{
    // The direct test is what lets a fill read the container: the filling thread already holds
    // structureCacheMutex exclusively, and taking it again would deadlock.
    if (direct || !IsCachedContainer(container.GetName()))
        return MonolithBase::LocateEntryInt(container, innerPath, offset);
    PutToStructureCacheIfMissing(container);
    {
        // Held until the position has been copied out, because start and found point into the
        // shared tree.
        std::shared_lock lock(structureCacheMutex);
        auto entry = structureCache.find(container.GetName());
        if (entry != structureCache.end()) {
            if (const StructureCacheNode* start =
                    FindCachedNodeInt(entry->second.root, static_cast<std::uint32_t>(offset))) {
                const StructureCacheNode* found = FindCached(*start, innerPath);
                if (!found)
                    return false;
                offset = static_cast<int>(found->position);
                return true;
            }
        }
    }
    return MonolithBase::LocateEntryInt(container, innerPath, offset);
}

bool Monolith::CreateIterator(BFile& container, const BFileName& innerPath, Iterator& iterator, int& position)
{
    iterator.Clear();
    // A direct reader must take this branch: it runs inside a fill, with structureCacheMutex
    // already held by the same thread.
    if (direct || BFile::FileIsTessoraPatch(container.GetName(), true, 0, true)) {
        if (!GetFolderContent(container, innerPath, iterator.entries, position, false, &iterator.flags))
            return false;
    } else {
        PutToStructureCacheIfMissing(container);
        std::shared_lock lock(structureCacheMutex);
        auto entry = structureCache.find(container.GetName());
        // The incoming position names the folder where innerPath starts, as offset does in
        // LocateEntryInt.
        const StructureCacheNode* start =
            entry != structureCache.end() ? FindCachedNodeInt(entry->second.root, static_cast<std::uint32_t>(position))
                                          : nullptr;
        const StructureCacheNode* folder = start ? FindCached(*start, innerPath) : nullptr;
        if (folder) {
            iterator.flags = folder->flags;
            for (const StructureCacheNode& child : folder->children)
                iterator.entries.Append(new FolderEntry{child.name, child.kind, child.position, child.dataLength});
        }
    }
    iterator.position = position;
    iterator.index = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Filling

void Monolith::PutToStructureCache(BFile& container)
{
    // Refills unconditionally, replacing a tree that is already there;
    // PutToStructureCacheIfMissing is the variant that keeps it.
    std::unique_lock lock(structureCacheMutex);
    PutToStructureCacheLocked(container, false);
}

void Monolith::PutToStructureCacheIfMissing(BFile& container)
{
    {
        // The usual case, a tree already present, needs only the shared lock and doesn't hold up
        // other readers.
        std::shared_lock lock(structureCacheMutex);
        if (structureCache.count(container.GetName()))
            return;
    }
    std::unique_lock lock(structureCacheMutex);
    // Asked again because a shared lock can't be turned into an exclusive one: between the two
    // locks another thread may have filled the entry, and the container would be listed twice.
    if (!structureCache.count(container.GetName()))
        PutToStructureCacheLocked(container, false);
}

// The caller must hold structureCacheMutex exclusively; it stays held through the disk reading and
// writing, so other lookups wait until the tree is complete. With fromContainer set, the cache
// file is not consulted.
void Monolith::PutToStructureCacheLocked(BFile& container, bool fromContainer)
{
    const BFileName& name = container.GetName();
    // Must come first: ReadCachedFileSystemFromDisk declines when an entry exists, and emplace
    // would leave an old entry in place.
    structureCache.erase(name);
    // Using kBroken for a forced rebuild has two effects: the container is listed below, and the
    // cache file is rewritten even if its header and time look current.
    const DiskRead fromDisk = fromContainer ? DiskRead::kBroken : ReadCachedFileSystemFromDisk(name);
    if (fromDisk == DiskRead::kInserted)
        return;

    std::uint32_t rootPosition = 0;
    // The position of the root folder's record depends on the header version, for instance 170 for
    // version 2; versions not named here start at 0.
    switch (BCheckPatchHeader::GetHeaderVersionPreOVS(container)) {
    case 1: rootPosition = 36; break;
    case 2: rootPosition = 170; break;
    case 3: rootPosition = 222; break;
    default: break;
    }
    StructureCacheEntry entry;
    entry.modificationTime = fileTime(name);
    entry.root.position = rootPosition;
    entry.root.kind = static_cast<std::uint16_t>(kKindFolder);
    FillState state;
    PutToStructureCacheInt(container, rootPosition, entry.root, 0, state);

    // A cache file whose header is valid but whose nodes are broken is rewritten too: kept, it
    // would send every later start back to the container.
    if (fromDisk == DiskRead::kBroken || !ValidDiskFileAvailable(name))
        WriteCachedFileSystemToDisk(name, entry);

    BFileName key = name;
    key.CalculateHashSum(); // searched under the shared lock, so computed now
    structureCache.emplace(std::move(key), std::move(entry));
}

// Lists the folder record at folderPosition into node. Each folder is listed from its own
// record, so the walk costs one folder read per folder whatever the depth.
void Monolith::PutToStructureCacheInt(BFile& container, std::uint32_t folderPosition, StructureCacheNode& node,
                                      int depth, FillState& state)
{
    // The depth test comes first, so a folder refused for its depth is not marked as listed and
    // can still be listed where it appears higher up. A refused folder stays in the tree without
    // children, and its empty indexes are built like any other's.
    if (depth >= kMaxTreeDepth || !state.listed.insert(folderPosition).second) {
        node.buildIndexes();
        return;
    }
    // A separate reader with direct set goes to the container itself; an ordinary one would come
    // back to the cache that is being filled and to the lock held for it.
    Monolith reader;
    reader.direct = true;
    Iterator iterator;
    int position = static_cast<int>(folderPosition);
    if (reader.CreateIterator(container, BFileName(), iterator, position)) {
        node.flags = iterator.flags;
        node.children.reserve(iterator.entries.size());
        for (const FolderEntry* listed : iterator.entries) {
            StructureCacheNode child(listed->name, static_cast<std::uint16_t>(listed->kind), listed->position,
                                     listed->dataLength);
            // The subtree is completed while child is still a local, then moved into the parent
            // with its indexes intact.
            if (listed->kind == kKindFolder)
                PutToStructureCacheInt(container, listed->position, child, depth + 1, state);
            node.children.push_back(std::move(child));
        }
    }
    node.buildIndexes();
}

// The old cache file stays in place until the new one replaces it, so a rebuild cut short
// leaves a complete file (old or new) behind; only a container that cannot be opened loses it.
void Monolith::RebuildStructureCache(const BFileName& container)
{
    BFile file;
    // A container that can't be opened has no content to vouch for, so both its cache file and its
    // tree in memory are dropped.
    if (file.Open(container, false, false, 0) != BFile::kOk || !file.IsOpen()) {
        const BFileName cacheFile = CacheFileName(container);
        if (!cacheFile.IsEmpty())
            BFile::RemoveFile(cacheFile);
        std::unique_lock lock(structureCacheMutex);
        structureCache.erase(container);
        return;
    }
    {
        std::unique_lock lock(structureCacheMutex);
        PutToStructureCacheLocked(file, true);
    }
    file.Close();
}

// ---------------------------------------------------------------------------------------------
// Library cache file

bool Monolith::ValidDiskFileAvailable(const BFileName& container)
{
    const BFileName cacheFile = CacheFileName(container);
    // Equal times count as current; only a cache file older than its container is refused.
    if (cacheFile.IsEmpty() || !BFile::PathExists(cacheFile) || fileTime(cacheFile) < fileTime(container))
        return false;
    BFile file;
    if (file.Open(cacheFile, false, false, 0) != BFile::kOk || !file.IsOpen())
        return false;
    // Only the header is checked, not the nodes, so true doesn't promise a readable tree;
    // PutToStructureCacheLocked therefore handles kBroken separately.
    unsigned char header[kCacheFileHeaderSize];
    if (file.Read(header, sizeof header) != static_cast<int>(sizeof header))
        return false;
    bool swapped = false;
    return checkCacheHeader(header, swapped);
}

// Called with structureCacheMutex held exclusively, since it looks into the map and inserts
// without locking. kUnusable means that no current, readable cache file was found; kBroken means
// that the header fitted but the nodes did not.
Monolith::DiskRead Monolith::ReadCachedFileSystemFromDisk(const BFileName& container)
{
    if (structureCache.count(container))
        return DiskRead::kUnusable;
    const BFileName cacheFile = CacheFileName(container);
    if (cacheFile.IsEmpty() || !BFile::PathExists(cacheFile))
        return DiskRead::kUnusable;
    const std::int64_t containerTime = fileTime(container);
    if (fileTime(cacheFile) < containerTime)
        return DiskRead::kUnusable;
    std::string bytes;
    bool swapped = false;
    if (!readCacheFile(cacheFile, bytes, swapped))
        return DiskRead::kUnusable;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

    StructureCacheEntry entry;
    entry.modificationTime = containerTime;
    const unsigned char* at = data + kCacheFileHeaderSize;
    // The entry is local until the whole tree has been read, so a file that breaks off halfway
    // never leaves a partial tree in the map.
    if (!ReadSCEItem(at, data + bytes.size(), entry.root, swapped, 0))
        return DiskRead::kBroken;
    BFileName key = container;
    key.CalculateHashSum();
    structureCache.emplace(std::move(key), std::move(entry));
    return DiskRead::kInserted;
}

// One node record and, recursively, its children. Every count is checked against the bytes
// that remain before anything is allocated for it, and the nesting is capped.
bool Monolith::ReadSCEItem(const unsigned char*& data, const unsigned char* end, StructureCacheNode& node,
                           bool swapped, int depth)
{
    // One level more than the fill lists: with a limit of 3, folders at depths 0 to 2 are listed
    // and their children sit at depth 3, which must still be accepted here. With >= the deepest
    // trees written would be refused.
    if (depth > kMaxTreeDepth || static_cast<std::size_t>(end - data) < kCacheNodeRecordSize)
        return false;
    // Offsets must match the order in WriteSCEItem: position at 0, length at 4, kind at 8, two
    // unused bytes, flags at 12, child count at 16, name length at 20. The name follows, then the
    // children.
    node.position = getU32(data, swapped);
    node.dataLength = getU32(data + 4, swapped);
    node.kind = getU16(data + 8, swapped);
    node.flags = getU32(data + 12, swapped);
    const std::uint32_t childCount = getU32(data + 16, swapped);
    const std::uint32_t nameUnits = getU32(data + 20, swapped);
    data += kCacheNodeRecordSize;
    // The limit is tested first, so doubling nameUnits can't overflow.
    if (nameUnits > kMaxCacheNameUnits || static_cast<std::size_t>(end - data) < 2u * nameUnits)
        return false;
    std::u16string units(nameUnits, u'\0');
    for (std::uint32_t i = 0; i < nameUnits; ++i)
        units[i] = static_cast<char16_t>(getU16(data + 2 * i, swapped));
    data += 2u * nameUnits;
    node.name = utf16ToUtf8(units);
    // Each child needs at least one fixed record, which bounds the count: with 100 bytes left and
    // 24-byte records, at most 4 children are possible. Dividing avoids the overflow that
    // multiplying childCount could bring.
    if (childCount > static_cast<std::size_t>(end - data) / kCacheNodeRecordSize)
        return false;
    node.children.reserve(childCount);
    for (std::uint32_t i = 0; i < childCount; ++i) {
        StructureCacheNode child;
        if (!ReadSCEItem(data, end, child, swapped, depth + 1))
            return false;
        node.children.push_back(std::move(child));
    }
    node.buildIndexes();
    return true;
}

// False for a name longer than the format's 2048 units: the file would be refused when read.
bool Monolith::WriteSCEItem(std::string& out, const StructureCacheNode& node)
{
    // Measured in UTF-16 units, as the reader does, not in UTF-8 bytes. A single overlong name
    // anywhere makes the whole write fail, with out left partly filled.
    const std::u16string units = utf8ToUtf16(node.name);
    if (units.size() > kMaxCacheNameUnits)
        return false;
    putU32(out, node.position);
    putU32(out, node.dataLength);
    putU16(out, node.kind);
    // Fills the two bytes between kind and flags, keeping the record at 24 bytes. A childless node
    // named "ab" takes 24 + 4 = 28 bytes.
    putU16(out, 0);
    putU32(out, node.flags);
    putU32(out, static_cast<std::uint32_t>(node.children.size()));
    putU32(out, static_cast<std::uint32_t>(units.size()));
    for (const char16_t unit : units)
        putU16(out, static_cast<std::uint16_t>(unit));
    for (const StructureCacheNode& child : node.children)
        if (!WriteSCEItem(out, child))
            return false;
    return true;
}

// The whole file is made in memory and put in place by one safe replacement: a process killed
// meanwhile leaves the previous cache file as it was.
bool Monolith::WriteCachedFileSystemToDisk(const BFileName& container, const StructureCacheEntry& entry)
{
    const BFileName cacheFile = CacheFileName(container);
    if (cacheFile.IsEmpty())
        return false;
    std::string out;
    putU32(out, kCacheFileMagic);
    putU16(out, kCacheFileVersion);
    // Pads the 4 + 2 bytes before it to the 16-byte header, behind which the reader expects the
    // root node.
    out.append(10, '\0');
    if (!WriteSCEItem(out, entry.root))
        return false;
    // A cache file is derived: one cut short by a crash fails its header or its node checks and
    // is built again from the container, so only a cache file that replaces one is flushed. A
    // new one is written beside a new container (a packed library) that is not flushed either.
    return platform::ReplaceFileContent(cacheFile.getOSPath(), out.data(), out.size(),
                                        platform::FileReplacement::Flush::kWhenReplacing);
}

// ---------------------------------------------------------------------------------------------
// Time-stamp cache

bool Monolith::GetTimestampCached(const BFileName& container, Time& time)
{
    // On a miss, time is left as the caller set it.
    std::shared_lock lock(monolithTimestampCacheMutex);
    auto found = monolithTimestampCache.find(container);
    if (found == monolithTimestampCache.end())
        return false;
    time = found->second;
    return true;
}

void Monolith::PutToTimestampCache(const BFileName& container, const Time& time)
{
    if (time.is_not_a_date_time())
        return;
    BFileName key = container;
    key.CalculateHashSum();
    std::unique_lock lock(monolithTimestampCacheMutex);
    // emplace keeps an existing entry, so the first time stored for a container stands until
    // ResetTimestampCache; a later call with another time changes nothing.
    monolithTimestampCache.emplace(std::move(key), time);
}

void Monolith::ResetTimestampCache()
{
    std::unique_lock lock(monolithTimestampCacheMutex);
    monolithTimestampCache.clear();
}

// Tells whether DoOTCBuildForTSCacheEntries would find a container to work on: one with the OTX
// extension in the time table but without a tree.
bool Monolith::NeedOTCBuildForTSCacheEntries()
{
    std::shared_lock timestamps(monolithTimestampCacheMutex);
    for (const auto& [container, time] : monolithTimestampCache) {
        if (container.GetExtensionUnicode(true) != "OTX")
            continue;
        // Both locks are held here, times first and structures second. Code that needs both must
        // keep this order, since taking them the other way round could deadlock against these
        // methods.
        std::shared_lock structures(structureCacheMutex);
        if (!structureCache.count(container))
            return true;
    }
    return false;
}

void Monolith::DoOTCBuildForTSCacheEntries()
{
    // Held for the whole loop because container refers to a key in the map; storing or resetting
    // times waits until all builds are done.
    std::shared_lock timestamps(monolithTimestampCacheMutex);
    for (const auto& [container, time] : monolithTimestampCache) {
        if (container.GetExtensionUnicode(true) != "OTX")
            continue;
        {
            // The inner scope releases this lock before the fill, which takes the same mutex
            // itself and may need it exclusively.
            std::shared_lock structures(structureCacheMutex);
            if (structureCache.count(container))
                continue;
        }
        BFile file;
        // A container that can't be opened is passed over and stays without a tree; the remaining
        // ones are still built.
        if (file.Open(container, false, false, 0) != BFile::kOk || !file.IsOpen())
            continue;
        PutToStructureCacheIfMissing(file);
        file.Close();
    }
}

} // namespace BMonolith
