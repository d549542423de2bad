/*
 * Writes a folder tree into one container file: folders become records of named entries holding
 * file positions, and items become a header followed by the bytes of their source file.
 * MonolithWriter::WriteToDisk runs the passes in a fixed order: measure the sources, assign
 * positions, check that they fit the format, then write front to back. The passes share the source
 * lengths and positions stored in the tree, so the layout and write passes must visit subfolders
 * and items in the same order. Output goes to a platform::FileReplacement, which is committed only
 * after the last record.
 */
#include "Core/Monolith/BMonolithWriter.h"

#include "Core/BFile.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/Monolith/BMonolith.h"
#include "gp/ByteOrder.h"
#include "platform/FileReplacement.h"
#include "platform/Utf.h"

#include <algorithm>
#include <limits>

namespace BMonolith {

namespace {

using OV::GP::ByteOrder::storeLE16;
using OV::GP::ByteOrder::storeLE32;

constexpr std::uint16_t kWrittenVersion = 273;
constexpr std::uint32_t kHeaderReserved = 255;
// Kept as a signed 64-bit value so that positions can be summed and compared without wrapping
// before they are narrowed to 32 bits.
constexpr std::int64_t kMaxPosition = std::numeric_limits<std::uint32_t>::max();
constexpr int kEntryFixedSize = 10;
// An entry's length is a u16 of 10 + 2 x the name's UTF-16 units.
constexpr std::size_t kMaxNameUnits = (0xFFFF - kEntryFixedSize) / 2;
// Sources are copied through one block of at most this size, so the common sample file takes a
// single read and write while a large one needs no block of its own size.
constexpr std::size_t kCopyChunk = std::size_t{4} << 20;

// An ill-formed sequence becomes U+FFFD instead of an error, so a damaged name still gets an
// entry. Well-formed UTF-8 never has fewer bytes than UTF-16 has units, which makes the byte count
// a sufficient reserve.
std::u16string ToUtf16(const std::string& utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    const char* p = utf8.data();
    const char* const e = p + utf8.size();
    while (p != e) {
        char32_t c = platform::utf::decodeUtf8(p, e);
        if (c == platform::utf::kIllFormed)
            c = 0xFFFD;
        platform::utf::appendUtf16(out, c);
    }
    return out;
}

// Must agree with what AppendEntry emits, because positions are computed from this length before
// the entry exists. The name "abc" gives 10 + 2 x 3 = 16 bytes; a character outside the BMP counts
// as two units.
std::int64_t EntryLength(const std::string& name)
{
    return kEntryFixedSize + 2 * static_cast<std::int64_t>(ToUtf16(name).size());
}

// Entry layout: total length at 0, position at 2, kind at 6, name from 8, then a zero unit. For
// "ab" that is 2 + 4 + 2 + 4 + 2 = 14 bytes.
void AppendEntry(std::vector<unsigned char>& record, const std::string& name, std::uint32_t position, std::uint16_t kind)
{
    const std::u16string units = ToUtf16(name);
    const std::size_t at = record.size();
    record.resize(at + kEntryFixedSize + 2 * units.size());
    // Taken after the resize, which may have moved the bytes.
    unsigned char* p = record.data() + at;
    // The narrowing loses nothing for a name FitsFormat has accepted: 32762 units give 65534,
    // still within a u16.
    storeLE16(p, static_cast<std::uint16_t>(kEntryFixedSize + 2 * units.size()));
    storeLE32(p + 2, position);
    storeLE16(p + 6, kind);
    p += 8;
    for (const char16_t unit : units) {
        storeLE16(p, static_cast<std::uint16_t>(unit));
        p += 2;
    }
    storeLE16(p, 0);
}

// The first 14 bytes of every record.
void PutEntryHead(unsigned char* header, std::uint32_t magic, std::uint32_t libraryId, std::uint32_t reserved)
{
    storeLE32(header, magic);
    storeLE16(header + 4, kWrittenVersion);
    storeLE32(header + 6, libraryId);
    storeLE32(header + 10, reserved);
}

// An item of any other kind gets no entry, no position and no record.
bool HasRecord(std::uint16_t kind)
{
    return kind == MonolithBase::kKindSample || kind == MonolithBase::kKindPatch || kind == MonolithBase::kKindGeneric;
}

// A short read or write counts as failure and leaves the output partly written. A length of zero
// touches neither file and succeeds.
bool CopyThroughBlock(BFile& input, BFile& file, std::int64_t length, WriterCopyBuffer& block)
{
    // The block only grows, so one buffer shared by many items settles at the largest size needed.
    // Starting from an empty block, a 10 MiB source is copied in pieces of 4, 4 and 2 MiB.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(length, kCopyChunk));
    if (block.size() < wanted)
        block.resize(wanted);
    for (std::int64_t remaining = length; remaining > 0;) {
        const auto piece = static_cast<unsigned>(std::min<std::int64_t>(remaining, static_cast<std::int64_t>(block.size())));
        if (input.Read(block.data(), piece) != static_cast<int>(piece))
            return false;
        if (file.Write(block.data(), piece) != static_cast<int>(piece))
            return false;
        remaining -= piece;
    }
    return true;
}

// The writer's view of a platform::FileReplacement: written front to back, nothing else.
class ReplacementFile final : public BFile {
public:
    ReplacementFile(std::string target, platform::FileReplacement::Flush flush)
        : m_replacement(std::move(target), flush)
    {
    }

    bool IsOpen() const override { return m_replacement.IsOpen(); }
    // With no seeking, the bytes accepted so far are both the position and the length.
    std::int64_t Tell() const override { return m_written; }
    std::int64_t GetLength() override { return m_written; }
    int Write(const void* data, unsigned size) override
    {
        if (!m_replacement.Write(data, size))
            return -1;
        m_written += size;
        return static_cast<int>(size);
    }
    // The next `size` bytes of `input`, from its position, copied by the kernel where it can.
    bool CopyFrom(const BFile& input, std::int64_t size, WriterCopyBuffer& scratch)
    {
        if (!m_replacement.CopyFrom(input.GetDescriptor(), static_cast<std::uint64_t>(size), scratch))
            return false;
        m_written += size;
        return true;
    }
    bool Commit() { return m_replacement.Commit(); }

private:
    platform::FileReplacement m_replacement;
    std::int64_t m_written = 0;
};

} // namespace

// HItem --------------------------------------------------------------------------------------

void HItem::CheckSource()
{
    // The source is opened just to learn its length. An empty file gives 0 and still takes part;
    // -1 marks one that cannot.
    BFile file;
    std::int64_t length = 0;
    // Empty, virtual and library-relative paths "open" without opening anything.
    if (file.Open(source, false, false, 0, &length) == BFile::kOk && file.IsOpen() && length >= 0)
        m_sourceLength = length;
    else
        m_sourceLength = -1;
    file.Close();
}

// Measures on first use and then answers from the stored length, so that layout, entries and
// headers work with the same size even if the file changes meanwhile.
std::int64_t HItem::GetSourceLength()
{
    if (m_sourceLength == kNotChecked)
        CheckSource();
    return m_sourceLength;
}

// The entry count, the entries and the positions all depend on this one test; a different
// condition in one of them would make a folder record contradict itself.
bool HItem::IsListed()
{
    return HasRecord(kind) && GetSourceLength() >= 0;
}

// Also stores dataLength, which WriteSample later puts into the header, so the layout pass has to
// come before writing.
std::int64_t HItem::GetLengthInFileSample()
{
    const std::int64_t length = GetSourceLength();
    if (length < 0)
        return 0;
    // A size past 32 bits is refused by FitsFormat before anything is written.
    dataLength = static_cast<std::uint32_t>(length);
    return length + kSampleHeaderSize;
}

std::int64_t HItem::GetLengthInFilePatch()
{
    const std::int64_t length = GetSourceLength();
    return length < 0 ? 0 : length + kPatchHeaderSize;
}

std::int64_t HItem::GetLengthInFileGeneric()
{
    const std::int64_t length = GetSourceLength();
    return length < 0 ? 0 : length + kGenericHeaderSize;
}

// Has to equal what the matching Write method emits, since the position of the next record is
// derived from it.
std::int64_t HItem::GetLengthInFile()
{
    switch (kind) {
    case MonolithBase::kKindSample:
        return GetLengthInFileSample();
    case MonolithBase::kKindPatch:
        return GetLengthInFilePatch();
    case MonolithBase::kKindGeneric:
        return GetLengthInFileGeneric();
    default:
        return 0;
    }
}

// Shared last step of the three Write methods: reopens the source, writes the prepared header and
// copies the body. After a false return the output may hold half a record, so the caller must give
// up the whole file.
bool HItem::WriteItem(BFile& file, const unsigned char* header, int headerSize, WriterProgressCallback callback,
                      void* callbackData, WriterCopyBuffer* buffer)
{
    BFile input;
    std::int64_t length = 0;
    // The entry already points at this record: a source that vanished or changed its size since
    // it was sized would shift every record behind it.
    if (input.Open(source, false, false, 0, &length) != BFile::kOk || !input.IsOpen() || length != m_sourceLength)
        return false;
    if (file.Write(header, static_cast<unsigned>(headerSize)) != headerSize)
        return false;

    WriterCopyBuffer local;
    // A buffer from the caller saves an allocation per item; the local one serves callers that
    // pass none.
    WriterCopyBuffer& block = buffer ? *buffer : local;
    // Item bodies are stored verbatim: into the container's own file they need not pass through
    // this process.
    auto* replacement = dynamic_cast<ReplacementFile*>(&file);
    // The direct copy needs both a ReplacementFile as output and a source with a descriptor;
    // otherwise the bytes go through the block.
    const bool copied = replacement && input.GetDescriptor() >= 0 ? replacement->CopyFrom(input, length, block)
                                                                   : CopyThroughBlock(input, file, length, block);
    if (!copied)
        return false;
    input.Close();
    // Called once per item, after its whole body, with the body length without the header. A
    // running total is up to the callback.
    if (callback)
        callback(static_cast<double>(length), callbackData);
    return true;
}

// A sample without a usable source is skipped as a success, which matches its missing entry. After
// the common head come the format at 14, the data length at 19 and sampleWord at 23, with zeros at
// 15 and 27.
bool HItem::WriteSample(BFile& file, std::uint32_t libraryId, WriterProgressCallback callback, void* callbackData,
                        WriterCopyBuffer* buffer)
{
    if (GetSourceLength() < 0)
        return true;
    unsigned char header[kSampleHeaderSize];
    PutEntryHead(header, MonolithBase::kSampleMagic, libraryId, reservedWord);
    // The field is one byte wide, so a value of 258 would be stored as 2.
    header[14] = static_cast<unsigned char>(sampleFormat & 0xFF);
    storeLE32(header + 15, 0);
    storeLE32(header + 19, dataLength);
    storeLE32(header + 23, sampleWord);
    storeLE32(header + 27, 0);
    return WriteItem(file, header, kSampleHeaderSize, callback, callbackData, buffer);
}

// Unlike the other two, this method does not put the measured source length into the header. Its
// own fields fill bytes 14 to 26.
bool HItem::WritePatch(BFile& file, std::uint32_t libraryId, WriterProgressCallback callback, void* callbackData,
                       WriterCopyBuffer* buffer)
{
    if (GetSourceLength() < 0)
        return true;
    unsigned char header[kPatchHeaderSize];
    PutEntryHead(header, MonolithBase::kPatchMagic, libraryId, reservedWord);
    header[14] = patchByte;
    storeLE32(header + 15, 0);
    storeLE32(header + 19, patchWord1);
    storeLE32(header + 23, patchWord2);
    return WriteItem(file, header, kPatchHeaderSize, callback, callbackData, buffer);
}

// Takes the length straight from GetSourceLength, so unlike WriteSample it does not rely on a
// value stored during layout.
bool HItem::WriteGeneric(BFile& file, std::uint32_t libraryId, WriterProgressCallback callback, void* callbackData,
                         WriterCopyBuffer* buffer)
{
    const std::int64_t length = GetSourceLength();
    if (length < 0)
        return true;
    unsigned char header[kGenericHeaderSize];
    PutEntryHead(header, MonolithBase::kGenericMagic, libraryId, reservedWord);
    storeLE32(header + 14, static_cast<std::uint32_t>(length));
    storeLE32(header + 18, 0);
    return WriteItem(file, header, kGenericHeaderSize, callback, callbackData, buffer);
}

// The match is exact: upper case and without a dot. Anything else, "wav" included, leaves
// sampleFormat as it was.
void HItem::SetSampleTypeFromExt(const std::string& extension)
{
    if (extension == "WAV")
        sampleFormat = 1;
    else if (extension == "AIF" || extension == "AIFF")
        sampleFormat = 2;
    else if (extension == "OCW")
        sampleFormat = 3;
}

// HItemFolder --------------------------------------------------------------------------------

void HItemFolder::CheckSources()
{
    // Measures afresh even where a length is already stored, so a repeated write sees the sources
    // as they are now.
    for (HItemFolder& folder : subFolders)
        folder.CheckSources();
    for (HItem& item : items)
        if (HasRecord(item.kind))
            item.CheckSource();
}

// Covers only this folder's own record, header and entries; CalculateFutureFilePos adds the
// records of the children.
std::int64_t HItemFolder::GetLengthInFile()
{
    std::int64_t length = kHeaderSize;
    for (const HItemFolder& folder : subFolders)
        length += EntryLength(folder.name);
    for (HItem& item : items)
        if (item.IsListed())
            length += EntryLength(item.name);
    return length;
}

// The caller must set position first. Children are placed one after another behind this folder's
// own record, and the size of the whole subtree is returned. With position 100 and an own record
// of 60 bytes, the first subfolder goes to 160; if it returns 40, the next child starts at 200.
std::int64_t HItemFolder::CalculateFutureFilePos()
{
    std::int64_t at = position + GetLengthInFile();
    for (HItemFolder& folder : subFolders) {
        folder.position = at;
        at += folder.CalculateFutureFilePos();
    }
    for (HItem& item : items) {
        if (!item.IsListed()) {
            // Replaces a position that an earlier layout may have assigned while the source was
            // still available.
            item.position = HItem::kNoPosition;
            continue;
        }
        item.position = at;
        at += item.GetLengthInFile();
    }
    return at - position;
}

// Meaningful only after CalculateFutureFilePos, whose positions it tests. The name of the folder
// it is called on is checked by the parent, so the root's name, which no entry carries, is not
// checked.
bool HItemFolder::FitsFormat()
{
    if (position < 0 || position > kMaxPosition)
        return false;
    for (HItemFolder& folder : subFolders)
        if (ToUtf16(folder.name).size() > kMaxNameUnits || !folder.FitsFormat())
            return false;
    for (HItem& item : items) {
        if (!item.IsListed())
            continue;
        // Position 4294967295 is still accepted for a folder but not for an item, whose header has
        // to fit below the limit as well.
        const int headerSize = item.kind == MonolithBase::kKindSample ? HItem::kSampleHeaderSize
                               : item.kind == MonolithBase::kKindPatch ? HItem::kPatchHeaderSize
                                                              : HItem::kGenericHeaderSize;
        // Readers take the position of the item's data as a 32-bit position too.
        if (ToUtf16(item.name).size() > kMaxNameUnits || item.position < 0 || item.position + headerSize > kMaxPosition
            || item.GetSourceLength() > kMaxPosition)
            return false;
    }
    return true;
}

bool HItemFolder::Write(BFile& file, std::uint32_t libraryId, std::uint32_t folderFlags,
                        WriterProgressCallback callback, void* callbackData, WriterCopyBuffer* buffer)
{
    // Stored ahead of the entries, so it must be taken with the same IsListed test as the entry
    // loop below.
    auto count = static_cast<std::uint32_t>(subFolders.Count());
    for (HItem& item : items)
        if (item.IsListed())
            ++count;

    // The record is complete before any child is written, which works because the layout pass
    // already fixed the children's positions.
    std::vector<unsigned char> record(kHeaderSize);
    record.reserve(static_cast<std::size_t>(GetLengthInFile()));
    PutEntryHead(record.data(), MonolithBase::kFolderMagic, libraryId, kHeaderReserved);
    storeLE32(record.data() + 14, count);
    storeLE32(record.data() + 18, folderFlags);
    for (const HItemFolder& folder : subFolders)
        AppendEntry(record, folder.name, static_cast<std::uint32_t>(folder.position),
                    static_cast<std::uint16_t>(MonolithBase::kKindFolder));
    for (HItem& item : items) {
        if (!item.IsListed())
            continue;
        std::uint32_t stored = static_cast<std::uint32_t>(item.position);
        // Sample positions are stored XORed with a mask, other kinds plain. item.position itself
        // stays unmasked.
        if (item.kind == MonolithBase::kKindSample)
            stored ^= kMonolithSamplePositionMask;
        AppendEntry(record, item.name, stored, item.kind);
    }
    if (file.Write(record.data(), static_cast<unsigned>(record.size())) != static_cast<int>(record.size()))
        return false;

    // Must follow the order of CalculateFutureFilePos: own record, subfolders depth first, then
    // items. Any other order would leave the entries pointing at the wrong bytes.
    for (HItemFolder& folder : subFolders)
        if (!folder.Write(file, libraryId, folderFlags, callback, callbackData, buffer))
            return false;
    for (HItem& item : items) {
        bool written = true;
        // No IsListed test is needed: the Write methods return true without output when the source
        // is unusable, and other kinds reach the default.
        switch (item.kind) {
        case MonolithBase::kKindSample:
            written = item.WriteSample(file, libraryId, callback, callbackData, buffer);
            break;
        case MonolithBase::kKindPatch:
            written = item.WritePatch(file, libraryId, callback, callbackData, buffer);
            break;
        case MonolithBase::kKindGeneric:
            written = item.WriteGeneric(file, libraryId, callback, callbackData, buffer);
            break;
        default:
            break;
        }
        if (!written)
            return false;
    }
    return true;
}

// MonolithWriter -----------------------------------------------------------------------------

bool MonolithWriter::WriteToDisk(const BFileName& target, const BPatchHeaderV42* prefix, int prefixLength)
{
    if (prefixLength < 0 || target.GetPathType() != BFileName::kPathOrdinary)
        return false;
    // A null prefix with a nonzero length counts as no prefix; the root position and the prefix
    // write both follow this flag.
    const bool hasPrefix = prefix != nullptr && prefixLength != 0;

    // Which sources take part is decided here, once, so that the lengths, the entries and the
    // records written all agree.
    root.CheckSources();
    // Positions count from the start of the file, prefix included: a prefix of 512 bytes puts the
    // root record at 512.
    root.position = hasPrefix ? prefixLength : 0;
    root.CalculateFutureFilePos();
    // Tested before the output is opened, so a tree that does not fit leaves the target untouched.
    if (!root.FitsFormat())
        return false;

    std::string path;
    target.ToOSPath(path, BFileName::kStylePosix);
    if (path.empty())
        return false;
    ReplacementFile file(path, flushOnlyWhenReplacing ? platform::FileReplacement::Flush::kWhenReplacing
                                                      : platform::FileReplacement::Flush::kAlways);
    if (!file.IsOpen())
        return false;
    if (hasPrefix
        && file.Write(reinterpret_cast<const unsigned char*>(prefix), static_cast<unsigned>(prefixLength)) != prefixLength)
        return false;
    // One buffer serves the whole tree.
    WriterCopyBuffer buffer;
    if (!root.Write(file, libraryId, folderFlags, progressCallback, callbackData, &buffer))
        return false;
    // Every failure above returns before this call, so a partly written file is never committed.
    return file.Commit();
}

} // namespace BMonolith
