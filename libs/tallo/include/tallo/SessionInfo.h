#pragma once
// BusinessAnalytics::SessionInfo: what one run of the program records for usage analytics: for
// now the usage clocks of content libraries, keyed "Content:" followed by the product id in
// decimal. Nothing is sent anywhere. One process-wide object (instance()); every call may come
// from any thread and is serialised by the session's mutex.

#include "tallo/TimeTracker.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace ov::tallo::BusinessAnalytics {

inline constexpr const char* contentPrefix = "Content:";

// The host the program runs in; filled by the host glue once it reports anything.
struct HostInfo {
    std::string hostName;
    std::string hostVersion;
};

class SessionInfo {
public:
    enum TimeTracking : int { Stop = 0, Start = 1 };

    static SessionInfo& instance();
    static TimeTracking fromBool(bool start) noexcept { return start ? Start : Stop; }
    static std::string contentClockName(std::uint32_t productId);

    // [any thread] Starts or stops one use of the product's clock; an instrument starts it when
    // its loading is done and stops it when it is destroyed.
    void trackLibraryUsageTime(std::uint32_t productId, TimeTracking mode);

    // [any thread] Accumulated seconds of a product's clock, and whether it is running.
    std::int64_t libraryUsageSeconds(std::uint32_t productId) const;
    bool libraryClockRunning(std::uint32_t productId) const;
    // [any thread] Closes every running clock into the totals (at the end of the session).
    void stopAllClocks();

private:
    mutable std::mutex m_mutex;
    TimeTracker m_timeTracker;
};

inline HostInfo hostInfo;

} // namespace ov::tallo::BusinessAnalytics

// The name the rest of the program uses.
namespace BusinessAnalytics = ov::tallo::BusinessAnalytics;
