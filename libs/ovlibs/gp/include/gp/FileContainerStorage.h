#pragma once
// OV::GP::FileContainerStorage: the storage over a container file of one or more parts. Opened
// on a file it recognises the container, checks that its tables of contents are intact (a last
// table that runs past the end, after at least one whole table, is an append cut short and is
// passed over), and
// opens one content item by sub-path ("<name", "<<id>"), name or id; the storage then stays
// positioned on the container (logical offsets across all parts).
// OV::GP::FileContainerItemStorage: a read window onto one item's bytes alone, owning the
// container storage under it, so any stream reader can read an item as if it were a file.
// Both are owned by their caller and used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "gp/CharSequence.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerParser.h"
#include "gp/FileName.h"
#include "gp/FileStorage.h"
#include "gp/MultiPartStorage.h"
#include "gp/RangeLimitingStorage.h"

namespace OV::GP {

class FileContainerStorage : public MultiPartStorage<FileStorage>, public FileContainerParser {
public:
    // Meta-header flags.
    static constexpr std::uint32_t kSeenReservedData = 1;
    static constexpr std::uint32_t kSeenPartInfo = 2;
    static constexpr std::uint32_t kSeenOtherMeta = 4;

    FileContainerStorage();
    ~FileContainerStorage() override;

    // Opens the name's system path with the name's sub-path.
    virtual bool open(const FileName& name, eAccessMode mode, bool unused = false,
                      long long maxPartSize = kUnlimited);
    // Mode 2 starts a new container in place of the file; the maximum part size applies to
    // write opens. An existing file that is no container opens as a plain one-part storage.
    virtual bool open(const boost::filesystem::path& path, CharSequence<char> subpath, eAccessMode mode,
                      bool unused = false, long long maxPartSize = kUnlimited);
    bool isOpen() const override { return !m_stem.empty(); }
    void close() override;
    void flush() override;

    // In chunks of at most 0xFFFFFFFF bytes; returns the total moved.
    virtual std::uint64_t read64(void* destination, std::uint64_t count);
    virtual std::uint64_t write64(const void* source, std::uint64_t count);

    // Part 0 is stem.ext (stem without extension), part j is stem.partj.
    virtual std::string getPartName(int index) const;
    boost::filesystem::path getPartFilePath(int index) const;
    bool openPart(int index) override;
    long long getPartSize(int index) override;
    bool getPartIndexForPosition(long long position, long long& index, long long& partStart) override;

    bool getAvailableContentTocs() override;
    bool getContentInfoOfItem(CharSequence<char> name, std::uint32_t revision, tContentParseInfo& info) override;
    bool getContentInfoOfItem(std::uint32_t id, std::uint32_t revision, tContentParseInfo& info) override;
    bool getContentRangeOfItem(CharSequence<char> name, std::uint32_t revision, FileContentRange& range) override;
    bool getContentRangeOfItem(std::uint32_t id, std::uint32_t revision, FileContentRange& range) override;
    virtual bool getContentRangeOfContentInfo(const tContentParseInfo& info, FileContentRange& range);

    // Revision FileContainer::kAnyRevision asks for the newest.
    bool openContentFromSubpath(CharSequence<char> subpath, std::uint32_t revision);
    bool openContent(CharSequence<char> name, std::uint32_t revision);
    // Closes the open content (the storage stays open on the container).
    void closeContent();
    bool hasOpenContent() const { return getChild() != nullptr; }
    // The innermost open content; null when none is open.
    const tContentParseInfo* getOpenContentInfo() const;

    bool getAvailableTocsFromRange(std::vector<tTocTableInfo>& tables, const FileContentRange& range);

    void queryMetaHeaders();
    std::string getProductVersion();
    // The reserved data of the container (ownData) or of the open content.
    bool getReservedData(std::vector<std::uint8_t>& data, bool ownData);
    std::uint32_t queryMaxId();
    // Whether every table and its data area lie inside the container.
    bool queryDataIntegrity();
    // Rewrites the part-info header (user value 0xFFFFFFFF keeps the stored one); a non-empty
    // version also goes into the reserved-data header.
    bool updateMetadata(std::uint32_t userValue, CharSequence<char> productVersion);

    // Writes the open content's bytes to folder/fileName (the root folder and the item's name
    // when empty). Item names that would leave the folder are refused.
    bool extractCurrentContent(const boost::filesystem::path& folder, boost::filesystem::path* written = nullptr,
                               CharSequence<char> fileName = {});
    bool extractCurrentContent(const FileName& folder, FileName* written = nullptr, CharSequence<char> fileName = {});

    std::uint32_t getRecordFormat() const { return m_recordFormat; }
    const std::string& getRootFolder() const { return m_rootFolder; }
    const std::string& getStem() const { return m_stem; }
    const std::string& getExtension() const { return m_extension; }
    const std::string& getCurrentSubpath() const { return m_currentSubpath; }
    std::uint32_t getPartInfoUserValue() const { return m_partInfoUserValue; }
    std::uint32_t getMaxId() const { return m_maxId; }
    std::uint32_t getMetaHeaderFlags() const { return m_metaHeaderFlags; }
    eLockingMode getPartLockingMode() const { return m_partLockingMode; }
    void setPartLockingMode(eLockingMode mode) { m_partLockingMode = mode; }

private:
    bool openImpl(const boost::filesystem::path& path, const std::string& subpath, eAccessMode mode,
                  long long maxPartSize);
    bool ensureTables();
    // Part slots for a stored part count: never more than the part files that exist.
    std::size_t boundedPartCount(std::uint64_t storedCount) const;
    bool readFully(void* destination, std::size_t count);
    // Fills info from an entry whose bytes end at nextOffset in the table's data area.
    bool fillInfo(const tTocTableInfo& table, const FileContainer::tEntryHeader& entry,
                  std::uint64_t nextOffset, tContentParseInfo& info);
    // Reads the record after an entry and resolves the entry's end offset (0 = data size).
    bool readNextOffset(const tTocTableInfo& table, std::uint64_t& nextOffset);
    void restorePosition(std::int64_t position);

    std::uint32_t m_recordFormat = FileContainer::kRecordFormat640;
    std::string m_rootFolder;
    std::string m_stem;
    std::string m_extension;
    std::string m_currentSubpath;
    std::uint32_t m_partInfoUserValue = 0;
    std::string m_productVersion;
    std::uint32_t m_maxId = 0;
    std::uint32_t m_metaHeaderFlags = 0;
    eLockingMode m_partLockingMode = eLockNone;
};

class FileContainerItemStorage : public RangeLimitingStorage {
public:
    FileContainerItemStorage() = default;
    ~FileContainerItemStorage() override;

    // Opens the item that the name's sub-path addresses. Fails for a name without sub-path, an
    // empty item, and mode 2 (which would replace the container file).
    bool open(const FileName& name, eAccessMode mode, eLockingMode locking = eLockNone);
    void close();
    // A read that the item cannot satisfy fully is an error, as it is for a file.
    std::size_t read(void* destination, std::size_t count) override;

    FileContainerStorage* getContainer() const { return m_container.get(); }
    bool isLocked() const { return m_locked; }

    // Makes FileStream open container items through this class. Done once at start-up; also
    // done when this class is linked in.
    static void installStreamOpener();

private:
    std::unique_ptr<FileContainerStorage> m_container;
    bool m_locked = false;
};

} // namespace OV::GP
