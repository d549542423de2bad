#pragma once
// The process's limit on open files (RLIMIT_NOFILE), raised by the engine so that many samples
// can stream from disk at once. Raising is best effort: a refusal keeps the old limits. Plain
// functions; call from the main thread (the limit is process-wide).

#include <cstdint>
#include <optional>

namespace platform {

struct OpenFileLimits {
    static constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
    bool operator==(const OpenFileLimits&) const noexcept = default;
};

// Where `current` has a soft or hard limit below `minimum`, the limits with each raised to at
// least `minimum`; nothing when both already reach it. Pure, so every case can be checked.
std::optional<OpenFileLimits> planOpenFileLimits(OpenFileLimits current, std::uint64_t minimum) noexcept;
// False when the system does not answer.
bool readOpenFileLimits(OpenFileLimits& limits) noexcept;
// Applies planOpenFileLimits to the process. True when the limits reach `minimum` afterwards
// (also when nothing had to change); false when the system refused, the old limits then stay.
bool raiseOpenFileLimits(std::uint64_t minimum) noexcept;

} // namespace platform
