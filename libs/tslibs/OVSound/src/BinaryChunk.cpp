#include "OVSound/BinaryChunk.h"

#include "gp/IStorage.h"

#include <algorithm>

namespace OV::SOUND {

BinaryChunk::BinaryChunk(const BinaryChunk& other) : Item(other), m_compressed(other.m_compressed)
{
    if (other.m_size > 0) {
        OV::GP::Stream& out = getWriteAccess(false);
        out.writeRaw(other.getBinaryChunk(), other.m_size);
        releaseWriteAccess();
    }
}

bool BinaryChunk::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemId && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

OV::GP::Stream& BinaryChunk::getWriteAccess(bool reuse)
{
    if (!m_open || !reuse) {
        m_data.deInit();
        m_open = m_data.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096));
        m_size = 0;
    }
    m_data.getStorage()->seek64(static_cast<std::int64_t>(m_size), OV::GP::IStorage::eSeekBegin);
    m_writing = true;
    return m_data;
}

void BinaryChunk::releaseWriteAccess()
{
    if (!m_writing)
        return;
    const std::int64_t end = m_data.getStorage()->getPos64();
    if (end > static_cast<std::int64_t>(m_size))
        m_size = static_cast<std::size_t>(end);
    m_writing = false;
}

OV::GP::Stream& BinaryChunk::getReadAccess(bool rewind)
{
    releaseWriteAccess();
    if (!m_open)
        m_open = m_data.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096));
    if (rewind)
        m_data.getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
    return m_data;
}

const std::uint8_t* BinaryChunk::getBinaryChunk() const noexcept
{
    return m_open ? m_data.getMemoryStorage().getData() : nullptr;
}

ResultType BinaryChunk::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemId, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    // Stored as it is; the flag records that the container was asked to compress it.
    stream.writeU32(m_compressed ? 1u : 0u);
    stream.writeU64(m_size);
    if (m_size > 0)
        stream.writeRaw(getBinaryChunk(), m_size);
    return ResultType::eOK;
}

ResultType BinaryChunk::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    const std::uint32_t version = stream.readU32();
    const std::uint32_t compressed = stream.readU32();
    const std::uint64_t size = stream.readU64();
    if (readFailed(stream))
        return ResultType::eFailed;
    if (version != 1)
        return ResultType::eWrongVersion;
    const std::optional<std::uint64_t> left = remainingBytes(stream);
    if (!left || size > *left)
        return ResultType::eFailed;
    m_compressed = compressed != 0;
    OV::GP::Stream& out = getWriteAccess(false);
    std::uint8_t piece[4096];
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, size - done));
        if (stream.getStorage()->read(piece, n) != n) {
            releaseWriteAccess();
            return ResultType::eFailed;
        }
        out.writeRaw(piece, n);
        done += n;
    }
    const bool written = out.getStorage() != nullptr && !out.getStorage()->hasError();
    releaseWriteAccess();
    return written ? ResultType::eOK : ResultType::eFailed;
}

} // namespace OV::SOUND
