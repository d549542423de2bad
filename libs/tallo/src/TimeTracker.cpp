/*
 * Counts nested starts per name and adds an interval to the totals when it closes. An entry in
 * runningClocks means the clock is running.
 */
#include "tallo/TimeTracker.h"

namespace ov::tallo::BusinessAnalytics {

void TimeTracker::clockOn(const std::string& name, Clock::time_point now)
{
    auto [it, inserted] = runningClocks.try_emplace(name);
    // Only the first start sets the time; later ones just raise the count.
    if (inserted)
        it->second.startTime = now;
    ++it->second.startCount;
}

void TimeTracker::clockOff(const std::string& name, Clock::time_point now)
{
    auto it = runningClocks.find(name);
    if (it == runningClocks.end())
        return;
    if (--it->second.startCount > 0)
        return;
    // Starts at 0 s and 3 s with stops at 5 s and 9.8 s add 9 once: overlaps are not doubled and
    // fractions are dropped.
    totals[name] += std::chrono::duration_cast<std::chrono::seconds>(now - it->second.startTime).count();
    runningClocks.erase(it);
}

void TimeTracker::stopAllClocks(Clock::time_point now)
{
    for (const auto& [name, interval] : runningClocks)
        totals[name] += std::chrono::duration_cast<std::chrono::seconds>(now - interval.startTime).count();
    runningClocks.clear();
}

std::int64_t TimeTracker::total(const std::string& name) const
{
    auto it = totals.find(name);
    return it == totals.end() ? 0 : it->second;
}

} // namespace ov::tallo::BusinessAnalytics
