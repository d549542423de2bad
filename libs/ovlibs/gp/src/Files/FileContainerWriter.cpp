/*
 * Appends batches of contents to an open container and writes meta headers and reserved data into
 * it. Each append adds one table at the end of the storage: a header record, an optional
 * index-to-id map, one record per item, an end record, then the items' bytes in the same order.
 * Sources are described first, either by file path or by memory pointer, and their lengths fix the
 * whole layout before copying starts. The storage object is shared state: its position, its cached
 * meta headers and its table list must stay in step with the bytes on disk, so a table is
 * registered only once it is flushed, and a failed append is cut off again.
 */
#include "gp/FileContainerWriter.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "gp/ByteOrder.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileName.h"
#include "gp/FileStorage.h"
#include "gp/UtfConvert.h"

namespace OV::GP {

using ByteOrder::storeLE32;
using ByteOrder::storeLE64;

namespace {

// Upper bound on the memory used to copy a source file, whatever its size.
constexpr std::size_t kCopyChunk = 65536;
constexpr std::size_t kNameOffset = 32;
constexpr std::size_t kMetaKindOffset = 132;
constexpr std::size_t kMetaLengthOffset = 144;
constexpr std::size_t kMetaTrailingOffset = 148;

void diagnostic(const std::string& text)
{
    std::cerr << text << '\n';
}

// End counts as success because the callers seek to the end of the storage or may read up to it,
// which is no error for them.
bool goodOrEnd(std::int32_t state)
{
    return state == IStorage::eStateGood || state == IStorage::eStateEnd;
}

// Copies only the characters, with no terminator or length. The caller must leave tag.size() bytes
// free at p, and the bytes after the tag keep what they held.
void putTag(std::uint8_t* p, std::string_view tag)
{
    std::memcpy(p, tag.data(), tag.size());
}

} // namespace

FileContainerWriter::tContentSourceRef::tContentSourceRef()
{
    name = FileContainer::INVALID_ENTRY;
}

// A non-empty sourcePath is what later makes appendContentList read from disk instead of from
// data. The name starts as INVALID_ENTRY, so a caller that wants a real name sets it afterwards.
FileContainerWriter::tContentSourceRef::tContentSourceRef(const FileName& source, std::uint32_t id_,
                                                          std::uint32_t revision_, std::uint64_t userValue1_,
                                                          std::uint64_t userValue2_)
{
    name = FileContainer::INVALID_ENTRY;
    id = id_;
    revision = revision_;
    userValue1 = userValue1_;
    userValue2 = userValue2_;
    sourcePath = source.getSystemPath(true, true);
    boost::system::error_code ec;
    const auto size = sourcePath.empty() ? 0 : boost::filesystem::file_size(sourcePath, ec);
    // A size that can't be read becomes 0 rather than an error here. appendContentList opens the
    // file again and compares its size with this length before copying.
    range.length = ec ? 0 : static_cast<std::int64_t>(size);
}

FileContainerWriter::tContentSourceRef::tContentSourceRef(CharSequence<char> name_, const void* bytes,
                                                          std::uint64_t length, std::uint32_t revision_,
                                                          std::uint64_t userValue1_, std::uint64_t userValue2_)
{
    name = name_.str();
    revision = revision_;
    userValue1 = userValue1_;
    userValue2 = userValue2_;
    // Only the pointer is kept, so the buffer must stay alive and unchanged until
    // appendContentList has returned.
    data = static_cast<const std::uint8_t*>(bytes);
    range.length = static_cast<std::int64_t>(length);
}

// Cuts the container so that it ends at position, which may lie in any part of a multi-part
// storage. The part holding the position is shortened and the later ones are emptied, not deleted.
// With a part starting at 1000 and a position of 1500, that part keeps 500 bytes.
bool FileContainerWriter::truncateTo(std::int64_t position)
{
    // The files are resized by path, behind the storage's back, so buffered bytes have to reach
    // them first or they could be written after the cut.
    m_storage.flush();
    long long index = 0;
    long long partStart = 0;
    if (!m_storage.getPartIndexForPosition(position, index, partStart))
        return false;
    bool ok = true;
    // The upper bound is at least index + 1, so the part holding the position is visited even when
    // the part count doesn't reach it.
    for (int i = static_cast<int>(index); i < std::max(m_storage.getPartCount(), static_cast<int>(index) + 1); ++i) {
        const boost::filesystem::path path = m_storage.getPartFilePath(i);
        boost::system::error_code ec;
        if (!boost::filesystem::is_regular_file(path, ec))
            continue;
        const auto size = i == index ? static_cast<std::uintmax_t>(position - partStart) : 0;
        boost::filesystem::resize_file(path, size, ec);
        ok = ok && !ec;
    }
    // Puts the storage at the new end, since its old position may now lie beyond the data.
    m_storage.seek64(position, IStorage::eSeekBegin);
    return ok && goodOrEnd(m_storage.getState());
}

// Returns the new ids in source order, or an empty list on failure. The append is all or nothing:
// either the complete table and its data are added, or the storage is cut back to where the table
// began.
std::vector<std::uint32_t> FileContainerWriter::appendContentList(const std::vector<tContentSourceRef>& sources,
                                                                  bool withIdMap, bool closeContent)
{
    std::vector<std::uint32_t> ids;
    if (!m_storage.isOpen() || !(m_storage.getAccessMode() & IStorage::eAccessWrite))
        return ids;
    if (m_storage.hasOpenContent() && closeContent)
        m_storage.closeContent();
    // Meta headers have to be there before the end of the storage is taken as the table's start.
    if (m_storage.getMetaHeaders().empty())
        m_storage.updateMetadata(0xFFFFFFFFu, {});
    m_storage.queryMetaHeaders();
    std::uint32_t maxId = m_storage.queryMaxId();
    if (!goodOrEnd(m_storage.getState()))
        return ids;

    // The new table follows the record format the storage reports. Its header, item and end
    // records all have this one size d.
    const std::size_t d = m_storage.getRecordFormat() == FileContainer::kRecordFormat640
                              ? FileContainer::kLargeRecordSize
                              : FileContainer::kSmallRecordSize;
    const std::uint32_t format = d == FileContainer::kLargeRecordSize ? FileContainer::kRecordFormat640
                                                                        : FileContainer::kRecordFormat160;
    // Names are stored as two-byte units after the fixed fields, with one unit held back for a
    // terminating zero. A 160-byte record gives (160 - 32) / 2 - 1 = 63 units.
    const std::size_t maxNameUnits = (d - kNameOffset) / 2 - 1;

    // Everything that can be refused is refused before a byte is written.
    std::vector<std::u16string> names;
    names.reserve(sources.size());
    std::uint64_t dataSize = 0;
    for (const auto& source : sources) {
        std::u16string units = details::utf_to_utf<char16_t, char, true>::apply(source.name);
        // The last test keeps the ids from wrapping past 32 bits, and so also guarantees that the
        // item count fits its 32-bit field. A null data pointer is accepted only for an item of
        // length 0.
        if (units.size() > maxNameUnits || source.range.length < 0 ||
            (source.sourcePath.empty() && source.range.length > 0 && !source.data) ||
            UINT32_MAX - maxId < sources.size()) {
            diagnostic("Error: appendContentList failed (invalid content), content name = " + source.name);
            return ids;
        }
        names.push_back(std::move(units));
        dataSize += static_cast<std::uint64_t>(source.range.length);
    }

    m_storage.seek64(0, IStorage::eSeekEnd);
    std::int64_t p = m_storage.getPos64();
    if (p < 0 || !goodOrEnd(m_storage.getState()))
        return ids;
    // What an append cut short left behind the last table goes first; the new table takes its place.
    const std::int64_t end = tablesEnd();
    // tablesEnd gives -1 when no table is known; nothing is cut then, and the new table goes at
    // the current end.
    if (end >= 0 && end < p) {
        if (!truncateTo(end))
            return ids;
        p = end;
    }

    // Every failure after this point must leave through here, because bytes may already have been
    // written from p on.
    const auto fail = [&] {
        // Cut the partial table off, so the container reads exactly as it did before.
        if (!truncateTo(p))
            diagnostic("Error: appendContentList failed (could not restore the container)");
        m_storage.seek64(p, IStorage::eSeekBegin);
        ids.clear();
        return ids;
    };

    // Ids continue from the highest one in use: with a maximum of 7, three sources get 8, 9 and
    // 10.
    for (std::size_t i = 0; i < sources.size(); ++i)
        ids.push_back(++maxId);

    std::vector<std::uint8_t> record(d, 0);
    storeLE32(record.data(), format);
    storeLE64(record.data() + 8, FileContainer::kTableMarker);
    storeLE32(record.data() + 16, static_cast<std::uint32_t>(sources.size()));
    storeLE32(record.data() + 20, withIdMap ? FileContainer::kFlagIdMap : 0);
    storeLE64(record.data() + 24, dataSize);
    putTag(record.data() + 32, FileContainer::kTocTag);
    if (m_storage.write(record.data(), d) != d)
        return fail();

    std::vector<FileContainerParser::tIdMapEntry> idMap;
    if (withIdMap) {
        // The map sits between the header and the item records, as pairs of index and id. The
        // stride of 8 used below has to agree with kIdMapPairSize, which tablesEnd also relies on.
        std::vector<std::uint8_t> pairs(sources.size() * FileContainer::kIdMapPairSize);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            storeLE32(pairs.data() + 8 * i, static_cast<std::uint32_t>(i));
            storeLE32(pairs.data() + 8 * i + 4, ids[i]);
            idMap.push_back({static_cast<std::uint32_t>(i), ids[i]});
        }
        if (!pairs.empty() && m_storage.write64(pairs.data(), pairs.size()) != pairs.size())
            return fail();
    }

    // Offsets count from the start of this table's data area, not of the container. Lengths 100,
    // 50 and 30 give offsets 0, 100 and 150, and a dataSize of 180.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // The buffer is reused, so clearing it removes the remains of the previous record or a
        // longer name, and supplies the zero after this name.
        std::fill(record.begin(), record.end(), 0);
        storeLE64(record.data(), offset);
        storeLE32(record.data() + 8, ids[i]);
        storeLE32(record.data() + 12, sources[i].revision);
        storeLE64(record.data() + 16, sources[i].userValue1);
        storeLE64(record.data() + 24, sources[i].userValue2);
        for (std::size_t u = 0; u < names[i].size(); ++u) {
            // Low byte first on any host, so U+00E9 is stored as E9 00.
            record[kNameOffset + 2 * u] = static_cast<std::uint8_t>(names[i][u]);
            record[kNameOffset + 2 * u + 1] = static_cast<std::uint8_t>(names[i][u] >> 8);
        }
        if (m_storage.write(record.data(), d) != d)
            return fail();
        offset += static_cast<std::uint64_t>(sources[i].range.length);
    }

    // The end record holds the total size where an item record holds its offset, which equals the
    // running offset after the last item.
    std::fill(record.begin(), record.end(), 0);
    storeLE64(record.data(), dataSize);
    storeLE64(record.data() + 8, FileContainer::kEndMarker);
    putTag(record.data() + 32, FileContainer::kTocTag);
    if (m_storage.write(record.data(), d) != d)
        return fail();

    // Data must follow in record order with no gaps, since the offsets already written assume
    // exactly that.
    std::vector<std::uint8_t> chunk;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source = sources[i];
        const auto length = static_cast<std::uint64_t>(source.range.length);
        if (source.sourcePath.empty()) {
            if (length && m_storage.write64(source.data, length) != length)
                return fail();
            continue;
        }
        const std::string what = ", content name = " + source.name + ", id = " + std::to_string(ids[i]);
        FileStorage file;
        // A source that changed since its length was taken would shift every later item.
        if (!file.open(boost::filesystem::path(source.sourcePath), IStorage::eAccessRead) ||
            static_cast<std::uint64_t>(file.getFileSize()) != length) {
            diagnostic("Error: appendContentList failed (stream read file data error)" + what);
            return fail();
        }
        chunk.resize(kCopyChunk);
        // Copies full chunks and then the rest: 150000 bytes go as 65536, 65536 and 18928. A short
        // read or write ends the whole append.
        for (std::uint64_t copied = 0; copied < length;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, length - copied));
            if (file.read(chunk.data(), n) != n) {
                diagnostic("Error: appendContentList failed (stream read file data error)" + what);
                return fail();
            }
            if (m_storage.write(chunk.data(), n) != n) {
                diagnostic("Error: appendContentList failed (stream write file data error)" + what);
                return fail();
            }
            copied += n;
        }
    }

    FileContainerParser::tTocTableInfo table;
    table.position = p;
    table.entryCount = static_cast<std::uint32_t>(sources.size());
    table.dataSize = dataSize;
    if (withIdMap)
        table.idMap = std::move(idMap);
    table.recordFormat = format;
    // Flushing before addTable lets a late write error still take the fail path, without leaving a
    // table in the list whose bytes were cut off.
    m_storage.flush();
    if (!goodOrEnd(m_storage.getState()))
        return fail();
    m_storage.addTable(std::move(table));
    return ids;
}

bool FileContainerWriter::updateMetadata(std::uint32_t userValue, CharSequence<char> productVersion)
{
    return m_storage.updateMetadata(userValue, productVersion);
}

bool FileContainerWriter::setProductVersion(CharSequence<char> productVersion)
{
    return m_storage.updateMetadata(0xFFFFFFFFu, productVersion);
}

// Computes where the last known table and its data stop, or -1 without tables. The 2 stands for
// the header and end records: position 1000, 3 items, 160-byte records, no map and 180 data bytes
// give 1000 + 5 * 160 + 180 = 1980.
std::int64_t FileContainerWriter::tablesEnd() const
{
    const std::vector<FileContainerParser::tTocTableInfo>& tables = m_storage.getTables();
    if (tables.empty())
        return -1;
    const FileContainerParser::tTocTableInfo& last = tables.back();
    const auto d = static_cast<std::int64_t>(FileContainer::recordSize(last.recordFormat));
    // Tests whether a map is present, not whether it has pairs. The count is widened before
    // multiplying so that large tables don't overflow 32 bits.
    const std::int64_t mapBytes =
        last.idMap ? static_cast<std::int64_t>(last.entryCount) * FileContainer::kIdMapPairSize : 0;
    return last.position + (static_cast<std::int64_t>(last.entryCount) + 2) * d + mapBytes +
           static_cast<std::int64_t>(last.dataSize);
}

// Sums the sizes of the cached meta headers, so the list must be up to date; setReservedData
// queries it just before. Trailing bytes are counted except for part-info headers, which add only
// the header itself.
std::int64_t FileContainerWriter::metaHeadersEnd() const
{
    std::int64_t end = 0;
    for (const auto& header : m_storage.getMetaHeaders())
        end += static_cast<std::int64_t>(FileContainer::kMetaHeaderSize) +
               (header.isPartInfoHeader() ? 0 : static_cast<std::int64_t>(header.trailingLength()));
    return end;
}

// Writes a reserved-data header followed by data, at the start of the open content or, with
// ownData or no open content, at the start of the container. Existing reserved data can only be
// replaced by data of the same length, because nothing behind it is moved.
bool FileContainerWriter::setReservedData(const std::vector<std::uint8_t>& data, bool ownData)
{
    // The length is stored in 32-bit header fields, so anything larger is refused.
    if (!m_storage.isOpen() || data.size() > UINT32_MAX)
        return false;
    const FileContainerParser::tContentParseInfo* content = m_storage.getOpenContentInfo();
    const std::int64_t base = (ownData || !content) ? 0 : content->range.position;
    m_storage.seek64(base, IStorage::eSeekBegin);
    if (!goodOrEnd(m_storage.getState()))
        return false;

    FileContainer::tMetaHeader existing;
    const std::size_t got = m_storage.read(existing.bytes.data(), existing.bytes.size());
    // A short read, as in an empty container, counts as no existing header.
    const bool inPlace = got == existing.bytes.size() && existing.isReservedDataHeader();
    if (inPlace && existing.trailingLength() != data.size())
        return false;
    if (!inPlace) {
        // New reserved data goes in front of everything else: allowed only where nothing but
        // meta headers would be overwritten (the part-info header is written again after it).
        const auto needed = static_cast<std::int64_t>(FileContainer::kMetaHeaderSize + data.size());
        if (base == 0) {
            m_storage.queryMetaHeaders();
            if (m_storage.getCurrentStorageSize() > metaHeadersEnd())
                return false;
        } else if (needed > content->range.length) {
            return false;
        }
    }
    // The probe read above moved the position, so it is set back before writing.
    m_storage.seek64(base, IStorage::eSeekBegin);

    FileContainer::tMetaHeader header;
    putTag(header.bytes.data(), FileContainer::kMetaHeaderTag);
    storeLE32(header.bytes.data() + kMetaKindOffset, FileContainer::kReservedDataHeader);
    storeLE32(header.bytes.data() + kMetaLengthOffset, static_cast<std::uint32_t>(data.size()));
    storeLE32(header.bytes.data() + kMetaTrailingOffset, static_cast<std::uint32_t>(data.size()));
    if (m_storage.write(header.bytes.data(), header.bytes.size()) != header.bytes.size())
        return false;
    m_storage.flush();
    if (!data.empty() && m_storage.write64(data.data(), data.size()) != data.size())
        return false;
    m_storage.updateMetadata(0xFFFFFFFFu, {});
    if (m_storage.getMetaHeaderFlags() & FileContainerStorage::kSeenPartInfo)
        m_storage.seek64(static_cast<std::int64_t>(FileContainer::kMetaHeaderSize), IStorage::eSeekCurrent);
    m_storage.flush();
    return true;
}

} // namespace OV::GP
