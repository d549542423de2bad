#pragma once
// Single-byte text encodings the platform layer reads: Mac Roman (the system's 8-bit code page)
// and Windows Latin-1 (code page 1252). Constant tables, shared by every thread.

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

enum class TextEncoding : std::uint32_t {
    MacRoman = 0,
    WindowsLatin1 = 1,
    UTF8 = 2,
};

// The encoding of 8-bit text the system hands out without saying which.
TextEncoding systemEncoding() noexcept;

namespace encodings {

// Marks a byte that has no character in the encoding (five bytes of Windows Latin-1).
inline constexpr char16_t kUnmapped = 0xFFFF;

// Byte to UTF-16 unit; every mapped value is a single BMP unit.
const std::array<char16_t, 256>& macRoman() noexcept;
const std::array<char16_t, 256>& windowsLatin1() noexcept;

// The table of a single-byte encoding, or null for UTF-8.
const std::array<char16_t, 256>* tableFor(TextEncoding encoding) noexcept;

// The byte that stands for the code unit in the single-byte encoding, if it has one.
std::optional<unsigned char> encodeByte(TextEncoding encoding, char16_t unit) noexcept;

} // namespace encodings
} // namespace platform
