#pragma once
// Readers of monolith containers (one file holding a folder tree of patches, samples and other
// items). BFile and the folder search create one reader per call through
// MonolithLocator::s_pLocatorFactory and delete it through the virtual destructor; a reader
// belongs to the thread that created it. Folder records and item headers are read in both byte
// orders; the plain reader (MonolithBase) reads the folder records on every lookup, and the
// caching reader replaces the factory at its initialisation. The caches of Monolith are
// process-wide and locked; everything else belongs to one reader.

#include "Core/BFileName.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <unicode/uversion.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

class BFile;
class BFileName;

U_NAMESPACE_BEGIN
class Locale;
U_NAMESPACE_END

namespace BMonolith {

// The leading 14 bytes of every item and folder header, in host byte order.
struct Entry {
    std::uint32_t magic = 0;
    std::uint16_t version = 0;
    std::uint32_t libraryId = 0;
    std::uint32_t reserved = 0;

    // Reads the first 14 bytes of a header that is already in host byte order.
    static Entry FromBytes(const unsigned char* header);
    // Headers up to version 272 store the id one decimal digit per nibble.
    std::uint32_t getLibraryID() const;
};

// The interface of monolith readers.
class MonolithLocatorBase {
public:
    virtual ~MonolithLocatorBase() = default;
    virtual bool LocateSample(BFile& container, const BFileName& innerPath, int& offset) = 0;
    virtual bool LocatePatch(BFile& container, const BFileName& innerPath, int& offset) = 0;
    virtual bool LocateGeneric(BFile& container, const BFileName& innerPath, int& offset) = 0;
    virtual bool LocateItem(BFile& container, const BFileName& innerPath, int& offset) = 0;
    virtual const unsigned char* GetSample() const = 0;
    virtual const unsigned char* GetPatch() const = 0;
    virtual const unsigned char* GetGeneric() const = 0;
};

class MonolithBase : public MonolithLocatorBase {
public:
    // Sizes of the item headers as stored in a monolith.
    static constexpr int kPatchRecordSize = 27;
    static constexpr int kSampleRecordSize = 31;
    static constexpr int kGenericRecordSize = 22;
    static constexpr std::uint32_t kSampleMagic = 0x16ccf80a;
    static constexpr std::uint32_t kPatchMagic = 0x4916e63c;
    static constexpr std::uint32_t kGenericMagic = 0x2ae905fa;
    static constexpr std::uint16_t kMaxVersion = 273;

    static constexpr std::uint32_t kFolderMagic = 0x5E70AC54;
    // Folder records of this version hold fixed 135-byte entries; every other version variable ones.
    static constexpr std::uint16_t kFixedEntryVersion = 256;

    // Entry kinds.
    static constexpr std::uint32_t kKindFolder = 1;
    static constexpr std::uint32_t kKindSample = 2;
    static constexpr std::uint32_t kKindPatch = 3;
    static constexpr std::uint32_t kKindGeneric = 4;

    // One listed entry of a folder.
    struct FolderEntry {
        std::string name; // UTF-8
        std::uint32_t kind = 0;
        std::uint32_t position = 0; // of the entry's record, already unmasked
        std::uint32_t dataLength = 0; // samples: from the sample header; else 0
    };

    // The entries of one folder in stored order; owns them and frees them on destruction.
    class FolderEntryList {
    public:
        FolderEntryList() = default;
        FolderEntryList(const FolderEntryList&) = delete;
        FolderEntryList& operator=(const FolderEntryList&) = delete;
        ~FolderEntryList() { Clear(); }

        // Takes ownership of entry.
        void Append(FolderEntry* entry) { m_entries.push_back(entry); }
        void Clear()
        {
            for (FolderEntry* entry : m_entries)
                delete entry;
            m_entries.clear();
        }

        std::size_t size() const { return m_entries.size(); }
        bool empty() const { return m_entries.empty(); }
        FolderEntry* operator[](std::size_t index) const { return m_entries[index]; }
        std::vector<FolderEntry*>::const_iterator begin() const { return m_entries.begin(); }
        std::vector<FolderEntry*>::const_iterator end() const { return m_entries.end(); }

    private:
        std::vector<FolderEntry*> m_entries;
    };

    // The entries of one monolith folder as listed by a folder search, walked by index.
    struct Iterator {
        Iterator() = default;
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;

        // Frees every entry and forgets the listed folder.
        void Clear()
        {
            entries.Clear();
            index = 0;
            position = -1;
            flags = 0;
        }

        FolderEntryList entries;
        std::uint32_t index = 0; // the current entry
        std::int32_t position = -1; // of the listed folder's record; -1 while none is listed
        std::uint32_t flags = 0; // the listed folder's flags
    };

    MonolithBase();
    MonolithBase(const MonolithBase&) = delete;
    MonolithBase& operator=(const MonolithBase&) = delete;
    virtual ~MonolithBase();

    // The plain reader's factory: a new reader owned by the caller.
    static MonolithBase* factory();

    // With the container open and offset at the folder record to start from, find the entry at
    // innerPath (through LocateEntryInt), read and check its item header (expected magic in
    // either byte order, version at most 273) and leave offset at the item's first data byte.
    // False for an empty inner path, a missing entry, a short read or a failed check; the
    // header buffer then keeps what was read.
    bool LocateSample(BFile& container, const BFileName& innerPath, int& offset) override;
    bool LocatePatch(BFile& container, const BFileName& innerPath, int& offset) override;
    bool LocateGeneric(BFile& container, const BFileName& innerPath, int& offset) override;
    // Whether innerPath names an entry at all; offset becomes the entry's record.
    bool LocateItem(BFile& container, const BFileName& innerPath, int& offset) override;

    // The header read by the last successful locate call of that kind (zero-filled before one),
    // in host byte order.
    const unsigned char* GetSample() const override { return m_sample; }
    const unsigned char* GetPatch() const override { return m_patch; }
    const unsigned char* GetGeneric() const override { return m_generic; }

    // Data length of the last located patch or sample (32-bit at byte 19), the sample's second
    // value (byte 23) and the generic entry's length (byte 14), in the byte order of the host.
    std::uint32_t GetPatchLength() const;
    std::uint32_t GetSampleLength() const;
    std::uint32_t GetSampleSecondValue() const;
    std::uint32_t GetGenericLength() const;

    // Appends the entries of the folder at folderPath (relative to the folder record at
    // position; empty: that folder) to list and leaves position at the folder's record.
    // rejectFlagged refuses a folder of variable entries whose flags have bit 0 set; fixed-entry
    // folders are always listed. folderFlags, when given, receives the folder's flags.
    bool GetFolderContent(BFile& container, const BFileName& folderPath, FolderEntryList& list, int& position,
                          bool rejectFlagged, std::uint32_t* folderFlags = nullptr);

    // The first entry of that kind, in stored order, of the folder at position: position becomes
    // its record (unmasked), name its UTF-8 name.
    static bool LocateFirstItem(BFile& container, std::uint32_t kind, std::string& name, int& position);

protected:
    // Sets offset to the record of the entry at innerPath, starting at the folder record at
    // offset. With no segments: true when that folder is readable, offset unchanged. Same-named
    // folders are tried in stored order until one holds the rest of the path.
    virtual bool LocateEntryInt(BFile& container, const BFileName& innerPath, int& offset);

    unsigned char m_patch[kPatchRecordSize] = {};
    unsigned char m_sample[kSampleRecordSize] = {};
    unsigned char m_generic[kGenericRecordSize] = {};

private:
    // The folders (record positions) of the lookup now walking, outermost first, and the
    // (folder, remaining segment count) pairs that already failed during it.
    std::vector<std::uint32_t> m_walk;
    std::vector<std::pair<std::uint32_t, std::size_t>> m_deadEnds;
};

// The caching reader. It keeps the folder tree of every library container it meets (".otx",
// ".otr", ".oqs") in a process-wide structure cache and in a library cache file beside the
// container (the container's name with the extension "otc"), so that lookups after the first
// one per container touch no file and the next start reads one small file instead of the
// container's scattered folder records. Trees are searched under a shared lock; a node's name
// indexes are built when the node is made, before it is published, so searches never write.
// Other files (instruments with an embedded tree) and readers with the direct flag set go to the
// plain reader. Lock order: the time-stamp lock before the structure lock, never the reverse.
class Monolith : public MonolithBase {
public:
    using Time = boost::posix_time::ptime;

    // Deepest folder nesting kept in a tree: a container's folders at that depth are kept
    // without their contents, and a cache file nested deeper is refused.
    static constexpr int kMaxTreeDepth = 64;
    static constexpr std::uint32_t kCacheFileMagic = 0x3FE1107A;
    static constexpr std::uint16_t kCacheFileVersion = 272;
    static constexpr std::size_t kCacheFileHeaderSize = 16;
    static constexpr std::size_t kCacheNodeRecordSize = 24;
    static constexpr std::uint32_t kMaxCacheNameUnits = 2048;

    // One folder or item of a cached tree. A node owns its children; the indexes hold positions
    // in children, so copying or moving a node keeps them true.
    struct StructureCacheNode {
        std::uint32_t position = 0; // of the entry's record, unmasked
        std::uint32_t dataLength = 0; // samples: from the sample header; else 0
        std::uint32_t flags = 0; // folders: the folder record's flags
        std::uint16_t kind = 0;
        std::vector<StructureCacheNode> children; // stored order
        std::string name; // UTF-8

        StructureCacheNode() = default;
        StructureCacheNode(std::string name, std::uint16_t kind, std::uint32_t position, std::uint32_t dataLength)
            : position(position), dataLength(dataLength), kind(kind), name(std::move(name))
        {
        }

        // Appends child and enters it into whichever index is built (the first child of a
        // name keeps its place).
        void addSubNode(StructureCacheNode child);
        // The name lower-cased with the cache locale; computed on first call. Not for nodes
        // already visible to other threads (their names are lower-cased when they are made).
        const std::string& getNameLowerCase();
        // Builds both name indexes (and the children's lower-case names). Called once a node's
        // children are complete and before the tree is shared.
        void buildIndexes();

        // The child with exactly that name, else the first whose lower-case name equals
        // lowerName (computed by the caller only when needed); null when none. Read-only: safe
        // under the shared lock once the indexes are built.
        const StructureCacheNode* findChildExact(const std::string& childName) const;
        const StructureCacheNode* findChildLowerCase(const std::string& lowerName) const;
        bool indexesBuilt() const { return exactIndexBuilt && lowerIndexBuilt; }

        std::string nameLowerCase;
        bool nameLowerCaseValid = false;
        // Child positions sorted by name (byte-wise) and by lower-case name; unique keys.
        std::vector<std::uint32_t> exactIndex;
        std::vector<std::uint32_t> lowerIndex;
        bool exactIndexBuilt = false;
        bool lowerIndexBuilt = false;
    };

    // One container's tree: its content-modification time (microseconds since 1970, 0 when the
    // file system reports none) and the root folder.
    struct StructureCacheEntry {
        std::int64_t modificationTime = 0;
        StructureCacheNode root;
    };

    using StructureCache = std::map<BFileName, StructureCacheEntry, BFileName::HashedOrder>;
    using TimestampCache = std::map<BFileName, Time, BFileName::HashedOrder>;

    Monolith() = default;
    ~Monolith() override = default;

    // [stopped] Installs the caching reader as the locator factory (start-up, before other
    // threads read containers).
    static void Initialize();
    // [stopped] Forgets every cached tree (shut-down, after the other threads stopped; tests).
    static void UnInitialize();

    // [any thread] Forgets the container's tree and cache file and builds both afresh from the
    // container.
    static void RebuildStructureCache(const BFileName& container);
    // [any thread] Replaces the container's cached tree by the one in its current cache file, or
    // else by the one read from the container, writing the cache file then. Must not be called
    // with the structure lock held.
    static void PutToStructureCache(BFile& container);

    // [any thread] Whether a library container (".otx") met while resolving samples has no
    // cached tree yet; and building the trees and cache files of all such containers.
    static bool NeedOTCBuildForTSCacheEntries();
    static void DoOTCBuildForTSCacheEntries();

    // [any thread] Container modification times met while resolving samples. A time that is
    // not a date is ignored; a stored time is never replaced.
    static bool GetTimestampCached(const BFileName& container, Time& time);
    static void PutToTimestampCache(const BFileName& container, const Time& time);
    static void ResetTimestampCache();

    // The path of a container's library cache file.
    static BFileName CacheFileName(const BFileName& container);

    // Set: every call goes to the plain reader; no cache is read or written.
    bool direct = false;

    // With the container open, fill iterator with the entries of the folder at innerPath
    // (empty: the folder at position). Instruments with an embedded tree and readers with the
    // direct flag read the folder records; others list the cached tree, where a missing folder
    // leaves the iterator empty and still succeeds. iterator.position becomes the position.
    virtual bool CreateIterator(BFile& container, const BFileName& innerPath, Iterator& iterator, int& position);

protected:
    bool LocateEntryInt(BFile& container, const BFileName& innerPath, int& offset) override;

private:
    enum class DiskRead { kInserted, kUnusable, kBroken };

    static MonolithBase* MonolithFactory();
    static bool IsCachedContainer(const BFileName& container);
    // PutToStructureCache unless a tree is cached already (checked again under the lock).
    static void PutToStructureCacheIfMissing(BFile& container);
    // With fromContainer the cache file is not read, only rewritten.
    static void PutToStructureCacheLocked(BFile& container, bool fromContainer);
    struct FillState;
    static void PutToStructureCacheInt(BFile& container, std::uint32_t folderPosition, StructureCacheNode& node,
                                       int depth, FillState& state);
    static const StructureCacheNode* FindCached(const StructureCacheNode& node, const BFileName& path,
                                                std::size_t first = 0);
    static const StructureCacheNode* FindCachedNodeInt(const StructureCacheNode& node, std::uint32_t position);
    static const icu::Locale& getLocale();
    static DiskRead ReadCachedFileSystemFromDisk(const BFileName& container);
    static bool ValidDiskFileAvailable(const BFileName& container);
    static bool WriteCachedFileSystemToDisk(const BFileName& container, const StructureCacheEntry& entry);
    static bool ReadSCEItem(const unsigned char*& data, const unsigned char* end, StructureCacheNode& node,
                            bool swapped, int depth);
    static bool WriteSCEItem(std::string& out, const StructureCacheNode& node);

    static StructureCache structureCache;
    static std::shared_mutex structureCacheMutex;
    static TimestampCache monolithTimestampCache;
    static std::shared_mutex monolithTimestampCacheMutex;
};

// Where readers come from. Process-wide; set during start-up on the main thread before any
// reader is created, read from any thread afterwards.
class MonolithLocator {
public:
    using Factory = MonolithBase* (*)();

    static Factory s_pLocatorFactory;

    // A new reader from the current factory, owned by the caller.
    static MonolithBase* CreateReader();
};

} // namespace BMonolith
