/*
 * Checks the conversion between boost ptime and whole seconds since the start of 1970, in both
 * directions for exact seconds and only towards seconds for fractions and special values.
 */
#include "Core/BTimeConversion.h"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::microseconds;
using boost::posix_time::ptime;
using boost::posix_time::seconds;

TEST(BTimeConv, SecondsSince1970BothWays)
{
    struct Case {
        const char* name;
        ptime time;
        std::int64_t secs;
    };
    const ptime epoch(date(1970, 1, 1));
    const Case cases[] = {
        {"epoch", epoch, 0},
        {"next day", ptime(date(1970, 1, 2)), 86400},
        {"2021", ptime(date(2021, 3, 4), hours(5) + seconds(6)), 1614834006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BTimeConv::dateTime_to_sec1970(c.time), c.secs);
        EXPECT_EQ(BTimeConv::sec1970_to_dateTime(static_cast<unsigned long long>(c.secs)), c.time);
    }
}

TEST(BTimeConv, FractionsTruncateTowardZero)
{
    const ptime epoch(date(1970, 1, 1));
    EXPECT_EQ(BTimeConv::dateTime_to_sec1970(epoch + microseconds(1999999)), 1);
    // Truncation gives 0 for half a second before the epoch where rounding down would give -1, so
    // times less than a second away on either side share the value 0.
    EXPECT_EQ(BTimeConv::dateTime_to_sec1970(epoch - microseconds(500000)), 0);
    EXPECT_EQ(BTimeConv::dateTime_to_sec1970(epoch - seconds(1)), -1);
}

TEST(BTimeConv, SpecialValuesGiveTheirTickCount)
{
    // Special values are extreme 64-bit microsecond counts: 9223372036854775807 divided by 1000000
    // truncates to 9223372036854. An unset time therefore gives the same result as positive
    // infinity.
    EXPECT_EQ(BTimeConv::dateTime_to_sec1970(ptime()), 9223372036854);
    EXPECT_EQ(BTimeConv::dateTime_to_sec1970(ptime(boost::posix_time::pos_infin)), 9223372036854);
    EXPECT_EQ(BTimeConv::dateTime_to_sec1970(ptime(boost::posix_time::neg_infin)), -9223372036854);
}
