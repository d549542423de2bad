#pragma once
// How many bytes a readable storage still holds after its position, found by seeking to the end
// and back. Used by the count checks and the chunk searches of the read pass; loading thread.

#include "gp/IStorage.h"

#include <cstdint>
#include <optional>

namespace SER::detail {

// Empty when the storage cannot seek to its end (the position is restored); throws
// BStreamBadRead when the position cannot be restored afterwards.
std::optional<std::int64_t> BytesLeft(OV::GP::IStorage& storage);

} // namespace SER::detail
