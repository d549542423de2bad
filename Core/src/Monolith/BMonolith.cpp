/*
 * Finds items in a container file that holds a tree of folders, and reads their headers.
 * LocateEntryInt starts at a folder position, matches one path segment per folder and gives the
 * position stored with the last match. LocateSample, LocatePatch and LocateGeneric then read the
 * header there, keep it in the reader and move the offset to the data behind it. The length
 * getters read these kept headers, so a successful locate call of the same kind has to come first.
 * Headers may be in either byte order: the magic decides, and fields are swapped to native order
 * before use.
 */
#include "Core/Monolith/BMonolith.h"

#include "Core/BFile.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/BUnicode.h"

#include "gp/StringUtil.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace BMonolith {

namespace {

std::uint32_t readU32At(const unsigned char* record, int offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void swap16At(unsigned char* record, int offset)
{
    std::swap(record[offset], record[offset + 1]);
}

void swap32At(unsigned char* record, int offset)
{
    std::swap(record[offset], record[offset + 3]);
    std::swap(record[offset + 1], record[offset + 2]);
}

// Positions are unsigned 32-bit offsets carried in signed ints.
void seekTo(BFile& container, int position)
{
    // Widened through unsigned, so a position past 2 GB does not turn into a negative offset: -16
    // becomes 4294967280.
    container.Seek(static_cast<std::int64_t>(static_cast<std::uint32_t>(position)), false);
}

std::uint16_t readU16At(const unsigned char* record, int offset)
{
    std::uint16_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

constexpr int kFolderHeaderSize = 22;
// A fixed entry is a 129-byte name field, a 32-bit position at 129 and a 16-bit kind at 133, 135
// bytes in all.
constexpr int kFixedEntrySize = 135;
constexpr int kFixedNameSize = 129;
// A variable entry starts with the 16-bit length of the whole entry, a 32-bit position at 2 and a
// 16-bit kind at 6; the name fills the rest.
constexpr int kVariableFixedPart = 8;
constexpr int kMinVariableEntrySize = 10;
// Folder levels one lookup descends at most; deeper paths (or entries leading round in circles)
// fail instead of recursing without bound.
constexpr std::size_t kMaxFolderDepth = 64;
// What a code-page conversion gives for text Mac Roman cannot hold.
constexpr std::string_view kCannotDisplay = "--- cannot display ---";

struct FolderHeader {
    std::uint16_t version = 0;
    std::uint32_t count = 0;
    std::uint32_t flags = 0;
    // The header's own fields are in native order once read; this stays set because the entries
    // behind it are still in the file's order.
    bool swapped = false;
    // Bytes of the file from the end of the header on.
    std::int64_t remaining = 0;

    bool fixedEntries() const { return version == MonolithBase::kFixedEntryVersion; }
};

// One entry as stored: the name in the code page (fixed entries) or UTF-8 (variable ones;
// empty when skipped), the kind and the position already unmasked.
struct RawEntry {
    std::string name;
    std::uint32_t kind = 0;
    std::uint32_t position = 0;
};

// Sample positions are stored XORed with a mask, and the same XOR gives them back; other kinds
// store them plain.
std::uint32_t unmask(std::uint32_t kind, std::uint32_t position)
{
    return kind == MonolithBase::kKindSample ? position ^ kMonolithSamplePositionMask : position;
}

// Reads and checks the folder header at position; the file is left behind it.
bool readFolderHeader(BFile& container, int position, FolderHeader& header)
{
    unsigned char bytes[kFolderHeaderSize];
    seekTo(container, position);
    if (container.Read(bytes, sizeof bytes) != kFolderHeaderSize)
        return false;
    // Native order is tried first. If the magic does not match, all fields are reversed in place
    // and it is checked again, so the reads below serve both orders.
    if (readU32At(bytes, 0) != MonolithBase::kFolderMagic) {
        swap32At(bytes, 0);
        swap16At(bytes, 4);
        for (int field : {6, 10, 14, 18})
            swap32At(bytes, field);
        if (readU32At(bytes, 0) != MonolithBase::kFolderMagic)
            return false;
        header.swapped = true;
    }
    header.version = readU16At(bytes, 4);
    header.count = readU32At(bytes, 14);
    header.flags = readU32At(bytes, 18);
    // A folder without entries counts as invalid, so an empty folder fails each lookup and listing
    // that reaches it.
    if (header.version > MonolithBase::kMaxVersion || header.count == 0)
        return false;
    header.remaining = container.GetLength() - (static_cast<std::int64_t>(static_cast<std::uint32_t>(position)) +
                                                kFolderHeaderSize);
    return header.remaining >= 0;
}

// The name of a variable entry, UTF-16 up to its first zero unit, as UTF-8.
std::string utf16Name(unsigned char* units, std::size_t byteCount, bool swapped)
{
    // An odd last byte is dropped: 5 bytes give 2 units.
    std::u16string name(byteCount / 2, u'\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (swapped)
            swap16At(units, static_cast<int>(2 * i));
        std::memcpy(&name[i], units + 2 * i, 2);
    }
    const std::size_t end = std::min(name.find(u'\0'), name.size());
    return OV::GP::StringUtil::fromUTF<char16_t>(name.data(), end);
}

// Small consecutive runs of bytes of a file read through one buffer: a folder's entries are two
// runs each, and a read per run made locating a sample in a large folder cost more than loading
// it. At most `limit` bytes are read ahead; the file is left just behind the last run taken.
class BufferedRuns {
public:
    BufferedRuns(BFile& file, std::int64_t limit) : m_file(file), m_ahead(std::max<std::int64_t>(limit, 0)) {}
    BufferedRuns(const BufferedRuns&) = delete;
    BufferedRuns& operator=(const BufferedRuns&) = delete;
    ~BufferedRuns()
    {
        if (m_end > m_at)
            m_file.Seek(-static_cast<std::int64_t>(m_end - m_at), true);
    }

    // Copies across refills: with 3 bytes left in the buffer, a run of 8 takes those 3, refills
    // and takes 5 more. On false, part of the run may already have been copied.
    bool Take(unsigned char* into, std::size_t size)
    {
        while (size > 0) {
            if (m_at == m_end && !Refill())
                return false;
            const std::size_t run = std::min(size, m_end - m_at);
            std::memcpy(into, m_buffer + m_at, run);
            m_at += run;
            into += run;
            size -= run;
        }
        return true;
    }

    void Skip(std::size_t size)
    {
        const std::size_t buffered = std::min(size, m_end - m_at);
        m_at += buffered;
        // The buffer is used up here, so the file stands at its end and only the rest is sought:
        // skipping 100 with 40 buffered moves the file on by 60. Those bytes also come off
        // m_ahead, which bounds the next refill.
        if (size > buffered) {
            m_file.Seek(static_cast<std::int64_t>(size - buffered), true);
            m_ahead -= static_cast<std::int64_t>(size - buffered);
        }
    }

private:
    bool Refill()
    {
        const std::int64_t want = std::min<std::int64_t>(m_ahead, static_cast<std::int64_t>(sizeof m_buffer));
        const int got = want > 0 ? m_file.Read(m_buffer, static_cast<unsigned>(want)) : 0;
        m_at = 0;
        m_end = got > 0 ? static_cast<std::size_t>(got) : 0;
        m_ahead -= static_cast<std::int64_t>(m_end);
        return m_end > 0;
    }

    BFile& m_file;
    std::int64_t m_ahead;
    unsigned char m_buffer[4096];
    std::size_t m_at = 0;
    std::size_t m_end = 0;
};

// Reads the entries behind a header just read. Counts and lengths are checked against what the
// file still holds before anything is allocated for them. With folderNamesOnly the names of
// items are skipped (left empty).
bool readEntries(BFile& container, const FolderHeader& header, std::vector<RawEntry>& entries,
                 bool folderNamesOnly = false)
{
    entries.clear();
    if (header.fixedEntries()) {
        // Multiplied in 64 bits: in 32 bits, 31814573 entries of 135 bytes would wrap to 59 and
        // pass the check.
        if (static_cast<std::int64_t>(header.count) * kFixedEntrySize > header.remaining)
            return false;
        const std::size_t total = static_cast<std::size_t>(header.count) * kFixedEntrySize;
        std::vector<unsigned char> records(total);
        if (container.Read(records.data(), static_cast<unsigned>(total)) != static_cast<int>(total))
            return false;
        entries.resize(header.count);
        for (std::uint32_t i = 0; i < header.count; ++i) {
            unsigned char* record = records.data() + static_cast<std::size_t>(i) * kFixedEntrySize;
            // The name must end within its field, so it has at most 128 bytes; one entry without a
            // zero fails the whole folder.
            const void* end = std::memchr(record, 0, kFixedNameSize);
            if (!end) {
                entries.clear();
                return false;
            }
            if (header.swapped) {
                swap32At(record, kFixedNameSize);
                swap16At(record, kFixedNameSize + 4);
            }
            RawEntry& entry = entries[i];
            entry.name.assign(reinterpret_cast<const char*>(record),
                              static_cast<std::size_t>(static_cast<const unsigned char*>(end) - record));
            entry.kind = readU16At(record, kFixedNameSize + 4);
            entry.position = unmask(entry.kind, readU32At(record, kFixedNameSize));
        }
        return true;
    }

    if (static_cast<std::int64_t>(header.count) * kMinVariableEntrySize > header.remaining)
        return false;
    entries.reserve(header.count);
    std::int64_t remaining = header.remaining;
    BufferedRuns in(container, header.remaining);
    std::vector<unsigned char> nameBytes;
    for (std::uint32_t i = 0; i < header.count; ++i) {
        unsigned char fixed[kVariableFixedPart];
        if (!in.Take(fixed, sizeof fixed)) {
            entries.clear();
            return false;
        }
        if (header.swapped) {
            swap16At(fixed, 0);
            swap32At(fixed, 2);
            swap16At(fixed, 6);
        }
        const int length = readU16At(fixed, 0);
        remaining -= kVariableFixedPart;
        // The length includes the 8-byte fixed part, so 14 leaves 6 name bytes, or 3 units. Less
        // than 10, or more than the file still holds, fails the whole folder.
        if (length < kMinVariableEntrySize || length - kVariableFixedPart > remaining) {
            entries.clear();
            return false;
        }
        const int nameSize = length - kVariableFixedPart;
        remaining -= nameSize;
        RawEntry entry;
        entry.kind = readU16At(fixed, 6);
        entry.position = unmask(entry.kind, readU32At(fixed, 2));
        if (folderNamesOnly && entry.kind != MonolithBase::kKindFolder) {
            in.Skip(static_cast<std::size_t>(nameSize));
        } else {
            nameBytes.resize(static_cast<std::size_t>(nameSize));
            if (!in.Take(nameBytes.data(), nameBytes.size())) {
                entries.clear();
                return false;
            }
            entry.name = utf16Name(nameBytes.data(), nameBytes.size(), header.swapped);
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names of fixed entries match byte for byte ignoring ASCII case only, whatever locale the
// process runs in.
bool fixedNameMatches(const std::string& stored, const std::string& target)
{
    if (stored.size() != target.size())
        return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (asciiUpper(stored[i]) != asciiUpper(target[i]))
            return false;
    }
    return true;
}

// The first segment's name as the code page holds it; false when it cannot hold it (such a
// name matches no fixed entry).
bool codePageName(const BFileName& path, std::string& name)
{
    const std::string& unicode = path.GetSegmentNameUnicode(0);
    BUnicode::UnicodeToOSCodePage(name, unicode, false);
    if (name.empty() && !unicode.empty())
        return false;
    // The replacement text counts as a failure unless the name really is that text.
    return name != kCannotDisplay || unicode == kCannotDisplay;
}

// Layout of one item header: its size, magic and the offsets of its 32-bit fields after the
// version (the single bytes stay as they are when the header is swapped).
struct HeaderLayout {
    int size;
    std::uint32_t magic;
    int fields[6];
    int fieldCount;
};

constexpr HeaderLayout kSampleLayout{MonolithBase::kSampleRecordSize, MonolithBase::kSampleMagic, {6, 10, 15, 19, 23, 27}, 6};
// The 0 is filler that fieldCount keeps out of the loop: swapping at offset 0 again would undo the
// swap of the magic.
constexpr HeaderLayout kPatchLayout{MonolithBase::kPatchRecordSize, MonolithBase::kPatchMagic, {6, 10, 15, 19, 23, 0}, 5};
constexpr HeaderLayout kGenericLayout{MonolithBase::kGenericRecordSize, MonolithBase::kGenericMagic, {6, 10, 14, 18, 0, 0}, 4};

// Reads and checks the header at offset; on success offset moves past it.
bool readItemHeader(BFile& container, int& offset, unsigned char* header, const HeaderLayout& layout)
{
    seekTo(container, offset);
    if (container.Read(header, static_cast<unsigned>(layout.size)) != layout.size)
        return false;
    if (readU32At(header, 0) != layout.magic) {
        // Swapped in place, so the buffer the getters read later is in native order whichever
        // order the file uses.
        swap32At(header, 0);
        swap16At(header, 4);
        for (int i = 0; i < layout.fieldCount; ++i)
            swap32At(header, layout.fields[i]);
        if (readU32At(header, 0) != layout.magic)
            return false;
    }
    std::uint16_t version = 0;
    std::memcpy(&version, header + 4, sizeof version);
    if (version > MonolithBase::kMaxVersion)
        return false;
    // Added as unsigned, because a sum that crosses 2 GB would overflow a signed int.
    offset = static_cast<int>(static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(layout.size));
    return true;
}

} // namespace

// Expects native order, as in a header that a locate call has kept, and checks neither magic nor
// version.
Entry Entry::FromBytes(const unsigned char* header)
{
    Entry entry;
    entry.magic = readU32At(header, 0);
    std::memcpy(&entry.version, header + 4, sizeof entry.version);
    entry.libraryId = readU32At(header, 6);
    entry.reserved = readU32At(header, 10);
    return entry;
}

// Up to version 272 the last four decimal digits are packed one per nibble: 1234 becomes 0x1234,
// and so does 51234. Later versions hold the ID as it is.
std::uint32_t Entry::getLibraryID() const
{
    if (version > 272)
        return libraryId;
    const std::uint32_t thousands = (libraryId / 1000) % 10;
    const std::uint32_t hundreds = (libraryId / 100) % 10;
    const std::uint32_t tens = (libraryId / 10) % 10;
    const std::uint32_t units = libraryId % 10;
    return (thousands << 12) | (hundreds << 8) | (tens << 4) | units;
}

MonolithBase::MonolithBase() = default;
MonolithBase::~MonolithBase() = default;

MonolithBase* MonolithBase::factory()
{
    return new MonolithBase();
}

// Matches the first segment of innerPath in the folder at offset and calls itself with the rest on
// a matching subfolder. An empty path succeeds with offset unchanged once the folder header has
// been read and checked. On success offset is the stored position of the entry, whose own header
// has not been looked at; on failure it is unchanged.
bool MonolithBase::LocateEntryInt(BFile& container, const BFileName& innerPath, int& offset)
{
    FolderHeader header;
    if (!readFolderHeader(container, offset, header))
        return false;
    const std::size_t segments = innerPath.NumSegments();
    if (segments == 0)
        return true;

    // A new lookup starts with an empty walk; the nested calls below share it.
    if (m_walk.empty())
        m_deadEnds.clear();
    const std::uint32_t here = static_cast<std::uint32_t>(offset);
    // The walk holds the folders above this one, so a path of more than 64 segments fails, and a
    // folder met again among its own ancestors ends the branch.
    if (m_walk.size() >= kMaxFolderDepth || std::find(m_walk.begin(), m_walk.end(), here) != m_walk.end())
        return false;

    std::vector<RawEntry> entries;
    // With more than one segment left only folders can match, so item names are left unconverted.
    if (!readEntries(container, header, entries, segments > 1 && !header.fixedEntries()))
        return false;

    std::string target;
    const bool fixed = header.fixedEntries();
    if (fixed) {
        if (!codePageName(innerPath, target))
            return false;
    } else {
        target = innerPath.GetSegmentNameUnicode(0);
    }
    auto matches = [&](const RawEntry& entry) {
        return fixed ? fixedNameMatches(entry.name, target)
                     : BUnicode::CompareCaseInsensitive(entry.name.c_str(), target.c_str());
    };

    // The last segment matches an entry of any kind, folders included, and the first match in
    // stored order wins.
    if (segments == 1) {
        for (const RawEntry& entry : entries) {
            if (matches(entry)) {
                offset = static_cast<int>(entry.position);
                return true;
            }
        }
        return false;
    }

    // Same-named folders are tried in stored order until one holds the rest of the path. A folder
    // that failed for the same rest of the path fails again and is not walked twice.
    const BFileName rest(innerPath, 1, segments);
    const std::size_t restSegments = segments - 1;
    m_walk.push_back(here);
    // Takes the folder off the walk on each way out, exceptions included; a leftover would make
    // the next lookup seem nested and keep the old dead ends.
    struct PopOnExit {
        std::vector<std::uint32_t>& walk;
        ~PopOnExit() { walk.pop_back(); }
    } pop{m_walk};
    for (const RawEntry& entry : entries) {
        if (entry.kind != kKindFolder || !matches(entry))
            continue;
        // Within one lookup the rest is always a tail of the same path, so the number of segments
        // left identifies it: for a/b/c, a folder tried for b/c is recorded with 2.
        const std::pair<std::uint32_t, std::size_t> attempt{entry.position, restSegments};
        if (std::find(m_deadEnds.begin(), m_deadEnds.end(), attempt) != m_deadEnds.end())
            continue;
        int position = static_cast<int>(entry.position);
        if (LocateEntryInt(container, rest, position)) {
            offset = position;
            return true;
        }
        m_deadEnds.push_back(attempt);
    }
    return false;
}

// Appends the entries of the folder at folderPath to list; earlier contents stay. position goes in
// as the folder to start from and comes out as the folder listed, and it keeps that value when a
// later check fails.
bool MonolithBase::GetFolderContent(BFile& container, const BFileName& folderPath, FolderEntryList& list,
                                    int& position, bool rejectFlagged, std::uint32_t* folderFlags)
{
    if (!LocateEntryInt(container, folderPath, position))
        return false;
    FolderHeader header;
    if (!readFolderHeader(container, position, header))
        return false;
    // Handed out before the flag check, so the caller gets the flags of a refused folder too.
    if (folderFlags)
        *folderFlags = header.flags;
    // Bit 0 of the flags is honoured only in folders with variable entries.
    if (!header.fixedEntries() && rejectFlagged && (header.flags & 1u))
        return false;
    std::vector<RawEntry> entries;
    if (!readEntries(container, header, entries))
        return false;

    const std::size_t first = list.size();
    for (RawEntry& raw : entries) {
        auto* entry = new FolderEntry;
        if (header.fixedEntries())
            BUnicode::OSCodePageToUnicode(entry->name, raw.name.c_str(), false);
        else
            entry->name = std::move(raw.name);
        entry->kind = raw.kind;
        entry->position = raw.position;
        list.Append(entry);
    }
    for (std::size_t i = first; i < list.size(); ++i) {
        FolderEntry* entry = list[i];
        entry->dataLength = 0;
        if (entry->kind != kKindSample)
            continue;
        unsigned char sample[kSampleRecordSize];
        seekTo(container, static_cast<int>(entry->position));
        // A sample header that cannot be read in full leaves a length of 0, and the listing goes
        // on.
        if (container.Read(sample, sizeof sample) != kSampleRecordSize)
            continue;
        // The sample header is taken to be in the folder's byte order; offset 19 is the length
        // field that GetSampleLength reads.
        if (header.swapped)
            swap32At(sample, 19);
        entry->dataLength = readU32At(sample, 19);
    }
    return true;
}

// position goes in as a folder and comes out as the stored position of its first entry of that
// kind. Subfolders are not searched, and without a match name and position stay as they were.
bool MonolithBase::LocateFirstItem(BFile& container, std::uint32_t kind, std::string& name, int& position)
{
    FolderHeader header;
    std::vector<RawEntry> entries;
    if (!readFolderHeader(container, position, header) || !readEntries(container, header, entries))
        return false;
    for (RawEntry& entry : entries) {
        if (entry.kind != kind)
            continue;
        position = static_cast<int>(entry.position);
        if (header.fixedEntries())
            BUnicode::OSCodePageToUnicode(name, entry.name.c_str(), false);
        else
            name = std::move(entry.name);
        return true;
    }
    return false;
}

// On success offset is the start of the sample data. If the entry is found but its header fails
// the checks, false comes back with offset already at that header.
bool MonolithBase::LocateSample(BFile& container, const BFileName& innerPath, int& offset)
{
    if (innerPath.IsEmpty() || !LocateEntryInt(container, innerPath, offset))
        return false;
    return readItemHeader(container, offset, m_sample, kSampleLayout);
}

bool MonolithBase::LocatePatch(BFile& container, const BFileName& innerPath, int& offset)
{
    if (innerPath.IsEmpty() || !LocateEntryInt(container, innerPath, offset))
        return false;
    return readItemHeader(container, offset, m_patch, kPatchLayout);
}

bool MonolithBase::LocateGeneric(BFile& container, const BFileName& innerPath, int& offset)
{
    if (innerPath.IsEmpty() || !LocateEntryInt(container, innerPath, offset))
        return false;
    return readItemHeader(container, offset, m_generic, kGenericLayout);
}

// Stops at the stored position without reading a header, so it serves entries of any kind, folders
// included.
bool MonolithBase::LocateItem(BFile& container, const BFileName& innerPath, int& offset)
{
    if (innerPath.IsEmpty())
        return false;
    return LocateEntryInt(container, innerPath, offset);
}

std::uint32_t MonolithBase::GetPatchLength() const
{
    return readU32At(m_patch, 19);
}

std::uint32_t MonolithBase::GetSampleLength() const
{
    return readU32At(m_sample, 19);
}

std::uint32_t MonolithBase::GetSampleSecondValue() const
{
    return readU32At(m_sample, 23);
}

// The length sits at 14 here, not at 19, because the generic layout has no single byte and one
// field less before it.
std::uint32_t MonolithBase::GetGenericLength() const
{
    return readU32At(m_generic, 14);
}

MonolithLocator::Factory MonolithLocator::s_pLocatorFactory = &MonolithBase::factory;

// A null factory pointer falls back to the plain reader. That factory creates the reader with new,
// so the caller has to delete it.
MonolithBase* MonolithLocator::CreateReader()
{
    Factory factory = s_pLocatorFactory ? s_pLocatorFactory : &MonolithBase::factory;
    return factory();
}

} // namespace BMonolith
