#pragma once
// OV::GP::FileContainerParser: one level of the chain of contents opened inside a container.
// The container storage is the root parser; each opened item is a child parser below it, owned
// by its parent. Parsers borrow the storage and share its thread (one at a time).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gp/CharSequence.h"
#include "gp/FileContainerFormat.h"

namespace OV::GP {

class IStorage;

// Where an item's bytes lie: in logical offsets and in part-file terms.
struct FileContentRange {
    std::uint32_t partIndex = 0;
    std::int64_t lengthInPart = 0;
    std::int64_t offsetInPart = 0;
    // Where an item that runs past the end of its part continues; 0 when it fits in one part.
    std::uint32_t secondPartIndex = 0;
    std::int64_t offsetInSecondPart = 0;
    std::int64_t position = 0;
    std::int64_t length = 0;
};

class FileContainerParser {
public:
    struct tIdMapEntry {
        std::uint32_t index = 0;
        std::uint32_t id = 0;
    };

    struct tTocTableInfo {
        std::int64_t position = 0;
        std::uint32_t entryCount = 0;
        std::uint64_t dataSize = 0;
        // Sorted by id; absent when the table has no id map.
        std::optional<std::vector<tIdMapEntry>> idMap;
        std::uint32_t recordFormat = 1;
    };

    struct tContentParseInfo {
        std::string name;
        std::uint32_t id = 0;
        std::uint32_t revision = 0;
        std::uint64_t userValue1 = 0;
        std::uint64_t userValue2 = 0;
        FileContentRange range;
        std::int64_t tablePosition = 0;
    };

    FileContainerParser(IStorage& storage, FileContainerParser* parent, CharSequence<char> name,
                        CharSequence<char> segment, std::uint64_t tablePosition, std::uint64_t position,
                        std::uint64_t length, std::uint64_t userValue1, std::uint64_t userValue2,
                        std::uint32_t id, std::uint32_t revision);
    FileContainerParser(const FileContainerParser&) = delete;
    FileContainerParser& operator=(const FileContainerParser&) = delete;
    // Deletes the chain below.
    virtual ~FileContainerParser();

    virtual bool getAvailableContentTocs();
    // Item queries; a plain parser answers none of them.
    virtual bool getContentInfoOfItem(CharSequence<char> name, std::uint32_t revision, tContentParseInfo& info);
    virtual bool getContentInfoOfItem(std::uint32_t id, std::uint32_t revision, tContentParseInfo& info);
    virtual bool getContentRangeOfItem(CharSequence<char> name, std::uint32_t revision, FileContentRange& range);
    virtual bool getContentRangeOfItem(std::uint32_t id, std::uint32_t revision, FileContentRange& range);
    // The parent's full sub-path; false without a parent.
    virtual bool getContentParentSubpath(std::string& subpath) const;
    // Appends "<" and the names from the outermost item down to this one.
    virtual bool getContentFullSubpath(std::string& subpath) const;

    const tContentParseInfo& getContentInfo() const { return m_contentInfo; }
    const std::string& getSegment() const { return m_segment; }
    FileContainerParser* getParent() const { return m_parent; }
    FileContainerParser* getChild() const { return m_child.get(); }
    // Replaces (and deletes) the child chain.
    void setChild(std::unique_ptr<FileContainerParser> child);
    // The innermost parser of the chain that starts here.
    const FileContainerParser& innermost() const;
    const std::vector<tTocTableInfo>& getTables() const { return m_tables; }
    // Makes a table that a writer has just appended visible to lookups without walking the file again.
    void addTable(tTocTableInfo table) { m_tables.push_back(std::move(table)); }
    const std::vector<FileContainer::tMetaHeader>& getMetaHeaders() const { return m_metaHeaders; }

protected:
    std::vector<tTocTableInfo> m_tables;
    // Root parser only.
    std::vector<FileContainer::tMetaHeader> m_metaHeaders;
    tContentParseInfo m_contentInfo;
    std::string m_segment;
    IStorage* m_storage = nullptr;
    FileContainerParser* m_parent = nullptr;
    std::unique_ptr<FileContainerParser> m_child;
};

} // namespace OV::GP
