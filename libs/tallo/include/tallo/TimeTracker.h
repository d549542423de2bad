#pragma once
// BusinessAnalytics::TimeTracker: named usage clocks. A clock runs from its first start until as
// many stops have followed; the whole seconds in between are added to the clock's total.
// Owned by the session (SessionInfo); not locked itself, the session serialises calls.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace ov::tallo::BusinessAnalytics {

class TimeTracker {
public:
    using Clock = std::chrono::steady_clock;

    struct Interval {
        Clock::time_point startTime{};
        std::int64_t startCount = 0;
    };

    void clockOn(const std::string& name) { clockOn(name, Clock::now()); }
    // A stop of a clock that is not running does nothing.
    void clockOff(const std::string& name) { clockOff(name, Clock::now()); }
    void stopAllClocks() { stopAllClocks(Clock::now()); }

    void clockOn(const std::string& name, Clock::time_point now);
    void clockOff(const std::string& name, Clock::time_point now);
    void stopAllClocks(Clock::time_point now);

    // Accumulated whole seconds; 0 for a clock that never ran to a stop.
    std::int64_t total(const std::string& name) const;
    bool isRunning(const std::string& name) const { return runningClocks.count(name) != 0; }

    std::map<std::string, Interval> runningClocks;
    std::map<std::string, std::int64_t> totals;
};

} // namespace ov::tallo::BusinessAnalytics
