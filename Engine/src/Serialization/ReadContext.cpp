#include "Engine/Serialization/ReadContext.h"

#include "Engine/Serialization/BSerError.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <string>

namespace SER {

namespace {

// The stream pads a short read with zeros; only the position shows that bytes were missing.
template <class Read>
auto readChecked(OV::GP::Stream& stream, std::int64_t bytes, Read read)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen())
        throw BStreamBadRead();
    const std::int64_t before = storage->getPos64();
    auto value = read();
    if (storage->hasError() || storage->getPos64() != before + bytes)
        throw BStreamBadRead();
    return value;
}

} // namespace

std::uint32_t ReadContext::enterChunk(std::uint16_t expectedId)
{
    const std::uint16_t id = readU16();
    const std::uint32_t length = readU32();
    if (id != expectedId)
        throw BWrongChunk("expected chunk " + std::to_string(expectedId) + ", found " + std::to_string(id));
    // A length beyond the data is damage, not a chunk: refuse it before anything sizes by it.
    OV::GP::IStorage* storage = m_stream.getStorage();
    const std::int64_t here = storage->getPos64();
    storage->seek64(0, OV::GP::IStorage::eSeekEnd);
    const std::int64_t end = storage->getPos64();
    storage->seek64(here, OV::GP::IStorage::eSeekBegin);
    if (static_cast<std::int64_t>(length) > end - here)
        throw BStreamBadRead("chunk " + std::to_string(id) + " is longer than the data");
    return length;
}

std::uint8_t ReadContext::readU8()
{
    return readChecked(m_stream, 1, [this] { return m_stream.readU8(); });
}

bool ReadContext::readBool()
{
    return readU8() != 0;
}

std::uint16_t ReadContext::readU16()
{
    return readChecked(m_stream, 2, [this] { return m_stream.readU16(); });
}

std::int16_t ReadContext::readS16()
{
    return readChecked(m_stream, 2, [this] { return m_stream.readS16(); });
}

std::uint32_t ReadContext::readU32()
{
    return readChecked(m_stream, 4, [this] { return m_stream.readU32(); });
}

std::int32_t ReadContext::readS32()
{
    return readChecked(m_stream, 4, [this] { return m_stream.readS32(); });
}

float ReadContext::readF32()
{
    return readChecked(m_stream, 4, [this] { return m_stream.readF32(); });
}

} // namespace SER
