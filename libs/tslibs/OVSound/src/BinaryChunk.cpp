#include "OVSound/BinaryChunk.h"

#include "gp/IStorage.h"

namespace OV::SOUND {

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

void BinaryChunk::writeBody(OV::GP::Stream& stream) const
{
    // Stored as it is; the flag records that the container was asked to compress it.
    stream.writeU32(m_compressed ? 1u : 0u);
    stream.writeU64(m_size);
    if (m_size > 0)
        stream.writeRaw(getBinaryChunk(), m_size);
}

} // namespace OV::SOUND
