#pragma once
// OV::GP::DateTime: stored forms and conversions of the date-time values (points in time,
// calendar dates, durations at microsecond resolution, as Boost.Date_Time defines them).
// Static and stateless; any thread.

#include <cstdint>
#include <string>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace OV::GP {

class Stream;

// A file time of the operating system: seconds since 1904-01-01 00:00:00 UTC in 48 bits
// (high and low part) and a fraction in 1/65536 seconds.
struct UTCDateTime {
    std::uint16_t highSeconds = 0;
    std::uint32_t lowSeconds = 0;
    std::uint16_t fraction = 0;
};

class DateTime {
public:
    using ptime = boost::posix_time::ptime;
    using date = boost::gregorian::date;
    using time_duration = boost::posix_time::time_duration;

    static void write(Stream& stream, ptime const& value);
    static void write(Stream& stream, date const& value);
    static void write(Stream& stream, time_duration const& value);
    // Invalid calendar fields throw the date library's out-of-range exceptions; a storage that
    // fails while reading leaves the target unchanged.
    static void read(Stream& stream, ptime& value);
    static void read(Stream& stream, date& value);
    static void read(Stream& stream, time_duration& value);

    // False for a special value, leaving local unchanged.
    static bool convertUTCToLocal(ptime const& utc, ptime& local);
    // Short date and short time in the user's locale; empty for a special value.
    static std::string getAsString(ptime const& value);

    static ptime makeFrom(UTCDateTime const& fileTime);
    // Seconds since 2001-01-01 00:00:00 UTC; the fraction of a second is dropped.
    static ptime makeFrom(double const& absoluteTime);
};

} // namespace OV::GP
