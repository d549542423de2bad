#pragma once
// Byte orders of the stored binary formats. Values are part of those formats: 1 little-endian
// (the host's order), 2 big-endian. Any value other than 1 is read and written swapped.

#include <cstdint>

namespace OV::GP {

struct Endian {
    enum eByteOrder : std::int32_t { eLittleEndian = 1, eBigEndian = 2 };
};

} // namespace OV::GP
