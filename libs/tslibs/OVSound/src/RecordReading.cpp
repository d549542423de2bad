/*
 * Reading helpers for item records that compare counts with the bytes left before relying on them,
 * and report storage failure through their result.
 */
#include "OVSound/RecordReading.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::SOUND::records {

using OV::GP::IStorage;

std::optional<std::uint64_t> remainingBytes(OV::GP::Stream& stream)
{
    IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen() || storage->hasError())
        return std::nullopt;
    const std::int64_t at = storage->getPos64();
    storage->seek64(0, IStorage::eSeekEnd);
    const std::int64_t end = storage->getPos64();
    // The measuring seek must be undone, or the caller's next read would start at the end.
    storage->seek64(at, IStorage::eSeekBegin);
    if (at < 0 || end < at || storage->hasError())
        return std::nullopt;
    return static_cast<std::uint64_t>(end - at);
}

bool failed(OV::GP::Stream& stream)
{
    IStorage* storage = stream.getStorage();
    return storage == nullptr || !storage->isOpen() || storage->hasError();
}

std::optional<std::uint32_t> readCount(OV::GP::Stream& stream, std::uint64_t minEntryBytes)
{
    const std::uint32_t n = stream.readU32();
    const std::optional<std::uint64_t> left = remainingBytes(stream);
    // With 9 bytes left and entries of at least 2, 9 / 2 gives 4, so a count of 5 is refused.
    // Dividing avoids the overflow a product could have; minEntryBytes must not be 0.
    if (!left || n > *left / minEntryBytes)
        return std::nullopt;
    return n;
}

bool readWString(OV::GP::Stream& stream, std::string& text)
{
    IStorage* storage = stream.getStorage();
    if (failed(stream))
        return false;
    const std::int64_t at = storage->getPos64();
    if (!readCount(stream, 2))
        return false;
    // The count was read only to check it, so the position goes back and the stream reads the
    // string from its beginning.
    storage->seek64(at, IStorage::eSeekBegin);
    text = stream.readWString();
    return !failed(stream);
}

ResultType readDataVersion(OV::GP::Stream& stream)
{
    const std::uint32_t version = stream.readU32();
    if (failed(stream))
        return ResultType::eFailed;
    return version == 1 ? ResultType::eOK : ResultType::eWrongVersion;
}

} // namespace OV::SOUND::records
