#pragma once
// BTimeConv: converts between Boost date-time values and whole seconds since 1970-01-01 00:00:00,
// the form in which the sampler stores file dates. No time zone or daylight-saving adjustment
// either way. Stateless apart from the epoch, built once; any thread.

#include <cstdint>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class BTimeConv {
public:
    BTimeConv() = delete;

    // Truncates toward zero; special values give their raw tick count in seconds
    // (not-a-date-time and +infinity 9223372036854, -infinity -9223372036854).
    static std::int64_t dateTime_to_sec1970(boost::posix_time::ptime time);
    // Counts from 9223372036854 upward have no defined date.
    static boost::posix_time::ptime sec1970_to_dateTime(unsigned long long seconds);
};
