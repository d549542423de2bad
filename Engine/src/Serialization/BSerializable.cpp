#include "Engine/Serialization/BSerializable.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "Serialization/FieldBlock.h"
#include "Serialization/StorageExtent.h"

#include <algorithm>

namespace SER {

namespace {

// Closed or failed storages cannot be trusted for reading or writing; reaching the end is fine.
bool StorageUsable(const OV::GP::Stream& stream)
{
    const OV::GP::IStorage* storage = stream.getStorage();
    return storage != nullptr && storage->isOpen() && !storage->hasError();
}

} // namespace

void Write(OV::GP::Stream& stream, const BSerializable& object, WriteContext& context)
{
    // preWrite may bring derived values up to date before they are written.
    const_cast<BSerializable&>(object).preWrite(context);
    // The structured flag and the version in one write.
    PutLowBytes(stream, (object.isDataStructured() ? 1u : 0u) | OrderedU16(stream, object.getStructVersion()) << 8, 3);
    object.doWrite(stream, context);
    CheckWritable(stream);
    const_cast<BSerializable&>(object).postWrite();
}

void Read(OV::GP::Stream& stream, BSerializable& object, ReadContext& context)
{
    object.preRead();
    const bool structured = stream.readBoolean();
    CheckReadable(stream);
    if (structured != object.isDataStructured())
        throw BWrongChunk();
    const std::uint16_t version = stream.readU16();
    CheckReadable(stream);
    if (version > object.getStructVersion())
        throw BFutureVersion();
    object.doRead(stream, version, context);
    CheckReadable(stream);
    object.postRead(version, context);
}

void CheckReadable(OV::GP::Stream& stream)
{
    if (!StorageUsable(stream))
        throw BStreamBadRead();
}

namespace detail {

void CheckStorageWritable(OV::GP::Stream& stream)
{
    if (!StorageUsable(stream))
        throw BStreamBadWrite();
}

std::optional<std::int64_t> BytesLeft(OV::GP::IStorage& storage)
{
    const std::int64_t here = storage.getPos64();
    if (here < 0 || storage.hasError())
        throw BStreamBadRead();
    storage.seek64(0, OV::GP::IStorage::eSeekEnd);
    const bool known = !storage.hasError();
    const std::int64_t end = known ? storage.getPos64() : -1;
    storage.seek64(here, OV::GP::IStorage::eSeekBegin);
    if (storage.hasError() || storage.getPos64() != here)
        throw BStreamBadRead();
    if (!known || end < here)
        return std::nullopt;
    return end - here;
}

} // namespace detail

void CheckCount(OV::GP::Stream& stream, std::uint64_t count, std::uint64_t minBytesEach)
{
    CheckReadable(stream);
    // A storage that cannot tell its end leaves the check to the reads that follow.
    const std::optional<std::int64_t> left = detail::BytesLeft(*stream.getStorage());
    if (!left)
        return;
    // Every element takes at least one byte, so even a zero minimum bounds the count.
    const std::uint64_t each = std::max<std::uint64_t>(minBytesEach, 1);
    if (count > static_cast<std::uint64_t>(*left) / each)
        throw BStreamBadRead();
}

} // namespace SER
