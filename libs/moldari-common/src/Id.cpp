/*
 * Takes ids from one atomic counter; relaxed order suffices, as only uniqueness matters.
 */
#include "moldari/utils/Id.h"

#include <atomic>

namespace ov::moldari::utils {

std::uint64_t Id::get() noexcept
{
    static std::atomic<std::uint64_t> s_next{1};
    return s_next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace ov::moldari::utils
