#include "gp/FileContainerStorage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include <boost/filesystem/operations.hpp>

#include "gp/ByteOrder.h"

namespace OV::GP {

using ByteOrder::loadLE32;
using ByteOrder::loadLE64;

namespace {

// Whether `count` bytes (fewer than a record) agree with a table header of the format: the format
// word, the zero field, the marker and the tag, as far as they reach.
bool beginsTableHeader(const std::uint8_t* bytes, std::size_t count, std::uint32_t format)
{
    std::uint8_t expected[48] = {};
    ByteOrder::storeLE32(expected, format);
    ByteOrder::storeLE64(expected + 8, FileContainer::kTableMarker);
    std::memcpy(expected + 32, FileContainer::kTocTag.data(), FileContainer::kTocTag.size());
    for (std::size_t i = 0; i < count && i < sizeof expected; ++i) {
        const bool variable = i >= 16 && i < 32; // entry count, flags, data size
        if (!variable && bytes[i] != expected[i])
            return false;
    }
    return true;
}

constexpr std::int64_t kMaxPos = std::numeric_limits<std::int64_t>::max();

// Developer diagnostics; never shown to the user.
void diagnostic(const std::string& text)
{
#ifndef NDEBUG
    std::fprintf(stderr, "%s\n", text.c_str());
#else
    (void)text;
#endif
}

std::string tocError(const char* what, const FileContentRange& range)
{
    return std::string("Error: getAvailableTocsFromRange failed (") + what +
           "), range offset = " + std::to_string(range.position) + ", length = " + std::to_string(range.length);
}

std::string subpathError(const std::string& subpath, const char* reason)
{
    return "Error: openContentFromSubpath failed (" + subpath + " - " + reason + ").";
}

bool goodOrEnd(std::int32_t state)
{
    return state == IStorage::eStateGood || state == IStorage::eStateEnd;
}

// Item names come from the file: they may only name a place below the target folder.
bool isSafeItemName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool fileExists(const boost::filesystem::path& path)
{
    boost::system::error_code ec;
    return boost::filesystem::is_regular_file(path, ec);
}

} // namespace

FileContainerStorage::FileContainerStorage()
    : FileContainerParser(*this, nullptr, FileContainer::INVALID_ENTRY, {}, 0, 0, 0, 0, 0, 0, 0)
{
}

FileContainerStorage::~FileContainerStorage()
{
    close();
}

void FileContainerStorage::close()
{
    setChild(nullptr);
    m_tables.clear();
    m_metaHeaders.clear();
    m_contentInfo = tContentParseInfo{};
    m_contentInfo.name = FileContainer::INVALID_ENTRY;
    m_rootFolder.clear();
    m_stem.clear();
    m_extension.clear();
    m_currentSubpath.clear();
    // What was read from one file must not survive into the next open.
    m_productVersion.clear();
    m_partInfoUserValue = 0;
    m_maxId = 0;
    m_metaHeaderFlags = 0;
    MultiPartStorage<FileStorage>::close();
}

bool FileContainerStorage::open(const FileName& name, eAccessMode mode, bool unused, long long maxPartSize)
{
    return open(boost::filesystem::path(name.getSystemPath(true, true)), name.getSubpath(), mode, unused,
                maxPartSize);
}

bool FileContainerStorage::open(const boost::filesystem::path& path, CharSequence<char> subpath, eAccessMode mode,
                                bool, long long maxPartSize)
{
    if (openImpl(path, subpath.str(), mode, maxPartSize))
        return true;
    close();
    return false;
}

bool FileContainerStorage::openImpl(const boost::filesystem::path& path, const std::string& subpath,
                                    eAccessMode mode, long long maxPartSize)
{
    close();
    if (mode < eAccessRead || mode > eAccessReadWrite)
        return false;
    if (mode == eAccessWrite) {
        boost::system::error_code ec;
        boost::filesystem::remove(path, ec);
        mode = eAccessReadWrite;
    }
    const bool writeOpen = (mode & eAccessWrite) != 0;
    if (writeOpen) {
        // With no room in a part every write would start yet another part file.
        if (maxPartSize < 1)
            return false;
        m_maxPartSize = maxPartSize;
    }

    const bool isContainer = FileContainer::isContainerFile(path, &m_metaHeaders);
    const std::string pathText = path.string();
    if (!isContainer && !writeOpen && !fileExists(path)) {
        diagnostic("Error: open failed (new file: " + pathText + ", subpath: " + subpath + ").");
        return false;
    }
    const char* which = isContainer ? "existing file" : "new file";

    const std::string fileName = path.filename().string();
    const std::size_t dot = fileName.rfind('.');
    if (fileName.empty() || fileName == "." || fileName == "..")
        return false;
    m_rootFolder = path.parent_path().string();
    if (dot == std::string::npos || dot == 0) {
        m_stem = fileName;
    } else {
        m_stem = fileName.substr(0, dot);
        m_extension = fileName.substr(dot + 1);
    }
    m_accessMode = static_cast<eAccessMode>(mode | eAccessRead);
    m_state = eStateGood;
    m_currentSubpath = subpath;

    std::size_t partCount = 1;
    for (const auto& header : m_metaHeaders) {
        if (header.isPartInfoHeader()) {
            m_metaHeaderFlags |= kSeenPartInfo;
            m_partInfoUserValue = header.userValue();
            partCount = boundedPartCount(header.lengthOrCount());
            break;
        }
    }
    m_parts.resize(partCount);

    if (isContainer && !queryDataIntegrity()) {
        diagnostic("Error: open failed - integrity check (existing file: " + pathText + ").");
        return false;
    }
    if (!openPartStorageAt(0)) {
        diagnostic(std::string("Error: open failed - open part (") + which + ": " + pathText + ").");
        return false;
    }
    if (!subpath.empty() && !openContentFromSubpath(subpath, FileContainer::kAnyRevision)) {
        diagnostic(std::string("Error: open failed - open subpath (") + which + ": " + pathText +
                   ", subpath: " + subpath + ").");
        return false;
    }
    return true;
}

std::size_t FileContainerStorage::boundedPartCount(std::uint64_t storedCount) const
{
    // The stored count is untrusted: stop at the first part file that does not exist, so a
    // corrupt count can never make the part list huge.
    if (storedCount <= 1)
        return 1;
    std::size_t count = 1;
    while (count < storedCount && fileExists(getPartFilePath(static_cast<int>(count))) &&
           count < static_cast<std::size_t>(std::numeric_limits<int>::max()))
        ++count;
    return count;
}

void FileContainerStorage::flush()
{
    FileStorage* p = currentPart();
    if (!p)
        return;
    p->flush();
    m_flags |= kWrittenFlag;
}

std::uint64_t FileContainerStorage::read64(void* destination, std::uint64_t count)
{
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint64_t total = 0;
    while (total < count) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count - total, 0xFFFFFFFFull));
        const std::size_t got = read(out + total, chunk);
        total += got;
        if (got < chunk)
            break;
    }
    return total;
}

std::uint64_t FileContainerStorage::write64(const void* source, std::uint64_t count)
{
    if (count == 0)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(source);
    std::uint64_t total = 0;
    while (count - total > 0xFFFFFFFFull) {
        if (write(in + total, 0xFFFFFFFFu) != 0xFFFFFFFFu)
            return 0;
        total += 0xFFFFFFFFull;
    }
    return total + write(in + total, static_cast<std::size_t>(count - total));
}

std::string FileContainerStorage::getPartName(int index) const
{
    if (!isOpen())
        return {};
    if (index < 1)
        return m_extension.empty() ? m_stem : m_stem + "." + m_extension;
    return m_stem + ".part" + std::to_string(index);
}

boost::filesystem::path FileContainerStorage::getPartFilePath(int index) const
{
    return boost::filesystem::path(m_rootFolder) / getPartName(index);
}

long long FileContainerStorage::getPartSize(int index)
{
    if (!isOpen() || index < 0)
        return 0;
    if (FileStorage* p = part(index)) {
        // An open part knows its size; a writable one first hands its buffered bytes over.
        if (p->getAccessMode() & eAccessWrite)
            p->flush();
        return p->getFileSize();
    }
    boost::system::error_code ec;
    const auto size = boost::filesystem::file_size(getPartFilePath(index), ec);
    return ec ? 0 : static_cast<long long>(size);
}

bool FileContainerStorage::openPart(int index)
{
    if (!isOpen() || index < 0)
        return false;
    if (part(index))
        return true;
    if (!hasSlot(index) && !writable())
        return false;
    const boost::filesystem::path path = getPartFilePath(index);
    if (writable() && !fileExists(path)) {
        FileStorage create;
        if (!create.open(path, eAccessWrite, m_partLockingMode))
            return false;
        create.close();
    }
    auto storage = std::make_unique<FileStorage>();
    if (!storage->open(path, m_accessMode, m_partLockingMode))
        return false;
    if (!writable() && storage->getFileSize() == 0)
        return false;
    if (!hasSlot(index))
        m_parts.resize(static_cast<std::size_t>(index) + 1);
    m_parts[static_cast<std::size_t>(index)] = std::move(storage);
    m_currentPartIndex = index;
    m_currentPartBase = getPartOffset(index);
    if (writable())
        return updateMetadata(FileContainer::kAnyRevision, {});
    return true;
}

bool FileContainerStorage::getPartIndexForPosition(long long position, long long& index, long long& partStart)
{
    index = 0;
    if (!isOpen())
        return false;
    const auto sizeOf = [this](int i) -> long long {
        if (writable())
            return m_maxPartSize;
        if (!fileExists(getPartFilePath(i)))
            return 0;
        return getPartSize(i);
    };
    const long long first = sizeOf(0);
    if (first == 0)
        return false;
    if (position < first) {
        partStart = 0;
        return true;
    }
    if (position == first && (writable() || getPartCount() >= 2)) {
        index = 1;
        partStart = position;
        return true;
    }
    long long total = first;
    for (int j = 1; j < getPartCount(); ++j) {
        index = j;
        const long long size = sizeOf(j);
        if (size == 0)
            return false;
        if (total + size > position) {
            partStart = total;
            return true;
        }
        if (total + size == position && (writable() || fileExists(getPartFilePath(j + 1)))) {
            index = j + 1;
            partStart = position;
            return true;
        }
        total += size;
    }
    return false;
}

void FileContainerStorage::restorePosition(std::int64_t position)
{
    const std::int32_t before = m_state;
    seek64(position < 0 ? 0 : position, eSeekBegin);
    if (before == eStateClosed || before == eStateError)
        m_state = eStateError;
}

bool FileContainerStorage::readFully(void* destination, std::size_t count)
{
    return read(destination, count) == count;
}

bool FileContainerStorage::getAvailableContentTocs()
{
    FileContentRange all;
    all.position = 0;
    all.length = kMaxPos;
    return getAvailableTocsFromRange(m_tables, all);
}

bool FileContainerStorage::getAvailableTocsFromRange(std::vector<tTocTableInfo>& tables, const FileContentRange& range)
{
    const std::int64_t saved = hasSlot(m_currentPartIndex) ? getPos64() : 0;
    const std::int64_t rangeStart = std::max<std::int64_t>(0, range.position);
    const std::int64_t rangeEnd =
        range.length > kMaxPos - rangeStart ? kMaxPos : rangeStart + std::max<std::int64_t>(0, range.length);
    const long long total = getCurrentStorageSize();

    const auto walk = [&]() -> bool {
        const auto fail = [&](const char* what) {
            diagnostic(tocError(what, range));
            m_state = eStateError;
            return false;
        };
        seek64(rangeStart, eSeekBegin);
        if (!goodOrEnd(m_state))
            return fail("stream error");

        FileContainer::tMetaHeader meta;
        std::int64_t blockPos = rangeStart;
        std::size_t got = read(meta.bytes.data(), FileContainer::kMetaHeaderSize);
        if (got == 0) {
            diagnostic(tocError("stream read error", range));
            return false;
        }
        bool sawMeta = false;
        while (got == FileContainer::kMetaHeaderSize && meta.hasTag()) {
            sawMeta = true;
            const std::int64_t pos = blockPos + static_cast<std::int64_t>(FileContainer::kMetaHeaderSize);
            if (meta.trailingLength() > static_cast<std::uint64_t>(std::max<long long>(0, total - pos)))
                return fail("stream seek error");
            blockPos = pos + meta.trailingLength();
            seek64(blockPos, eSeekBegin);
            if (!goodOrEnd(m_state))
                return fail("stream seek error");
            if (blockPos >= rangeEnd) {
                m_state = eStateError;
                return false;
            }
            got = read(meta.bytes.data(), FileContainer::kMetaHeaderSize);
        }
        if (sawMeta && got == 0)
            return true;
        if (!sawMeta || got == FileContainer::kMetaHeaderSize)
            seek64(blockPos, eSeekBegin);
        else
            blockPos += static_cast<std::int64_t>(got);

        std::uint8_t record[FileContainer::kLargeRecordSize] = {};
        if (read(record, FileContainer::kSmallRecordSize) != FileContainer::kSmallRecordSize)
            return true;
        std::uint32_t format = loadLE32(record);
        if (format == FileContainer::kRecordFormat640 &&
            read(record + FileContainer::kSmallRecordSize,
                 FileContainer::kLargeRecordSize - FileContainer::kSmallRecordSize) !=
                FileContainer::kLargeRecordSize - FileContainer::kSmallRecordSize)
            return true;
        if (format > FileContainer::kRecordFormat640 || !FileContainer::isTableHeader(record))
            return fail("stream read marker error");

        std::int64_t tablePos = blockPos;
        // Tables are only ever appended: a later table that does not fit in the container is an
        // append that was cut short, and the container ends before it, as it did before the append.
        bool firstTable = true;
        while (true) {
            const std::size_t d = FileContainer::recordSize(format);
            const std::uint32_t count = loadLE32(record + 16);
            const bool hasMap = (loadLE32(record + 20) & FileContainer::kFlagIdMap) != 0;
            const std::uint64_t dataSize = loadLE64(record + 24);
            m_recordFormat = format;

            // Counts and sizes are untrusted: everything they describe must lie in the container.
            const std::uint64_t room = static_cast<std::uint64_t>(std::max<long long>(0, total - tablePos));
            const std::uint64_t mapBytes = hasMap ? std::uint64_t{count} * FileContainer::kIdMapPairSize : 0;
            const std::uint64_t recordBytes = (std::uint64_t{count} + 2) * d;
            tTocTableInfo info;
            info.position = tablePos;
            info.entryCount = count;
            info.dataSize = dataSize;
            info.recordFormat = format;
            if (hasMap) {
                if (d + mapBytes > room && !firstTable)
                    return true;
                if (d + mapBytes > room)
                    return fail("stream read mapping error");
                std::vector<std::uint8_t> raw(static_cast<std::size_t>(mapBytes));
                if (!raw.empty() && !readFully(raw.data(), raw.size()))
                    return fail("stream read mapping error");
                std::vector<tIdMapEntry> map(count);
                for (std::uint32_t i = 0; i < count; ++i)
                    map[i] = {loadLE32(raw.data() + 8 * i), loadLE32(raw.data() + 8 * i + 4)};
                info.idMap = std::move(map);
            }
            tables.push_back(std::move(info));

            if (dataSize > room || recordBytes + mapBytes > room - dataSize) {
                if (firstTable)
                    return fail("stream seek data error");
                tables.pop_back();
                return true;
            }
            const std::int64_t next = tablePos + static_cast<std::int64_t>(recordBytes + mapBytes + dataSize);
            seek64(next, eSeekBegin);
            if (!goodOrEnd(m_state))
                return fail("stream seek data error");
            firstTable = false;
            // Less than a table header left: a cut append when the bytes begin a table header.
            if (total - next > 0 && total - next < static_cast<long long>(d)) {
                const auto left = static_cast<std::size_t>(total - next);
                if (read(record, left) != left || !beginsTableHeader(record, left, format))
                    return fail("stream read data error");
                return true;
            }

            const std::size_t arrived = read(record, d);
            if (arrived == 0 && m_state != eStateError)
                return true;
            if (arrived != d || !goodOrEnd(m_state))
                return fail("stream read data error");
            if (next >= rangeEnd)
                return fail("stream read outside range error");
            if (loadLE32(record) != format || !FileContainer::isTableHeader(record))
                return fail("stream read marker error");
            tablePos = next;
        }
    };

    const bool ok = walk();
    restorePosition(saved);
    return ok;
}

bool FileContainerStorage::ensureTables()
{
    if (m_tables.empty() && !getAvailableContentTocs()) {
        m_tables.clear();
        return false;
    }
    return !m_tables.empty();
}

bool FileContainerStorage::readNextOffset(const tTocTableInfo& table, std::uint64_t& nextOffset)
{
    std::uint8_t record[FileContainer::kLargeRecordSize];
    const std::size_t d = FileContainer::recordSize(table.recordFormat);
    if (!readFully(record, d)) {
        m_state = eStateError;
        return false;
    }
    nextOffset = loadLE64(record);
    if (nextOffset == 0)
        nextOffset = table.dataSize;
    return true;
}

bool FileContainerStorage::fillInfo(const tTocTableInfo& table, const FileContainer::tEntryHeader& entry,
                                    std::uint64_t nextOffset, tContentParseInfo& info)
{
    // The walk checked that the data area lies inside the container; offsets must stay inside it.
    if (entry.dataOffset > table.dataSize || nextOffset > table.dataSize || nextOffset < entry.dataOffset) {
        m_state = eStateError;
        return false;
    }
    const std::uint64_t d = FileContainer::recordSize(table.recordFormat);
    const std::uint64_t mapBytes = table.idMap ? std::uint64_t{table.entryCount} * FileContainer::kIdMapPairSize : 0;
    const std::int64_t position = table.position +
                                  static_cast<std::int64_t>(d + mapBytes + (std::uint64_t{table.entryCount} + 1) * d +
                                                            entry.dataOffset);
    long long partIndex = 0;
    long long partStart = 0;
    if (!getPartIndexForPosition(position, partIndex, partStart)) {
        m_state = eStateError;
        return false;
    }
    info.tablePosition = table.position;
    info.range = FileContentRange{};
    info.range.position = position;
    info.range.length = static_cast<std::int64_t>(nextOffset - entry.dataOffset);
    info.range.partIndex = static_cast<std::uint32_t>(partIndex);
    info.id = entry.id;
    info.revision = entry.revision;
    info.userValue1 = entry.userValue1;
    info.userValue2 = entry.userValue2;
    info.name = entry.nameUTF8();
    return true;
}

bool FileContainerStorage::getContentInfoOfItem(CharSequence<char> name, std::uint32_t revision,
                                                tContentParseInfo& info)
{
    if (hasOpenContent() || !isOpen() || !ensureTables())
        return false;
    const bool anyRevision = revision == FileContainer::kAnyRevision;
    const std::string_view wanted = name.view();
    std::uint8_t record[FileContainer::kLargeRecordSize];
    bool found = false;
    tContentParseInfo best;

    for (const auto& table : m_tables) {
        const std::size_t d = FileContainer::recordSize(table.recordFormat);
        const std::int64_t mapBytes =
            table.idMap ? static_cast<std::int64_t>(table.entryCount) * FileContainer::kIdMapPairSize : 0;
        const std::int64_t firstEntry = table.position + static_cast<std::int64_t>(d) + mapBytes;
        seek64(table.position, eSeekBegin);
        if (!readFully(record, d)) {
            m_state = eStateError;
            return false;
        }
        seek64(firstEntry, eSeekBegin);
        for (std::uint32_t i = 0; i < table.entryCount; ++i) {
            if (!readFully(record, d)) {
                m_state = eStateError;
                return false;
            }
            const auto entry = FileContainer::tEntryHeader::decode(record, d);
            if (!anyRevision && entry.revision != revision)
                continue;
            if (entry.nameUTF8() != wanted)
                continue;
            std::uint64_t nextOffset = 0;
            if (!readNextOffset(table, nextOffset))
                return false;
            if (!found || entry.revision > best.revision) {
                if (!fillInfo(table, entry, nextOffset, best))
                    return false;
                found = true;
            }
            if (!anyRevision && entry.revision == revision) {
                info = best;
                return true;
            }
            // Back to the entry after the match.
            seek64(firstEntry + static_cast<std::int64_t>((std::uint64_t{i} + 1) * d), eSeekBegin);
        }
    }
    if (!found)
        return false;
    info = best;
    return true;
}

bool FileContainerStorage::getContentInfoOfItem(std::uint32_t id, std::uint32_t revision, tContentParseInfo& info)
{
    if (hasOpenContent() || !isOpen() || !ensureTables())
        return false;
    const bool anyRevision = revision == FileContainer::kAnyRevision;
    std::uint8_t record[FileContainer::kLargeRecordSize];
    bool found = false;
    tContentParseInfo best;

    // Returns false on a read error; sets done when the asked revision was met.
    const auto consider = [&](const tTocTableInfo& table, const FileContainer::tEntryHeader& entry, bool& done) {
        std::uint64_t nextOffset = 0;
        if (!readNextOffset(table, nextOffset))
            return false;
        if (!found || entry.revision > best.revision) {
            if (!fillInfo(table, entry, nextOffset, best))
                return false;
            found = true;
        }
        done = !anyRevision && entry.revision == revision;
        return true;
    };

    for (const auto& table : m_tables) {
        const std::size_t d = FileContainer::recordSize(table.recordFormat);
        const std::int64_t mapBytes =
            table.idMap ? static_cast<std::int64_t>(table.entryCount) * FileContainer::kIdMapPairSize : 0;
        const std::int64_t firstEntry = table.position + static_cast<std::int64_t>(d) + mapBytes;
        bool done = false;
        if (table.idMap) {
            const auto& map = *table.idMap;
            const auto it = std::lower_bound(map.begin(), map.end(), id,
                                             [](const tIdMapEntry& e, std::uint32_t v) { return e.id < v; });
            if (it == map.end() || it->id != id || it->index >= table.entryCount)
                continue;
            seek64(firstEntry + static_cast<std::int64_t>(std::uint64_t{it->index} * d), eSeekBegin);
            if (!readFully(record, d)) {
                m_state = eStateError;
                return false;
            }
            const auto entry = FileContainer::tEntryHeader::decode(record, d);
            // A map that points at another entry is no answer for this id.
            if (entry.id != id || (!anyRevision && entry.revision != revision))
                continue;
            if (!consider(table, entry, done))
                return false;
        } else {
            seek64(firstEntry, eSeekBegin);
            for (std::uint32_t i = 0; i < table.entryCount && !done; ++i) {
                if (!readFully(record, d)) {
                    m_state = eStateError;
                    return false;
                }
                const auto entry = FileContainer::tEntryHeader::decode(record, d);
                if (entry.id != id || (!anyRevision && entry.revision != revision))
                    continue;
                if (!consider(table, entry, done))
                    return false;
                seek64(firstEntry + static_cast<std::int64_t>((std::uint64_t{i} + 1) * d), eSeekBegin);
            }
        }
        if (done) {
            info = best;
            return true;
        }
    }
    if (!found)
        return false;
    info = best;
    return true;
}

bool FileContainerStorage::getContentRangeOfItem(CharSequence<char> name, std::uint32_t revision,
                                                 FileContentRange& range)
{
    if (hasOpenContent() || !getContentInfoOfItem(name, revision, m_contentInfo))
        return false;
    return getContentRangeOfContentInfo(m_contentInfo, range);
}

bool FileContainerStorage::getContentRangeOfItem(std::uint32_t id, std::uint32_t revision, FileContentRange& range)
{
    if (hasOpenContent() || !getContentInfoOfItem(id, revision, m_contentInfo))
        return false;
    return getContentRangeOfContentInfo(m_contentInfo, range);
}

bool FileContainerStorage::getContentRangeOfContentInfo(const tContentParseInfo& info, FileContentRange& range)
{
    range = FileContentRange{};
    range.position = info.range.position;
    range.length = info.range.length;
    range.partIndex = info.range.partIndex;
    const int partIndex = static_cast<int>(info.range.partIndex);
    range.offsetInPart = info.range.position - getPartOffset(partIndex);
    const long long inPart = std::max<long long>(0, getPartSize(partIndex) - range.offsetInPart);
    if (inPart >= range.length) {
        range.lengthInPart = range.length;
    } else {
        // The item continues at the start of the next part.
        range.lengthInPart = inPart;
        range.secondPartIndex = info.range.partIndex + 1;
        range.offsetInSecondPart = 0;
    }
    return range.length != 0;
}

void FileContainerStorage::closeContent()
{
    setChild(nullptr);
    m_currentSubpath.clear();
}

const FileContainerParser::tContentParseInfo* FileContainerStorage::getOpenContentInfo() const
{
    return hasOpenContent() ? &innermost().getContentInfo() : nullptr;
}

bool FileContainerStorage::openContentFromSubpath(CharSequence<char> subpath, std::uint32_t revision)
{
    const std::string requested = subpath.str();
    std::string text = requested;
    closeContent();
    const auto fail = [&](const char* reason) {
        diagnostic(subpathError(requested, reason));
        closeContent();
        return false;
    };

    FileContainerParser* current = this;
    const auto descend = [&](const std::string& segment, const FileContentRange& range) {
        const tContentParseInfo& info = current->getContentInfo();
        auto child = std::make_unique<FileContainerParser>(
            *this, current, info.name, segment, static_cast<std::uint64_t>(info.tablePosition),
            static_cast<std::uint64_t>(range.position), static_cast<std::uint64_t>(range.length), info.userValue1,
            info.userValue2, info.id, info.revision);
        FileContainerParser* raw = child.get();
        current->setChild(std::move(child));
        current = raw;
    };

    while (!text.empty() && text.front() == '<') {
        FileContentRange range;
        if (text.size() >= 2 && text[1] == '<') {
            const std::size_t close = text.find('>', 2);
            if (close == std::string::npos)
                return fail("malformed/no id sep");
            std::uint64_t id = 0;
            std::size_t digits = 0;
            while (2 + digits < text.size() && text[2 + digits] >= '0' && text[2 + digits] <= '9' &&
                   id <= 0xFFFFFFFFull) {
                id = id * 10 + static_cast<std::uint64_t>(text[2 + digits] - '0');
                ++digits;
            }
            if (digits == 0 || id > 0xFFFFFFFFull)
                return fail("malformed/no id");
            if (!current->getContentRangeOfItem(static_cast<std::uint32_t>(id), revision, range))
                return fail("error/id not found");
            descend({}, range);
            text.erase(0, close + 1);
        } else {
            const std::size_t next = text.find('<', 1);
            const std::string name = text.substr(1, next == std::string::npos ? std::string::npos : next - 1);
            if (!current->getContentRangeOfItem(CharSequence<char>(name), revision, range))
                return fail("error/name not found");
            if (next == std::string::npos) {
                descend(text, range);
                text.clear();
            } else {
                descend(text.substr(0, next), range);
                text.erase(0, next);
            }
        }
    }
    if (!hasOpenContent())
        return fail("error/no valid subpath");
    if (!innermost().getContentFullSubpath(m_currentSubpath)) {
        closeContent();
        return false;
    }
    return true;
}

bool FileContainerStorage::openContent(CharSequence<char> name, std::uint32_t revision)
{
    closeContent();
    FileContentRange range;
    if (!getContentRangeOfItem(name, revision, range)) {
        diagnostic("Error: openContent failed (" + name.str() + ").");
        return false;
    }
    const tContentParseInfo& info = m_contentInfo;
    setChild(std::make_unique<FileContainerParser>(
        *this, this, info.name, "<" + name.str(), static_cast<std::uint64_t>(info.tablePosition),
        static_cast<std::uint64_t>(range.position), static_cast<std::uint64_t>(range.length), info.userValue1,
        info.userValue2, info.id, info.revision));
    if (!getChild()->getContentFullSubpath(m_currentSubpath)) {
        closeContent();
        return false;
    }
    return true;
}

void FileContainerStorage::queryMetaHeaders()
{
    m_metaHeaders.clear();
    m_metaHeaderFlags &= ~(kSeenReservedData | kSeenPartInfo);
    const std::int64_t saved = hasSlot(m_currentPartIndex) ? std::max<std::int64_t>(0, getPos64()) : 0;
    if (m_parts.empty())
        m_parts.resize(1);
    seek64(0, eSeekBegin);
    const long long total = getCurrentStorageSize();

    std::int64_t pos = 0;
    FileContainer::tMetaHeader header;
    while (read(header.bytes.data(), FileContainer::kMetaHeaderSize) == FileContainer::kMetaHeaderSize &&
           header.hasTag()) {
        pos += static_cast<std::int64_t>(FileContainer::kMetaHeaderSize);
        if (header.kind() == FileContainer::kPartInfoHeader) {
            m_metaHeaders.push_back(header);
            m_metaHeaderFlags |= kSeenPartInfo;
            m_partInfoUserValue = header.userValue();
            const std::size_t count = boundedPartCount(header.lengthOrCount());
            if (count > m_parts.size())
                m_parts.resize(count);
            continue;
        }
        if (header.kind() == FileContainer::kReservedDataHeader) {
            m_metaHeaders.push_back(header);
            m_metaHeaderFlags |= kSeenReservedData;
            m_productVersion = header.productVersion();
        } else {
            m_metaHeaderFlags |= kSeenOtherMeta;
        }
        if (header.trailingLength() > static_cast<std::uint64_t>(std::max<long long>(0, total - pos)))
            break;
        pos += header.trailingLength();
        seek64(pos, eSeekBegin);
        if (!goodOrEnd(m_state))
            break;
    }
    restorePosition(saved);
}

std::string FileContainerStorage::getProductVersion()
{
    if (m_productVersion.empty() && isOpen())
        queryMetaHeaders();
    return m_productVersion;
}

bool FileContainerStorage::getReservedData(std::vector<std::uint8_t>& data, bool ownData)
{
    if (!isOpen() || (hasOpenContent() && !ownData))
        return false;
    seek64(0, eSeekBegin);
    FileContainer::tMetaHeader header;
    if (!readFully(header.bytes.data(), FileContainer::kMetaHeaderSize) || !header.isReservedDataHeader())
        return false;
    const std::uint32_t length = header.lengthOrCount();
    const long long total = getCurrentStorageSize();
    if (length == 0 || length > static_cast<std::uint64_t>(std::max<long long>(0, total - 256)))
        return false;
    std::vector<std::uint8_t> bytes(length);
    seek64(static_cast<std::int64_t>(FileContainer::kMetaHeaderSize), eSeekBegin);
    if (!readFully(bytes.data(), bytes.size()))
        return false;
    data = std::move(bytes);
    return true;
}

std::uint32_t FileContainerStorage::queryMaxId()
{
    if (!isOpen())
        return m_maxId;
    const std::int64_t saved = hasSlot(m_currentPartIndex) ? std::max<std::int64_t>(0, getPos64()) : 0;
    std::uint32_t maxId = 0;
    if (m_tables.empty())
        getAvailableContentTocs();
    std::uint8_t record[FileContainer::kLargeRecordSize];
    bool stop = false;
    for (const auto& table : m_tables) {
        if (stop)
            break;
        const std::size_t d = FileContainer::recordSize(table.recordFormat);
        const std::int64_t mapBytes =
            table.idMap ? static_cast<std::int64_t>(table.entryCount) * FileContainer::kIdMapPairSize : 0;
        seek64(table.position + static_cast<std::int64_t>(d) + mapBytes, eSeekBegin);
        for (std::uint32_t i = 0; i < table.entryCount; ++i) {
            if (!readFully(record, d)) {
                stop = true;
                break;
            }
            maxId = std::max(maxId, loadLE32(record + 8));
        }
    }
    m_maxId = maxId;
    seek64(saved, eSeekBegin);
    return m_maxId;
}

bool FileContainerStorage::queryDataIntegrity()
{
    if (!isOpen())
        return false;
    const std::int64_t saved = hasSlot(m_currentPartIndex) ? std::max<std::int64_t>(0, getPos64()) : 0;
    // Tables that cannot be walked are no intact container, even when none was recorded.
    if (m_tables.empty() && !getAvailableContentTocs()) {
        m_tables.clear();
        seek64(saved, eSeekBegin);
        return false;
    }
    bool intact = true;
    for (const auto& table : m_tables) {
        const auto d = static_cast<std::int64_t>(FileContainer::recordSize(table.recordFormat));
        const std::int64_t mapBytes =
            table.idMap ? static_cast<std::int64_t>(table.entryCount) * FileContainer::kIdMapPairSize : 0;
        const std::int64_t recordsEnd =
            table.position + mapBytes + (static_cast<std::int64_t>(table.entryCount) + 2) * d;
        seek64(table.position, eSeekBegin);
        intact = goodOrEnd(m_state);
        if (intact) {
            seek64(recordsEnd, eSeekBegin);
            intact = goodOrEnd(m_state);
        }
        if (intact) {
            intact = table.dataSize <= static_cast<std::uint64_t>(kMaxPos - recordsEnd);
            if (intact) {
                seek64(recordsEnd + static_cast<std::int64_t>(table.dataSize), eSeekBegin);
                intact = goodOrEnd(m_state);
            }
        }
        if (!intact)
            break;
    }
    seek64(saved, eSeekBegin);
    return intact;
}

bool FileContainerStorage::updateMetadata(std::uint32_t userValue, CharSequence<char> productVersion)
{
    queryMetaHeaders();
    if (!writable())
        return true;
    const std::int64_t saved = hasSlot(m_currentPartIndex) ? std::max<std::int64_t>(0, getPos64()) : 0;
    const auto failRestoring = [&] {
        seek64(saved, eSeekBegin);
        return false;
    };

    std::int64_t h = 0;
    std::size_t partInfoIndex = m_metaHeaders.size();
    for (std::size_t i = 0; i < m_metaHeaders.size(); ++i) {
        auto& header = m_metaHeaders[i];
        if (header.isPartInfoHeader()) {
            partInfoIndex = i;
        } else if (header.isReservedDataHeader()) {
            m_metaHeaderFlags |= kSeenReservedData;
            if (!productVersion.empty()) {
                header.setProductVersion(productVersion.view());
                seek64(0, eSeekBegin);
                if (write(header.bytes.data(), header.bytes.size()) != header.bytes.size())
                    return failRestoring();
                m_productVersion = header.productVersion();
            }
            h += static_cast<std::int64_t>(FileContainer::kMetaHeaderSize + header.trailingLength());
        }
    }
    // A container that was written without a part-info header has its first table where the
    // header would go: writing one there would destroy that table.
    if (partInfoIndex == m_metaHeaders.size() && h < getCurrentStorageSize()) {
        seek64(saved, eSeekBegin);
        return true;
    }
    seek64(h, eSeekBegin);
    if (!goodOrEnd(m_state))
        return failRestoring();
    const std::uint32_t value = userValue == 0xFFFFFFFFu ? m_partInfoUserValue : userValue;
    const auto header =
        FileContainer::tMetaHeader::makePartInfo(value, static_cast<std::uint32_t>(std::max(1, getPartCount())));
    if (write(header.bytes.data(), header.bytes.size()) != header.bytes.size())
        return failRestoring();
    if (partInfoIndex < m_metaHeaders.size()) {
        m_metaHeaders[partInfoIndex] = header;
    } else {
        m_metaHeaders.push_back(header);
        m_metaHeaderFlags |= kSeenPartInfo;
    }
    m_partInfoUserValue = value;
    flush();
    seek64(saved, eSeekBegin);
    return true;
}

bool FileContainerStorage::extractCurrentContent(const boost::filesystem::path& folder,
                                                 boost::filesystem::path* written, CharSequence<char> fileName)
{
    const tContentParseInfo* info = getOpenContentInfo();
    if (!isOpen() || !info)
        return false;
    const std::string name = fileName.empty() ? info->name : fileName.str();
    if (fileName.empty() && !isSafeItemName(name)) {
        diagnostic("Error: extractCurrentContent refused (item name leaves the folder: " + name + ").");
        return false;
    }
    const std::int64_t length = info->range.length;
    if (length < 0 || static_cast<std::uint64_t>(length) > 0xFFFFFFFFull)
        return false;
    seek64(info->range.position, eSeekBegin);
    if (!goodOrEnd(m_state))
        return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (read64(bytes.data(), bytes.size()) != bytes.size())
        return false;

    const boost::filesystem::path target = (folder.empty() ? boost::filesystem::path(m_rootFolder) : folder) / name;
    FileStorage out;
    if (!out.open(target, eAccessWrite, eLockNone))
        return false;
    const bool ok = bytes.empty() || out.write(bytes.data(), bytes.size()) == bytes.size();
    out.flush();
    const bool flushed = out.getState() != eStateError;
    out.close();
    if (!ok || !flushed)
        return false;
    if (written)
        *written = target;
    return true;
}

bool FileContainerStorage::extractCurrentContent(const FileName& folder, FileName* written,
                                                 CharSequence<char> fileName)
{
    const boost::filesystem::path folderPath =
        folder.empty() ? boost::filesystem::path() : boost::filesystem::path(folder.getSystemPath(true, true));
    boost::filesystem::path target;
    if (!extractCurrentContent(folderPath, &target, fileName))
        return false;
    if (written)
        *written = FileName(target);
    return true;
}

} // namespace OV::GP
