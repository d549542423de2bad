#pragma once
// Checks shared by every reader of stored records: how much the storage still holds, whether a
// read ran short, counts and wide strings checked against the remaining data before anything is
// sized by them, and the version 1 that every kind's own data begins with.

#include "OVSound/ResultType.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <cstdint>
#include <optional>
#include <string>

namespace OV::SOUND::records {

// The bytes from the stream position to the end of its storage; nothing when it is not usable.
std::optional<std::uint64_t> remainingBytes(OV::GP::Stream& stream);
// True when the storage is unusable or a read ran past its end.
bool failed(OV::GP::Stream& stream);
// A u32 count followed by `count` entries of at least `minEntryBytes` each: the count, or nothing
// when the rest of the storage cannot hold that many.
std::optional<std::uint32_t> readCount(OV::GP::Stream& stream, std::uint64_t minEntryBytes);
// A wide string (u32 count of UTF-16 units, the units); false, with only the count read, when
// the storage cannot hold the units, and false when the read ran short.
bool readWString(OV::GP::Stream& stream, std::string& text);
// The data version word: eOK for 1, eWrongVersion for any other, eFailed on a short read.
ResultType readDataVersion(OV::GP::Stream& stream);

} // namespace OV::SOUND::records
