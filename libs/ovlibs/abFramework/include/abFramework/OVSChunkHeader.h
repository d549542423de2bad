#pragma once
// OV::AB::OVSChunkHeader: the 8-byte header of a preset-reference chunk, two u32 words in the
// stream's byte order. A reader accepts the chunk only when the second word is 1.

#include <cstdint>

namespace OV::GP {
class Stream;
}

namespace OV::AB {

struct OVSChunkHeader {
    std::uint32_t first = 1;
    std::uint32_t second = 0;

    void read(OV::GP::Stream& stream);
    void write(OV::GP::Stream& stream) const;
};

} // namespace OV::AB
