#include "OVSound/Repository.h"

#include "OVSound/BinaryChunk.h"
#include "OVSound/ItemHeaderReader.h"
#include "OVSound/Preset.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace OV::SOUND {

namespace {

// "OVT4" packed first character high: the domain of instrument-format presets.
constexpr std::uint32_t kDomainOVT4 = 0x4F565434;
constexpr std::uint32_t kPresetItemIdOVT4 = 3;
// u64 size, u32 1, u32 magic, u32 1, u32 0, uuid; then u64 24 and six u32 of the body header.
constexpr std::size_t kRecordHeadBytes = 40 + 32;
constexpr std::uint64_t kBodyHeaderSize = 24;
// Item trees this system writes are three levels deep; a deeper tree is damaged data.
constexpr int kMaxDepth = 32;

// Little-endian reads within one record; any read past its end marks the cursor failed and
// yields zeros, so a damaged record is refused without reading outside it.
class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) noexcept : m_data(data), m_size(size) {}

    bool ok() const noexcept { return m_ok; }
    bool atEnd() const noexcept { return m_at == m_size; }
    std::size_t left() const noexcept { return m_size - m_at; }
    const std::uint8_t* here() const noexcept { return m_data + m_at; }

    bool skip(std::size_t n) noexcept
    {
        if (!m_ok || n > left()) {
            m_ok = false;
            return false;
        }
        m_at += n;
        return true;
    }
    std::uint64_t u64() noexcept { return little(8); }
    std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(little(4)); }
    std::string string()
    {
        const std::uint32_t n = u32();
        const std::uint8_t* from = here();
        if (!skip(n))
            return {};
        return std::string(reinterpret_cast<const char*>(from), n);
    }

private:
    std::uint64_t little(std::size_t n) noexcept
    {
        const std::uint8_t* from = here();
        if (!skip(n))
            return 0;
        std::uint64_t v = 0;
        for (std::size_t i = n; i-- > 0;)
            v = v << 8 | from[i];
        return v;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

bool IsPresetKind(std::uint32_t domain, std::uint32_t itemId) noexcept
{
    return (domain == Item::kDomainOVSD && itemId == Preset::kItemId) ||
           (domain == kDomainOVT4 && itemId == kPresetItemIdOVT4);
}

bool ReadBinaryChunkBody(Cursor& in, BinaryChunk& chunk)
{
    const std::uint32_t compressed = in.u32();
    const std::uint64_t size = in.u64();
    const std::uint8_t* from = in.here();
    if (!in.ok() || size > in.left() || !in.skip(static_cast<std::size_t>(size)))
        return false;
    chunk.setUseCompression(compressed != 0);
    OV::GP::Stream& out = chunk.getWriteAccess(false);
    if (size > 0)
        out.writeRaw(from, static_cast<std::size_t>(size));
    const bool written = out.getStorage() != nullptr && !out.getStorage()->hasError();
    chunk.releaseWriteAccess();
    return written;
}

bool ReadPresetBody(Cursor& in, Preset& preset)
{
    SoundInfo2& info = preset.getSoundInfo();
    info.reset();
    info.name = in.string();
    const std::uint32_t levels = in.u32();
    // Every entry takes at least its u32 count: a count beyond the record is damage.
    if (!in.ok() || levels > in.left() / 4)
        return false;
    for (std::uint32_t i = 0; i < levels && in.ok(); ++i)
        info.setBankPathEntry(i, in.string());
    info.setDeviceTypeFlags(in.u32());
    ControllerGroupCollection groups;
    const std::uint32_t groupCount = in.u32();
    if (!in.ok() || groupCount > in.left() / 8)
        return false;
    for (std::uint32_t g = 0; g < groupCount && in.ok(); ++g) {
        ControllerGroupCollection::Group group;
        group.name = in.string();
        const std::uint32_t controllers = in.u32();
        if (!in.ok() || controllers > in.left() / 4)
            return false;
        for (std::uint32_t c = 0; c < controllers && in.ok(); ++c)
            group.controllers.push_back(in.string());
        groups.groups.push_back(std::move(group));
    }
    preset.setControllerGroups(groups);
    return in.ok();
}

bool ReadRecord(Cursor& in, Item* into, Item* parent, int depth, bool& tooDeep);

// The children of `item`: the rest of its record.
bool ReadChildren(Cursor& record, Item& item, BinaryChunk* ownChunk, std::uint32_t children, int depth,
                  bool& tooDeep)
{
    // Every child takes at least a record head.
    if (children > record.left() / kRecordHeadBytes)
        return false;
    for (std::uint32_t c = 0; c < children; ++c) {
        // A preset's first child is its own chunk, which it made at construction.
        if (c == 0 && ownChunk != nullptr && record.left() >= kRecordHeadBytes) {
            Cursor peek(record.here(), record.left());
            peek.skip(48);
            const std::uint32_t childDomain = peek.u32();
            const std::uint32_t childId = peek.u32();
            if (childDomain == Item::kDomainOVSD && childId == BinaryChunk::kItemId) {
                const std::uint64_t childSize = Cursor(record.here(), 8).u64();
                if (childSize < kRecordHeadBytes || childSize > record.left())
                    return false;
                Cursor child(record.here(), static_cast<std::size_t>(childSize));
                record.skip(static_cast<std::size_t>(childSize));
                child.skip(kRecordHeadBytes);
                if (!ReadBinaryChunkBody(child, *ownChunk) || !child.atEnd())
                    return false;
                continue;
            }
        }
        if (!ReadRecord(record, nullptr, &item, depth + 1, tooDeep))
            return false;
    }
    return record.ok() && record.atEnd();
}

// One record starting at `in`'s position; `into` is the item to fill (the root), or null to make
// one of the record's kind and append it to `parent`.
bool ReadRecord(Cursor& in, Item* into, Item* parent, int depth, bool& tooDeep)
{
    if (depth > kMaxDepth) {
        tooDeep = true;
        return false;
    }
    if (in.left() < kRecordHeadBytes)
        return false;
    const std::uint8_t* start = in.here();
    const std::uint64_t size = Cursor(start, 8).u64();
    if (size < kRecordHeadBytes || size > in.left())
        return false;
    Cursor record(start, static_cast<std::size_t>(size));
    in.skip(static_cast<std::size_t>(size));

    record.skip(8);
    const std::uint32_t one = record.u32();
    const std::uint32_t magic = record.u32();
    record.skip(8);
    ItemUuid uuid;
    std::memcpy(uuid.bytes.data(), record.here(), uuid.bytes.size());
    record.skip(uuid.bytes.size());
    const std::uint64_t bodyHeader = record.u64();
    const std::uint32_t domain = record.u32();
    const std::uint32_t itemId = record.u32();
    record.skip(12);
    const std::uint32_t children = record.u32();
    if (one != 1 || magic != ItemHeaderReader::kMagic || bodyHeader != kBodyHeaderSize)
        return false;

    if (into != nullptr) {
        if (domain != into->getDomain() || itemId != into->getItemId())
            return false;
        into->setUuid(uuid);
        return ReadChildren(record, *into, nullptr, children, depth, tooDeep);
    }

    std::unique_ptr<Item> made;
    BinaryChunk* ownChunk = nullptr;
    bool known = true;
    if (IsPresetKind(domain, itemId)) {
        auto preset = std::make_unique<Preset>(itemId, domain);
        ownChunk = preset->getPresetChunk();
        if (!ReadPresetBody(record, *preset))
            return false;
        made = std::move(preset);
    } else if (domain == Item::kDomainOVSD && itemId == BinaryChunk::kItemId) {
        auto chunk = std::make_unique<BinaryChunk>();
        if (!ReadBinaryChunkBody(record, *chunk))
            return false;
        made = std::move(chunk);
    } else {
        made = std::make_unique<Item>(itemId, domain);
        known = false;
    }
    made->setUuid(uuid);
    if (!ReadChildren(record, *made, ownChunk, children, depth, tooDeep)) {
        // A kind with a body of its own that this system does not read is left out whole; its
        // size already moved `in` past it. Nesting beyond the limit fails the whole tree.
        return !known && !tooDeep;
    }
    parent->appendChild(std::move(made));
    return true;
}

Preset* FindPreset(const Item& item) noexcept
{
    for (std::size_t i = 0; i < item.getNumChildren(); ++i) {
        Item* child = item.getChild(i);
        if (auto* preset = dynamic_cast<Preset*>(child))
            return preset;
        if (Preset* deeper = FindPreset(*child))
            return deeper;
    }
    return nullptr;
}

} // namespace

Repository::Result Repository::save(OV::GP::Stream& stream) const
{
    return m_root.write(stream) ? kResultOK : kResultWriteFailed;
}

Repository::Result Repository::load(const std::uint8_t* data, std::size_t size)
{
    m_root.removeAllChildren();
    m_root.setUuid(ItemUuid());
    Cursor in(data, data == nullptr ? 0 : size);
    bool tooDeep = false;
    if (!ReadRecord(in, &m_root, nullptr, 0, tooDeep) || !in.atEnd()) {
        m_root.removeAllChildren();
        return kResultReadFailed;
    }
    return kResultOK;
}

Repository::Result Repository::load(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen()) {
        m_root.removeAllChildren();
        return kResultReadFailed;
    }
    const std::vector<std::uint8_t> bytes = stream.readRest();
    return load(bytes.data(), bytes.size());
}

Preset* Repository::findFirstPreset() const noexcept
{
    return FindPreset(m_root);
}

} // namespace OV::SOUND
