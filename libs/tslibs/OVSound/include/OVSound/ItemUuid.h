#pragma once
// OV::SOUND::ItemUuid: the 128-bit identity of a stored item, as four fields. Stored as 16 bytes,
// each field little-endian and data4 byte by byte. A plain value; new items take a random one.

#include <array>
#include <cstdint>
#include <string>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

struct ItemUuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    // A fresh random version-4 uuid, its 16 bytes taken as the fields in memory order.
    static ItemUuid random();

    // The 16-byte stored form; both answer true (a short read shows in the storage's state).
    bool write(OV::GP::Stream& stream) const;
    bool read(OV::GP::Stream& stream);

    // Eleven decimal numbers separated by single spaces: data1, data2, data3, then each byte of data4.
    void exportString(std::string& text) const;

    friend bool operator==(const ItemUuid&, const ItemUuid&) = default;
};

} // namespace OV::SOUND
