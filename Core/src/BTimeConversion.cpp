#include "Core/BTimeConversion.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace {

const boost::posix_time::ptime& epoch()
{
    static const boost::posix_time::ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

} // namespace

std::int64_t BTimeConv::dateTime_to_sec1970(boost::posix_time::ptime time)
{
    const boost::posix_time::time_duration since = time - epoch();
    // Special durations report their raw tick count here, which is what stored dates rely on.
    return since.total_microseconds() / 1000000;
}

boost::posix_time::ptime BTimeConv::sec1970_to_dateTime(unsigned long long seconds)
{
    const auto micros = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) * 1000000ull);
    return epoch() + boost::posix_time::microseconds(micros);
}
