#include "Engine/Serialization/WriteContext.h"

#include "Engine/Serialization/BSerError.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace SER {

void WriteContext::check()
{
    OV::GP::IStorage* storage = m_stream.getStorage();
    if (storage == nullptr || storage->hasError() || !storage->isOpen())
        throw BStreamBadWrite();
}

void WriteContext::createChunk(std::uint16_t id)
{
    writeU16(id);
    m_lengthFields.push_back(m_stream.getStorage()->getPos64());
    writeU32(0);
}

void WriteContext::completeChunk()
{
    if (m_lengthFields.empty())
        throw BStreamBadWrite("no open chunk");
    OV::GP::IStorage* storage = m_stream.getStorage();
    const std::int64_t field = m_lengthFields.back();
    m_lengthFields.pop_back();
    const std::int64_t end = storage->getPos64();
    const std::int64_t length = end - field - 4;
    if (length < 0 || length > 0xffffffffll)
        throw BStreamBadWrite("chunk too long");
    storage->seek64(field, OV::GP::IStorage::eSeekBegin);
    writeU32(static_cast<std::uint32_t>(length));
    storage->seek64(end, OV::GP::IStorage::eSeekBegin);
    check();
}

void WriteContext::writeU8(std::uint8_t v)
{
    m_stream.writeU8(v);
    check();
}

void WriteContext::writeBool(bool v)
{
    writeU8(v ? 1 : 0);
}

void WriteContext::writeU16(std::uint16_t v)
{
    m_stream.writeU16(v);
    check();
}

void WriteContext::writeS16(std::int16_t v)
{
    m_stream.writeS16(v);
    check();
}

void WriteContext::writeU32(std::uint32_t v)
{
    m_stream.writeU32(v);
    check();
}

void WriteContext::writeS32(std::int32_t v)
{
    m_stream.writeS32(v);
    check();
}

void WriteContext::writeF32(float v)
{
    m_stream.writeF32(v);
    check();
}

} // namespace SER
