#include "OVSound/BinaryChunk.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <cstring>

namespace OV::SOUND {

using OV::GP::IStorage;

namespace detail {

std::optional<std::uint64_t> RemainingBytes(Stream& stream)
{
    IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen() || storage->hasError())
        return std::nullopt;
    const std::int64_t at = storage->getPos64();
    storage->seek64(0, IStorage::eSeekEnd);
    const std::int64_t end = storage->getPos64();
    storage->seek64(at, IStorage::eSeekBegin);
    if (at < 0 || end < at || storage->hasError())
        return std::nullopt;
    return static_cast<std::uint64_t>(end - at);
}

bool StreamFailed(Stream& stream)
{
    IStorage* storage = stream.getStorage();
    return storage == nullptr || !storage->isOpen() || storage->hasError();
}

bool ReadWString(Stream& stream, std::string& text)
{
    IStorage* storage = stream.getStorage();
    if (StreamFailed(stream))
        return false;
    const std::int64_t at = storage->getPos64();
    const std::uint32_t units = stream.readU32();
    const std::optional<std::uint64_t> left = RemainingBytes(stream);
    if (!left || std::uint64_t(units) * 2 > *left)
        return false;
    storage->seek64(at, IStorage::eSeekBegin);
    text = stream.readWString();
    return !StreamFailed(stream);
}

} // namespace detail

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

Stream* BinaryChunk::getWriteAccess(bool keep)
{
    if (keep && hasBuffer())
        return &m_stream;
    m_stream.deInit();
    m_size = 0;
    if (!m_stream.init(IStorage::eAccessReadWrite, std::size_t(1024), 1.0f))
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
    if (m_size > 0)
        stream.writeRaw(getBinaryChunk(), static_cast<std::size_t>(m_size));
    return true;
}

bool BinaryChunk::read(Stream& stream, ReadContext*)
{
    const std::uint32_t version = stream.readU32();
    if (detail::StreamFailed(stream) || version != 1)
        return false;
    const std::uint64_t count = stream.readU64();
    m_stream.deInit();
    m_size = 0;
    if (detail::StreamFailed(stream))
        return false;
    if (count == 0)
        return true;
    // A count beyond the data is damage: refused before anything is sized by it.
    const std::optional<std::uint64_t> left = detail::RemainingBytes(stream);
    if (!left || count > *left || count > SIZE_MAX)
        return false;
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

BinaryChunkItem::BinaryChunkItem(const BinaryChunkItem& other) : Item(other), m_chunk(other.m_chunk), m_flag(other.m_flag)
{
}

BinaryChunkItem::~BinaryChunkItem() = default;

bool BinaryChunkItem::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void BinaryChunkItem::exportProperties(Properties& properties) const
{
    Item::exportProperties(properties);
    if (!isNotLoaded())
        properties.append("binary-chunk-size", m_chunk.getSize());
}

ResultType BinaryChunkItem::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    return m_chunk.write(stream, &context) ? ResultType::eOK : ResultType::eFailed;
}

ResultType BinaryChunkItem::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    const std::uint32_t version = stream.readU32();
    if (readFailed(stream))
        return ResultType::eFailed;
    if (version != 1)
        return ResultType::eWrongVersion;
    return m_chunk.read(stream, &context) ? ResultType::eOK : ResultType::eFailed;
}

} // namespace OV::SOUND
