#pragma once
// ov::moldari::data::VectorTrait: size trait of a vector type; tells how many elements a new or
// reset vector object starts with and how many it may hold. Traits are created only as shared
// objects and never change after construction, so any thread may read one.

#include <cstdint>
#include <memory>

namespace ov::moldari::data {

class VectorTrait : public std::enable_shared_from_this<VectorTrait> {
public:
    virtual ~VectorTrait();

    // Element count of a new or reset vector object; the base starts at the minimum.
    virtual std::uint64_t initialSize() const;
    virtual std::uint64_t minSize() const;
    // The base sets no upper limit.
    virtual std::uint64_t maxSize() const;

protected:
    VectorTrait() = default;
};

} // namespace ov::moldari::data
