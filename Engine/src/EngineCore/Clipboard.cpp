/*
 * Moves samples, zones, zone envelopes and groups between the engine and the system clipboard,
 * each under its own named format. Zones and groups pass through the buffers m_zones and m_groups:
 * a copy publishes what was put there and then empties both, and a paste empties both before it
 * reads the clipboard. Samples travel as a WAV image in a memory file, envelopes as a plain array
 * of segments. The group list has a byte layout of its own, written by CopyGroups and checked by
 * ParseGroupList.
 */
#include "Engine/EngineCore/Clipboard.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace {

// The first four bytes hold the group count; CopyGroups leaves the other twelve zero.
constexpr std::size_t kGroupListHeader = 16;
// Length word and padding around each group image.
constexpr std::size_t kGroupEntryExtra = 7;
constexpr std::size_t kSegmentBytes = 12;
// Zero bytes after pasted zones, for the importer's look-ahead.
constexpr unsigned kZonesSlack = 32;

// Envelope segments are copied as raw memory in both directions, so a change in the struct's size
// would change the clipboard layout.
static_assert(sizeof(BZoneLevelEnvSegment) == kSegmentBytes);

std::int32_t readInt32(const std::uint8_t* p) noexcept
{
    // Assembling the value from bytes fixes the order as little-endian on any host and needs no
    // alignment: 01 02 00 00 reads as 513.
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

void writeInt32(std::uint8_t* p, std::int32_t value) noexcept
{
    const auto v = std::uint32_t(value);
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

bool put(const char* name, const void* data, std::size_t size)
{
    EngineClipBoardFormat format(name);
    format.setRawData(data, size);
    return OV::UIA::ClipBoard::setFormat(format);
}

} // namespace

// --- the format ---

EngineClipBoardFormat::EngineClipBoardFormat(const char* name) : RawDataClipBoardFormat(getHandleIdentifier(name)) {}

// Each name gets one handle, made at its first use. The map erases nothing and holds the handles
// by pointer, so a returned reference stays valid as further names are added.
const OV::UIA::ClipBoardFormatHandle& EngineClipBoardFormat::getHandleIdentifier(const char* name)
{
    static std::map<std::string, std::unique_ptr<OV::UIA::ClipBoardFormatHandle>> handles;
    auto& handle = handles[name];
    if (!handle)
        handle = std::make_unique<OV::UIA::ClipBoardFormatHandle>(
            std::string(OV::UIA::ClipBoardFormatHandle::s_StdFormatPrefix) + name);
    return *handle;
}

bool EngineClipBoardFormat::readRawData(const std::uint8_t* bytes, std::size_t length)
{
    // OpenMem takes the length as an int, so a larger size is refused before the cast could change
    // it.
    if (length > std::size_t(std::numeric_limits<int>::max()))
        return false;
    return m_file.OpenMem(const_cast<std::uint8_t*>(bytes), int(length), false) == 0 && m_file.IsOpen();
}

void EngineClipBoardFormat::writeRawData(std::uint8_t* destination) const
{
    if (m_size != 0)
        std::memcpy(destination, m_data, m_size);
}

// --- group chunks ---

std::int32_t GroupMemChunk::length() const noexcept
{
    return block.size() < 4 ? 0 : readInt32(block.data());
}

// Builds a list entry as a length word, the image and three zero bytes: a 10-byte image gives a
// 17-byte block. The caller owns the new chunk and gets null for a negative length; image is not
// read when the length is 0.
GroupMemChunk* GroupMemChunk::fromImage(const void* image, std::int32_t length)
{
    if (length < 0)
        return nullptr;
    auto* chunk = new GroupMemChunk;
    chunk->block.assign(std::size_t(length) + kGroupEntryExtra, 0);
    writeInt32(chunk->block.data(), length);
    if (length != 0)
        std::memcpy(chunk->block.data() + 4, image, std::size_t(length));
    return chunk;
}

// --- the clipboard ---

void Clipboard::Clear()
{
    m_zones.Free();
    m_groups.Clear();
}

// The old zones are freed first, so they are lost even when this returns false, and block must not
// point into them.
bool Clipboard::SetZones(const void* block, unsigned size)
{
    m_zones.Free();
    if (size == 0 || m_zones.Alloc(size, false) != 0)
        return false;
    std::memcpy(m_zones.GetBlock(), block, size);
    return true;
}

bool Clipboard::CopySample(BSample& sample)
{
    BFileMem file;
    if (file.OpenMem(nullptr, 0, true) != 0 || !file.IsOpen())
        return false;
    if (sample.WriteSampleWAVInternal(file, 0, nullptr) != 0)
        return false;
    return put(EngineClipBoardFormat::kSample, file.GetInternalBuffer(), std::size_t(file.GetLenBytes()));
}

bool Clipboard::PasteSample(BSample& sample)
{
    Clear();
    EngineClipBoardFormat format(EngineClipBoardFormat::kSample);
    if (!OV::UIA::ClipBoard::getFormat(format))
        return false;
    BSampleSettings settings;
    return sample.LoadSampleInternal(format.getFile(), false, settings, nullptr) == 0;
}

// Works on what SetZones or PasteZones left in m_zones. The buffer is emptied afterwards, so a
// second call without new zones returns false.
bool Clipboard::CopyZones()
{
    if (m_zones.GetBlock() == nullptr || m_zones.GetBlockSize() == 0)
        return false;
    put(EngineClipBoardFormat::kZones, m_zones.GetBlock(), m_zones.GetBlockSize());
    Clear();
    return true;
}

bool Clipboard::PasteZones()
{
    Clear();
    EngineClipBoardFormat format(EngineClipBoardFormat::kZones);
    if (!OV::UIA::ClipBoard::getFormat(format))
        return false;
    BFileMem& file = format.getFile();
    const auto length = unsigned(file.GetLenBytes());
    // The first test keeps length + kZonesSlack from wrapping to a small allocation that the copy
    // below would overrun. The extra bytes are not written here, so their zeros have to come from
    // Alloc.
    if (length > std::numeric_limits<unsigned>::max() - kZonesSlack || m_zones.Alloc(length + kZonesSlack, true) != 0)
        return false;
    if (length != 0)
        std::memcpy(m_zones.GetBlock(), file.GetInternalBuffer(), length);
    return true;
}

bool Clipboard::CopyZEnv(const std::vector<BZoneLevelEnvSegment>& segments)
{
    if (segments.empty())
        return false;
    std::vector<std::uint8_t> buffer(segments.size() * kSegmentBytes);
    std::memcpy(buffer.data(), segments.data(), buffer.size());
    put(EngineClipBoardFormat::kZoneEnvelopes, buffer.data(), buffer.size());
    Clear();
    return true;
}

// The caller's segments are cleared up front, so they are empty after a failed paste.
bool Clipboard::PasteZEnv(std::vector<BZoneLevelEnvSegment>& segments)
{
    Clear();
    segments.clear();
    EngineClipBoardFormat format(EngineClipBoardFormat::kZoneEnvelopes);
    if (!OV::UIA::ClipBoard::getFormat(format))
        return false;
    BFileMem& file = format.getFile();
    // An incomplete last segment is dropped: 40 bytes give 3 segments and the last 4 bytes are
    // ignored.
    const std::size_t count = std::size_t(file.GetLenBytes()) / kSegmentBytes;
    segments.resize(count);
    if (count != 0)
        std::memcpy(segments.data(), file.GetInternalBuffer(), count * kSegmentBytes);
    return true;
}

bool Clipboard::CopyGroups()
{
    if (m_groups.IsEmpty())
        return false;
    // Each block already contains its length word and padding, so groups of 10 and 5 bytes take 16
    // + 17 + 12 = 45 bytes.
    std::size_t total = kGroupListHeader;
    std::size_t count = 0;
    for (const GroupMemChunk& chunk : m_groups) {
        total += chunk.block.size();
        ++count;
    }
    std::vector<std::uint8_t> buffer(total, 0);
    writeInt32(buffer.data(), std::int32_t(count));
    std::size_t offset = kGroupListHeader;
    for (const GroupMemChunk& chunk : m_groups) {
        std::memcpy(buffer.data() + offset, chunk.block.data(), chunk.block.size());
        offset += chunk.block.size();
    }
    put(EngineClipBoardFormat::kGroups, buffer.data(), buffer.size());
    Clear();
    return true;
}

// Works in two passes: the first checks all lengths against size, the second appends the chunks,
// so a malformed list leaves out untouched. A count of zero or less is a valid empty list, and
// bytes after the last entry are ignored.
bool Clipboard::ParseGroupList(const std::uint8_t* bytes, std::size_t size, BChainedList<GroupMemChunk>& out)
{
    if (size < kGroupListHeader)
        return false;
    const std::int32_t count = readInt32(bytes);
    if (count <= 0)
        return true;
    // Every entry takes at least its length word and padding: a count beyond that is a lie.
    if (std::size_t(count) > (size - kGroupListHeader) / kGroupEntryExtra)
        return false;
    std::vector<std::pair<std::size_t, std::int32_t>> entries;
    entries.reserve(std::size_t(count));
    std::size_t offset = kGroupListHeader;
    for (std::int32_t i = 0; i < count; ++i) {
        // offset does not pass size, because each step was checked against the bytes left; that
        // keeps these unsigned subtractions from wrapping.
        if (size - offset < kGroupEntryExtra)
            return false;
        const std::int32_t length = readInt32(bytes + offset);
        // Comparing with what is left, instead of adding length to offset, avoids overflow. With
        // 45 bytes, the entry at 16 may hold at most 45 - 16 - 7 = 22.
        if (length < 0 || std::size_t(length) > size - offset - kGroupEntryExtra)
            return false;
        entries.emplace_back(offset + 4, length);
        offset += std::size_t(length) + kGroupEntryExtra;
    }
    for (const auto& [start, length] : entries)
        out.Append(GroupMemChunk::fromImage(bytes + start, length));
    return true;
}

bool Clipboard::PasteGroups()
{
    Clear();
    EngineClipBoardFormat format(EngineClipBoardFormat::kGroups);
    if (!OV::UIA::ClipBoard::getFormat(format))
        return false;
    BFileMem& file = format.getFile();
    return ParseGroupList(static_cast<const std::uint8_t*>(file.GetInternalBuffer()), std::size_t(file.GetLenBytes()),
                          m_groups);
}
