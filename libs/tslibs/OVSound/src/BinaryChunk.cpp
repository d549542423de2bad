#include "OVSound/BinaryChunk.h"

#include "OVSound/ReadContext.h"
#include "OVSound/RecordReading.h"

#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

#include <cstring>

namespace OV::SOUND {

using OV::GP::IStorage;

namespace {

// Room kept before a written chunk's bytes for the record that carries it (item frames, base
// item, versions and count: well under this), so that the record can be built around the
// chunk's bytes where they lie.
constexpr std::size_t kRoomBefore = 512;

} // namespace

BinaryChunk::BinaryChunk(const BinaryChunk& other) : m_size(0)
{
    if (!other.hasBuffer() || other.m_size == 0)
        return;
    if (!m_stream.init(IStorage::eAccessReadWrite, static_cast<std::size_t>(other.m_size), 0.1f))
        return;
    std::memcpy(m_stream.getMemoryStorage().getData(), other.getBinaryChunk(), static_cast<std::size_t>(other.m_size));
    m_size = other.m_size;
}

BinaryChunk::~BinaryChunk() = default;

bool BinaryChunk::hasBuffer() const noexcept
{
    return m_stream.getMemoryStorage().isOpen() && m_stream.getMemoryStorage().getData() != nullptr;
}

void BinaryChunk::clear() noexcept
{
    m_stream.deInit();
    m_image.reset();
    m_size = 0;
}

bool BinaryChunk::ownBuffer()
{
    if (!m_image)
        return true;
    // The image stays alive until the bytes are copied out of it.
    const std::shared_ptr<OV::GP::MemoryStorage> image = std::move(m_image);
    const unsigned char* bytes = m_stream.getMemoryStorage().getData();
    const std::int64_t at = m_stream.getMemoryStorage().getPos64();
    m_stream.deInit();
    if (!m_stream.init(IStorage::eAccessReadWrite, static_cast<std::size_t>(m_size), 0.1f)) {
        m_size = 0;
        return false;
    }
    if (m_size > 0)
        std::memcpy(m_stream.getMemoryStorage().getData(), bytes, static_cast<std::size_t>(m_size));
    m_stream.setByteOrder(OV::GP::Endian::eLittleEndian);
    m_stream.getMemoryStorage().seek64(at > 0 ? at : 0, IStorage::eSeekBegin);
    return true;
}

Stream* BinaryChunk::getWriteAccess(bool keep)
{
    if (keep && hasBuffer())
        return ownBuffer() ? &m_stream : nullptr;
    clear();
    if (!m_stream.getMemoryStorage().initWithRoomBefore(IStorage::eAccessReadWrite, std::size_t(1024), 1.0f,
                                                        kRoomBefore))
        return nullptr;
    m_stream.setByteOrder(OV::GP::Endian::eLittleEndian);
    return &m_stream;
}

bool BinaryChunk::releaseWriteAccess()
{
    if (!hasBuffer())
        return false;
    const std::int64_t at = m_stream.getMemoryStorage().getPos64();
    m_size = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    return true;
}

Stream* BinaryChunk::getReadAccess(bool rewind) const
{
    if (rewind && m_stream.getMemoryStorage().isOpen())
        m_stream.getMemoryStorage().seek64(0, IStorage::eSeekBegin);
    return &m_stream;
}

const std::uint8_t* BinaryChunk::getBinaryChunk() const noexcept
{
    return hasBuffer() ? m_stream.getMemoryStorage().getData() : nullptr;
}

bool BinaryChunk::write(Stream& stream, WriteContext*) const
{
    stream.writeU32(1);
    stream.writeU64(m_size);
    if (m_size == 0)
        return true;
    // A record being built in memory that allows it goes on in the chunk's own buffer instead of
    // copying the bytes (a chunk tree is megabytes).
    auto* into = dynamic_cast<OV::GP::MemoryStorage*>(stream.getStorage());
    if (into == nullptr ||
        !into->appendInPlace(m_stream.getMemoryStorage(), static_cast<std::size_t>(m_size)))
        stream.writeRaw(getBinaryChunk(), static_cast<std::size_t>(m_size));
    return true;
}

bool BinaryChunk::read(Stream& stream, ReadContext* context)
{
    const std::uint32_t version = stream.readU32();
    if (records::failed(stream) || version != 1)
        return false;
    const std::uint64_t count = stream.readU64();
    clear();
    if (records::failed(stream))
        return false;
    if (count == 0)
        return true;
    // A count beyond the data is damage: refused before anything is sized by it.
    const std::optional<std::uint64_t> left = records::remainingBytes(stream);
    if (!left || count > *left || count > SIZE_MAX)
        return false;
    if (adopt(stream, context, count))
        return true;
    if (!m_stream.init(IStorage::eAccessReadWrite, static_cast<std::size_t>(count), 0.1f))
        return false;
    m_stream.setByteOrder(OV::GP::Endian::eLittleEndian);
    const std::size_t n = static_cast<std::size_t>(count);
    if (stream.getStorage()->read(m_stream.getMemoryStorage().getData(), n) != n) {
        m_stream.deInit();
        return false;
    }
    m_size = count;
    return true;
}

bool BinaryChunk::adopt(Stream& stream, const ReadContext* context, std::uint64_t count)
{
    if (context == nullptr || !context->decodedImage || stream.getStorage() != context->decodedImage.get())
        return false;
    OV::GP::MemoryStorage& image = *context->decodedImage;
    // A small chunk would keep a large image alive for nothing.
    if (count < image.getSize() / 2)
        return false;
    const std::int64_t at = image.getPos64();
    if (at < 0)
        return false;
    if (!m_stream.init(IStorage::eAccessReadWrite, image.getData() + at, static_cast<std::size_t>(count)))
        return false;
    m_stream.setByteOrder(OV::GP::Endian::eLittleEndian);
    image.seek64(static_cast<std::int64_t>(count), IStorage::eSeekCurrent);
    m_image = context->decodedImage;
    m_size = count;
    return true;
}

void ChunkCarrierItem::exportChunkProperties(Properties& properties, const BinaryChunk& chunk) const
{
    Item::exportProperties(properties);
    if (!isNotLoaded())
        properties.append("binary-chunk-size", chunk.getSize());
}

ResultType ChunkCarrierItem::writeWithChunk(Stream& stream, WriteContext& context, std::uint32_t itemID,
                                            const BinaryChunk& chunk) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, itemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    return chunk.write(stream, &context) ? ResultType::eOK : ResultType::eFailed;
}

ResultType ChunkCarrierItem::readWithChunk(Stream& stream, ReadContext& context, BinaryChunk& chunk)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    return chunk.read(stream, &context) ? ResultType::eOK : ResultType::eFailed;
}

BinaryChunkItem::BinaryChunkItem(const BinaryChunkItem& other)
    : ChunkCarrierItem(other), m_chunk(other.m_chunk), m_flag(other.m_flag)
{
}

BinaryChunkItem::~BinaryChunkItem() = default;

bool BinaryChunkItem::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void BinaryChunkItem::exportProperties(Properties& properties) const
{
    exportChunkProperties(properties, m_chunk);
}

ResultType BinaryChunkItem::writeItem(Stream& stream, WriteContext& context) const
{
    return writeWithChunk(stream, context, kItemID, m_chunk);
}

ResultType BinaryChunkItem::readItem(Stream& stream, ReadContext& context)
{
    return readWithChunk(stream, context, m_chunk);
}

} // namespace OV::SOUND
