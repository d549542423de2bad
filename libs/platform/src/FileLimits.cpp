/*
 * Raises the process's open file limits to a given minimum: the current pair is read, a pure
 * function plans the new pair, and setrlimit runs only when one of the two was too low.
 */
#include "platform/FileLimits.h"

#include <algorithm>
#include <sys/resource.h>

namespace platform {

namespace {

std::uint64_t fromSystem(rlim_t value) noexcept
{
    return value == RLIM_INFINITY ? OpenFileLimits::kUnlimited : static_cast<std::uint64_t>(value);
}

rlim_t toSystem(std::uint64_t value) noexcept
{
    return value == OpenFileLimits::kUnlimited ? RLIM_INFINITY : static_cast<rlim_t>(value);
}

} // namespace

std::optional<OpenFileLimits> planOpenFileLimits(OpenFileLimits current, std::uint64_t minimum) noexcept
{
    if (current.soft >= minimum && current.hard >= minimum)
        return std::nullopt;
    // Neither limit goes down: 1024 and 4096 with a minimum of 2048 become 2048 and 4096.
    return OpenFileLimits{std::max(current.soft, minimum), std::max(current.hard, minimum)};
}

bool readOpenFileLimits(OpenFileLimits& limits) noexcept
{
    rlimit value{};
    if (getrlimit(RLIMIT_NOFILE, &value) != 0)
        return false;
    limits = {fromSystem(value.rlim_cur), fromSystem(value.rlim_max)};
    return true;
}

bool raiseOpenFileLimits(std::uint64_t minimum) noexcept
{
    OpenFileLimits current;
    if (!readOpenFileLimits(current))
        return false;
    const std::optional<OpenFileLimits> wanted = planOpenFileLimits(current, minimum);
    if (!wanted)
        return true;
    const rlimit value{toSystem(wanted->soft), toSystem(wanted->hard)};
    // Raising the hard limit takes privilege; when refused, both limits stay as they were.
    return setrlimit(RLIMIT_NOFILE, &value) == 0;
}

} // namespace platform
