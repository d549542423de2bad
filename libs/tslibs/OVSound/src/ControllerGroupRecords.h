#pragma once
// Checks shared by the readers of controller and automation records: how much the storage still
// holds, whether a read ran short, and a wide string whose length is checked before it is read.

#include <cstdint>
#include <optional>
#include <string>

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::SOUND::records {

// The bytes from the stream position to the end of its storage; nothing when it is not usable.
inline std::optional<std::uint64_t> remainingBytes(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen() || storage->hasError())
        return std::nullopt;
    const std::int64_t at = storage->getPos64();
    storage->seek64(0, OV::GP::IStorage::eSeekEnd);
    const std::int64_t end = storage->getPos64();
    storage->seek64(at, OV::GP::IStorage::eSeekBegin);
    if (at < 0 || end < at || storage->hasError())
        return std::nullopt;
    return static_cast<std::uint64_t>(end - at);
}

// True when the storage is unusable or a read ran past its end.
inline bool failed(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    return storage == nullptr || !storage->isOpen() || storage->hasError();
}

// A u32 count followed by `count` entries of at least `minEntryBytes` each: the count, or nothing
// when the rest of the storage cannot hold that many.
inline std::optional<std::uint32_t> readCount(OV::GP::Stream& stream, std::uint64_t minEntryBytes)
{
    const std::uint32_t n = stream.readU32();
    const std::optional<std::uint64_t> left = remainingBytes(stream);
    if (!left || n > *left / minEntryBytes)
        return std::nullopt;
    return n;
}

// A wide string (u32 count of UTF-16 units, the units); false, with only the count read, when
// the storage cannot hold the units, and false when the read ran short.
inline bool readWString(OV::GP::Stream& stream, std::string& text)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (failed(stream))
        return false;
    const std::int64_t at = storage->getPos64();
    const std::optional<std::uint32_t> units = readCount(stream, 2);
    if (!units)
        return false;
    storage->seek64(at, OV::GP::IStorage::eSeekBegin);
    text = stream.readWString();
    return !failed(stream);
}

} // namespace OV::SOUND::records
