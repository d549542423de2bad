#pragma once
// BFileType: the tables behind BFile's file-type detection: four-character Finder type codes,
// the extensions the sampler knows by name, and the mapping from type codes to the extensions
// they stand for (the virtual extension of files from older systems that carry no extension).
// Constant data and pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace BFileType {

// Four characters packed into 32 bits, the first in the most significant byte.
constexpr std::uint32_t Code(const char (&text)[5]) noexcept
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// What readers pass for "any type": "XXXX".
inline constexpr std::uint32_t kReadOnly = Code("XXXX");
// "????": no type.
inline constexpr std::uint32_t kUnknown = Code("????");
// The creator code of files the sampler creates with a type code.
inline constexpr std::uint32_t kCreator = Code("Ov$D");

// Exact membership in the 28 extensions recognised without a type code (upper case).
bool IsKnownExtension(std::string_view upperCaseExtension) noexcept;

// The extension a type code stands for; null for codes without one.
const char* ExtensionForTypeCode(std::uint32_t typeCode) noexcept;

} // namespace BFileType
