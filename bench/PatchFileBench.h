#pragma once
// What the patch load and save benchmarks share: file names from POSIX paths, wall-clock
// milliseconds, medians of the timed rounds, and the frames each zone's sample file holds.

#include "Core/BFileName.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessora::bench {

using Clock = std::chrono::steady_clock;

inline BFileName posixName(const std::string& path)
{
    BFileName name;
    name.FromOSPathUnicode(path.c_str(), BFileName::kStylePosix);
    return name;
}

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The frames of zone i: a ramp that differs per zone.
inline std::vector<std::int16_t> zoneFrames(int zone, int frames)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f)
        out[static_cast<std::size_t>(f)] = static_cast<std::int16_t>(((f + 1) * (zone % 97 + 3)) % 60000 - 30000);
    return out;
}

} // namespace tessora::bench
