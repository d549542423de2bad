#pragma once
// Helpers shared by the effect parameter struct bodies: value sequences in stream order, version
// and range checks that raise the serialisation errors. Loading or saving thread.

#include "Engine/Serialization/BSerError.h"
#include "gp/Stream.h"

#include <cstdint>
#include <initializer_list>

namespace fxchunk {

// Folds run left to right, so the values go in the order they are listed.
template <class... F>
void ReadF32s(OV::GP::Stream& stream, F&... values)
{
    ((values = stream.readF32()), ...);
}

template <class... F>
void WriteF32s(OV::GP::Stream& stream, const F&... values)
{
    (stream.writeF32(values), ...);
}

template <class... B>
void ReadBools(OV::GP::Stream& stream, B&... values)
{
    ((values = stream.readBoolean()), ...);
}

template <class... B>
void WriteBools(OV::GP::Stream& stream, const B&... values)
{
    (stream.writeBoolean(values), ...);
}

inline void RequireVersion(std::uint16_t version, std::initializer_list<std::uint16_t> accepted)
{
    for (std::uint16_t v : accepted)
        if (v == version)
            return;
    throw SER::BUnknownVersion();
}

// An enumerated s32 in lo..hi; anything else is a damaged file.
inline std::int32_t ReadRanged(OV::GP::Stream& stream, std::int32_t lo, std::int32_t hi)
{
    const std::int32_t value = stream.readS32();
    if (value < lo || value > hi)
        throw SER::BWrongValue();
    return value;
}

// Refuses to write a value that the reader would refuse.
inline void WriteRanged(OV::GP::Stream& stream, std::int32_t value, std::int32_t lo, std::int32_t hi)
{
    if (value < lo || value > hi)
        throw SER::BWrongValue();
    stream.writeS32(value);
}

// A counted f32 array into at most `capacity` values; surplus values are read and dropped so that
// the fields after the array stay in place. Values beyond a shorter array keep theirs.
void ReadCountedF32(OV::GP::Stream& stream, float* values, int capacity);
void WriteCountedF32(OV::GP::Stream& stream, const float* values, int count);

} // namespace fxchunk
