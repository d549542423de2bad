#include "Engine/Samples/BMissingSamples.h"

#include "Core/BString.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdlib>
#include <limits>

BMissingSamples::Key BMissingSamples::KeyOf(const BFileName& name)
{
    std::string path;
    name.ToOSPath(path, BFileName::kStylePosix);
    return {std::move(path), std::string(name.ToNewStylePath().c_str())};
}

bool BMissingSamples::addMissing(const BMissingSampleResolveInfo& record)
{
    return m_records.emplace(KeyOf(record.referencedFileName), record).second;
}

BMissingSampleResolveInfo* BMissingSamples::getMissingInfo(const BFileName& referenced)
{
    // Asked for every sample of a load, and mostly of an empty set: the key costs more than the
    // look-up.
    if (m_records.empty())
        return nullptr;
    const auto at = m_records.find(KeyOf(referenced));
    return at != m_records.end() ? &at->second : nullptr;
}

const BMissingSampleResolveInfo* BMissingSamples::getMissingInfo(const BFileName& referenced) const
{
    if (m_records.empty())
        return nullptr;
    const auto at = m_records.find(KeyOf(referenced));
    return at != m_records.end() ? &at->second : nullptr;
}

bool BMissingSamples::hasUnresolved() const noexcept
{
    for (const auto& [key, record] : m_records)
        if (record.resolvedFileName.IsEmpty())
            return true;
    return false;
}

void BMissingSamples::skipUnresolved() noexcept
{
    for (auto& [key, record] : m_records)
        if (record.resolvedFileName.IsEmpty())
            record.state = BMissingSampleResolveInfo::kSkip;
}

bool BMissingSamples::TimeStampsEqual(const boost::posix_time::ptime& stored, const boost::posix_time::ptime& current,
                                      bool insideContainer) noexcept
{
    if (stored.is_special() || current.is_special())
        return false;
    // Whole seconds, truncated toward zero. A difference beyond the 32-bit range of seconds
    // (over 68 years) is kept at its bound rather than wrapped, which could make it look small.
    const std::int64_t seconds = (stored - current).total_microseconds() / 1000000;
    constexpr std::int64_t kBound = std::numeric_limits<std::int32_t>::max();
    const std::int64_t s = seconds > kBound ? kBound : seconds < -kBound ? -kBound : seconds;
    const std::int64_t magnitude = std::llabs(s);
    if (magnitude <= 7)
        return true;
    // A container's time stamp may come back shifted by whole hours (time zones, daylight saving).
    return insideContainer && magnitude / 3600 <= 23 && std::llabs(s % 3600) <= 7;
}
