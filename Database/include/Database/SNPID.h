#pragma once
// OV::PA::SNPID: the product id of a sound product (content library). A plain value.

#include <cstdint>

namespace OV::PA {

struct SNPID {
    std::uint32_t value = 0;

    friend bool operator==(const SNPID&, const SNPID&) = default;
};

} // namespace OV::PA
