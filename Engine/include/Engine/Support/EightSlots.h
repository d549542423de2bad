#pragma once
// Tests of eight neighbouring entries at once, for the per-block scans over arrays that are
// mostly empty (a voice's modulator and effect slots, the engine's and the host's channels).

#include <cstdint>
#include <cstring>

namespace eight_slots {

// Whether any of the pointers p[0] .. p[7] is set.
template <class T>
inline bool AnySet(T* const* p) noexcept
{
    const auto bits = [p](int k) { return reinterpret_cast<std::uintptr_t>(p[k]); };
    return (((bits(0) | bits(1)) | (bits(2) | bits(3))) | ((bits(4) | bits(5)) | (bits(6) | bits(7)))) != 0;
}

// Whether any of the flags f[0] .. f[7] is true.
inline bool AnyTrue(const bool* f) noexcept
{
    std::uint64_t bytes;
    std::memcpy(&bytes, f, sizeof bytes);
    return bytes != 0;
}

} // namespace eight_slots
