#pragma once
// OV::GP::FileContainerWriter: the writing side of a FileContainerStorage. Appends a list of
// items as one new table of contents at the end of the container, and stores reserved data and
// the product version in the reserved-data header. Containers only ever grow at the end; an item
// is replaced by appending it again with a higher revision. The writer borrows a storage opened
// with a mode that includes writing, and shares its thread (one at a time).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gp/CharSequence.h"
#include "gp/FileContainerParser.h"

namespace OV::GP {

class FileContainerStorage;
class FileName;

class FileContainerWriter {
public:
    // One item to append. Of the inherited fields the name, the revision, both user values and
    // the range's length are used; ids are assigned by the container.
    struct tContentSourceRef : FileContainerParser::tContentParseInfo {
        // The file whose whole content becomes the item; empty for an in-memory item.
        std::string sourcePath;
        // The item's bytes when sourcePath is empty (range.length of them); borrowed.
        const std::uint8_t* data = nullptr;

        // An item without a source; the caller sets the name, data and length.
        tContentSourceRef();
        // The name stays the placeholder until the caller sets it; the length is the source
        // file's size (0 when it does not exist).
        tContentSourceRef(const FileName& source, std::uint32_t id, std::uint32_t revision,
                          std::uint64_t userValue1, std::uint64_t userValue2);
        // An in-memory item; the bytes must outlive the append.
        tContentSourceRef(CharSequence<char> name, const void* bytes, std::uint64_t length,
                          std::uint32_t revision = 0, std::uint64_t userValue1 = 0, std::uint64_t userValue2 = 0);
    };

    explicit FileContainerWriter(FileContainerStorage& storage) : m_storage(storage) {}

    // Appends the items as one table (with an id map when asked) and returns their ids in list
    // order; empty on failure, and the container is then cut back to the size it had, so it
    // reads as before. An append cut short by a crash leaves an incomplete last table, which
    // readers pass over and the next append replaces. closeContent closes an open content first.
    std::vector<std::uint32_t> appendContentList(const std::vector<tContentSourceRef>& sources, bool withIdMap,
                                                 bool closeContent);
    // Rewrites the part-info header (0xFFFFFFFF keeps the stored user value); a non-empty text
    // also becomes the product version in the reserved-data header.
    bool updateMetadata(std::uint32_t userValue, CharSequence<char> productVersion);
    bool setProductVersion(CharSequence<char> productVersion);
    // Writes reserved data at the start of the container (ownData, or no content open) or of
    // the open content, clearing the product version. Reserved data keeps its size once
    // written, and is refused where it would overwrite tables or item bytes.
    bool setReservedData(const std::vector<std::uint8_t>& data, bool ownData);

private:
    // Cuts every part back so that the container ends at position; false when that fails.
    bool truncateTo(std::int64_t position);
    // The end of the meta headers at the start of the container.
    std::int64_t metaHeadersEnd() const;
    // Where the last table's data ends; -1 without tables.
    std::int64_t tablesEnd() const;

    FileContainerStorage& m_storage;
};

} // namespace OV::GP
