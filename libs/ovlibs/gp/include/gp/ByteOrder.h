#pragma once
// Byte order of stored binary fields: a byte swap, and loads and stores of unaligned
// little- and big-endian fields. The copies go through memcpy, so the compiler emits one
// load or store (plus a bswap where the order differs from the host's). Pure; any thread.

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace OV::GP::ByteOrder {

// std::byteswap arrives with C++23; this is the same for the unsigned integer types.
template <std::unsigned_integral T>
constexpr T byteswap(T v) noexcept
{
    if constexpr (sizeof(T) == 1)
        return v;
    else if constexpr (sizeof(T) == 2)
        return __builtin_bswap16(v);
    else if constexpr (sizeof(T) == 4)
        return __builtin_bswap32(v);
    else {
        static_assert(sizeof(T) == 8);
        return __builtin_bswap64(v);
    }
}

template <std::unsigned_integral T>
T load(const void* p, std::endian order) noexcept
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return order == std::endian::native ? v : byteswap(v);
}

template <std::unsigned_integral T>
void store(void* p, T v, std::endian order) noexcept
{
    if (order != std::endian::native)
        v = byteswap(v);
    std::memcpy(p, &v, sizeof v);
}

inline std::uint16_t loadLE16(const void* p) noexcept { return load<std::uint16_t>(p, std::endian::little); }
inline std::uint32_t loadLE32(const void* p) noexcept { return load<std::uint32_t>(p, std::endian::little); }
inline std::uint64_t loadLE64(const void* p) noexcept { return load<std::uint64_t>(p, std::endian::little); }
inline std::uint16_t loadBE16(const void* p) noexcept { return load<std::uint16_t>(p, std::endian::big); }
inline std::uint32_t loadBE32(const void* p) noexcept { return load<std::uint32_t>(p, std::endian::big); }
inline std::uint64_t loadBE64(const void* p) noexcept { return load<std::uint64_t>(p, std::endian::big); }

inline void storeLE16(void* p, std::uint16_t v) noexcept { store(p, v, std::endian::little); }
inline void storeLE32(void* p, std::uint32_t v) noexcept { store(p, v, std::endian::little); }
inline void storeLE64(void* p, std::uint64_t v) noexcept { store(p, v, std::endian::little); }
inline void storeBE16(void* p, std::uint16_t v) noexcept { store(p, v, std::endian::big); }
inline void storeBE32(void* p, std::uint32_t v) noexcept { store(p, v, std::endian::big); }
inline void storeBE64(void* p, std::uint64_t v) noexcept { store(p, v, std::endian::big); }

} // namespace OV::GP::ByteOrder
