#pragma once
// ov::moldari::data::MaxVectorSize: vector size trait with an initial and a maximum element count;
// the minimum stays the trait default, 0.

#include "moldari/data/VectorTrait.h"

#include <cstdint>

namespace ov::moldari::data {

class MaxVectorSize : public VectorTrait {
public:
    // Throws std::runtime_error when initialSize > maxSize.
    MaxVectorSize(std::uint64_t initialSize, std::uint64_t maxSize);

    std::uint64_t initialSize() const override;
    std::uint64_t maxSize() const override;

private:
    std::uint64_t m_initialSize;
    std::uint64_t m_maxSize;
};

} // namespace ov::moldari::data
