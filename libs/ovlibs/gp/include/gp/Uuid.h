#pragma once
// 128-bit identifiers in RFC 4122 byte order and text form. `OV::GP::UUID` is a value class for
// occasional identifiers; `ov::commons::UPID` identifies installed sound products. Both are plain
// values. The generators may be called from any thread: `randomUPID` keeps one random source per
// thread, `fastRandomUuid` shares one generator that a thread only tries to take, never waits for.

#include <array>
#include <cstdint>
#include <string>

#include "gp/CharSequence.h"

namespace ov::commons {

using UuidBytes = std::array<std::uint8_t, 16>;

struct UPID {
    UuidBytes data{};
};

bool operator==(const UPID& a, const UPID& b) noexcept;
bool operator!=(const UPID& a, const UPID& b) noexcept;
// Unsigned byte order from byte 0, which is the order of the text form.
bool operator<(const UPID& a, const UPID& b) noexcept;

// Keeps only the hexadecimal digits of the text, wherever they stand; exactly 32 are needed, else
// throws std::invalid_argument.
UuidBytes toUuid(OV::GP::CharSequence<char> text);
UPID toUPID(OV::GP::CharSequence<char> text);
UPID toUPID(const std::string& text);
UPID toUPID(const char* text);

// 36 lower-case characters, 8-4-4-4-12.
std::string toString(const UPID& id);

// Version-4 identifier from the calling thread's operating-system random source; throws the random
// source's error when "/dev/urandom" cannot be read.
UPID randomUPID();

// Version-4 identifier from a shared fast generator. Without a system call or allocation in the
// common path; falls back to randomUPID() when another thread holds the generator.
UPID fastRandomUuid();

} // namespace ov::commons

namespace OV::GP {

class UUID {
public:
    UUID() noexcept = default;
    explicit UUID(const std::string& text);

    // Throws std::invalid_argument and leaves the value unchanged unless the text holds exactly
    // 32 hexadecimal digits.
    void createFromString(const std::string& text);
    // Reads 16 bytes from "/dev/urandom" (opened for this call) and marks them version 4.
    void generateRandom();
    std::string toString() const;

    const ov::commons::UuidBytes& bytes() const noexcept { return m_bytes; }

    friend bool operator==(const UUID& a, const UUID& b) noexcept { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const UUID& a, const UUID& b) noexcept { return !(a == b); }

private:
    ov::commons::UuidBytes m_bytes{};
};

} // namespace OV::GP
