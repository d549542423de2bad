#pragma once
// ov::moldari::data::MinMaxVectorSize: vector size trait with an initial, a minimum and a maximum
// element count.

#include "moldari/data/VectorTrait.h"

#include <cstdint>

namespace ov::moldari::data {

class MinMaxVectorSize : public VectorTrait {
public:
    // Throws std::runtime_error unless minSize <= initialSize <= maxSize.
    MinMaxVectorSize(std::uint64_t initialSize, std::uint64_t minSize, std::uint64_t maxSize);

    std::uint64_t initialSize() const override;
    std::uint64_t minSize() const override;
    std::uint64_t maxSize() const override;

private:
    std::uint64_t m_initialSize;
    std::uint64_t m_minSize;
    std::uint64_t m_maxSize;
};

} // namespace ov::moldari::data
