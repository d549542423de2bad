#pragma once
// OV::SOUND::ItemUuid: the identity of a stored item (16 bytes). Held through a unique pointer
// by the object it identifies and dropped when that object is reset.

#include <array>
#include <cstdint>

namespace OV::SOUND {

struct ItemUuid {
    std::array<std::uint8_t, 16> bytes{};

    friend bool operator==(const ItemUuid&, const ItemUuid&) = default;
};

} // namespace OV::SOUND
