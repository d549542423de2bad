#pragma once
// ov::moldari::utils::Id: process-wide unique ids for objects of the creation-tool data model
// (every new group takes one). Lock-free; get() may be called from any thread.

#include <cstdint>

namespace ov::moldari::utils {

class Id {
public:
    Id() = delete;
    // The next id, counting up from 1; never repeats within a run.
    static std::uint64_t get() noexcept;
};

} // namespace ov::moldari::utils
