#pragma once
// The two array forms shared by many bodies. Counted: u32 count (a placeholder patched after
// the elements), then the elements. Sparse: a presence bitmap of N/8 bytes (bit i of byte i/8,
// least significant bit first), then the bodies of the present slots in ascending order.
// Loading or saving thread.

#include "Engine/Serialization/BSerializable.h"
#include "Engine/Serialization/Chunked.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <cstdint>
#include <span>
#include <vector>

namespace SER::ARRAY {

// Writes a u32 0 and returns its position, for PatchCount (or PatchLength) after the elements.
std::int64_t BeginCount(OV::GP::Stream& stream);
// Writes `count` at the position BeginCount returned and returns to the end.
void PatchCount(OV::GP::Stream& stream, std::int64_t countPos, std::uint32_t count);
// Writes the number of bytes from after the u32 placeholder at lengthPos up to the position into
// that placeholder (lengths of chunks and sections); one beyond the u32 range is a write error.
void PatchLength(OV::GP::Stream& stream, std::int64_t lengthPos);
// Reads a u32 count and checks that `count` elements of at least `minBytesEach` can follow.
std::uint32_t ReadCount(OV::GP::Stream& stream, std::uint32_t minBytesEach);

// A counted array of bare object bodies: the count placeholder, each element's body, the patched
// count.
template <class Range>
void WriteBodies(OV::GP::Stream& stream, const Range& elements, WriteContext& context)
{
    const std::int64_t countPos = BeginCount(stream);
    std::uint32_t n = 0;
    for (const auto& element : elements) {
        SER::Write(stream, element, context);
        ++n;
    }
    PatchCount(stream, countPos, n);
}

// Presence bitmap of `slots` slots (a multiple of 8).
void WritePresence(OV::GP::Stream& stream, const std::vector<bool>& present);
// The same from plain flags, for writers of many objects that should not allocate a bitmap each.
void WritePresence(OV::GP::Stream& stream, std::span<const bool> present);
std::vector<bool> ReadPresence(OV::GP::Stream& stream, int slots);

} // namespace SER::ARRAY
