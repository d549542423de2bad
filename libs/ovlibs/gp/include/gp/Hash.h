#pragma once
// Stateless fingerprints, callable from any thread: cryptographic digests (MD5, SHA-1, SHA-256)
// over OpenSSL, the zlib-compatible CRC-32 and the non-cryptographic CityHash64 (v1.1).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OV::GP::HASH {

// Any value other than the three below selects no digest (an empty result).
enum eHashType : std::int32_t {
    eMD5 = 1,
    eSHA1 = 2,
    eSHA256 = 3,
};

// A null data pointer is taken as empty input whatever the count says.
std::vector<std::uint8_t> getHashBinary(const void* data, std::size_t count, eHashType type);
// The digest as lower-case hexadecimal text, high nibble first.
std::string getHash(const void* data, std::size_t count, eHashType type);
std::string getHash(const std::string& text, eHashType type);

} // namespace OV::GP::HASH

// CRC-32 (reflected 0xEDB88320, preset all ones, result inverted), chained like zlib's crc32:
// pass the CRC of the previous part, or 0 to start. Runs on libdeflate's carry-less-multiply kernel.
std::uint32_t crc32_fast(const void* data, std::size_t length, std::uint32_t previousCrc32 = 0) noexcept;
// The same CRC by slicing-by-16 tables, without libdeflate.
std::uint32_t crc32_16bytes(const void* data, std::size_t length, std::uint32_t previousCrc32 = 0) noexcept;

// Unseeded CityHash64 v1.1, bit-identical to the published algorithm (little-endian reads).
std::uint64_t CityHash64(const char* s, std::size_t len) noexcept;
