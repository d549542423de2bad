#pragma once
// BFileSystem: time stamps of items on disk, by path. Static and stateless; any thread.

#include <boost/date_time/posix_time/posix_time_types.hpp>

class BFileName;

class BFileSystem {
public:
    enum TimestampType : int { kCreation = 0, kLastAccess = 1, kContentModification = 2 };

    BFileSystem() = delete;

    // time becomes not-a-date-time first; false when the item or the type is unknown.
    static bool GetTimestamp(const BFileName& path, boost::posix_time::ptime& time, TimestampType type);
    // The file time (seconds since 1904 and a 1/65536 fraction) as two 32-bit halves of its
    // little-endian bytes: low = high seconds | low seconds << 16, high = low seconds >> 16 |
    // fraction << 16. Both 0 first.
    static bool Get64BitTimestamp(const BFileName& path, unsigned& high, unsigned& low, TimestampType type);
};
