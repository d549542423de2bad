/*
 * Stores dates, durations and timestamps as flagged binary records, and converts timestamps to
 * local time, to display text and from seconds counted since 1904 or 2001. Each record starts with
 * a 32-bit mark, 0 for absent, and a timestamp nests a full date record and a full duration record
 * behind its own mark. Readers fill temporaries and assign the caller's value only once the
 * storage proves healthy. The local-time and text functions share one helper that places the
 * fields in an ICU calendar.
 */
#include "gp/DateTime.h"

#include <cmath>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::GP {

namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

constexpr std::uint32_t kResolution = 1000000;
// Seconds from 1904-01-01 (file times) and from 1970-01-01 to 2001-01-01 (absolute times).
constexpr double kFileTimeToAbsolute = 3061152000.0;
constexpr std::int64_t kUnixToAbsolute = 978307200;

// A storage that is missing, closed or failed: what was read is not to be trusted.
bool readFailed(Stream& stream)
{
    IStorage const* storage = stream.getStorage();
    if (!storage)
        return true;
    auto state = storage->getState();
    return state == IStorage::eStateClosed || state == IStorage::eStateError;
}

// False when the record is marked absent or the storage failed; the date constructor throws
// for fields out of range.
bool readDateRecord(Stream& stream, date& value, bool& present)
{
    present = stream.readU32() != 0;
    // An absent record from a healthy storage counts as read: the result is true, with present
    // false and value untouched.
    if (!present)
        return !readFailed(stream);
    std::uint16_t year = stream.readU16();
    std::uint8_t month = stream.readU8();
    std::uint8_t day = stream.readU8();
    if (readFailed(stream))
        return false;
    value = date(year, month, day);
    return true;
}

bool readDurationRecord(Stream& stream, time_duration& value)
{
    if (stream.readU32() == 0) {
        if (readFailed(stream))
            return false;
        value = time_duration(0, 0, 0);
        return true;
    }
    std::int64_t hours = stream.readU8();
    std::int64_t minutes = stream.readU8();
    std::int64_t seconds = stream.readU8();
    std::uint32_t resolution = stream.readU32();
    std::int64_t fraction = stream.readU32();
    if (readFailed(stream))
        return false;
    // The fraction is rescaled from the writer's unit to microseconds. Half a second is 500 at
    // resolution 1000, times 1000, or 500000000 at 1000000000, divided by 1000; both give 500000.
    if (resolution == 0)
        fraction = 0; // no unit to count the fraction in: keep the whole seconds only
    else if (resolution > kResolution)
        fraction /= resolution / kResolution;
    else if (resolution < kResolution)
        fraction *= kResolution / resolution;
    value = boost::posix_time::microseconds((hours * 3600 + minutes * 60 + seconds) * 1000000 + fraction);
    return true;
}

void writeDurationRecord(Stream& stream, time_duration const& value)
{
    stream.writeU32(1);
    stream.writeU8(static_cast<std::uint8_t>(value.hours()));
    stream.writeU8(static_cast<std::uint8_t>(value.minutes()));
    stream.writeU8(static_cast<std::uint8_t>(value.seconds()));
    stream.writeU32(kResolution);
    // Only the part below one second goes here, since the whole seconds are already in the fields
    // above: 1.25 s is stored as second 1 and fraction 250000.
    auto micros = value.total_microseconds() % 1000000;
    stream.writeU32(static_cast<std::uint32_t>(micros < 0 ? -micros : micros));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Division in C++ truncates toward zero, so a negative inexact quotient is moved down by one:
    // -1 / 86400 gives 0, corrected to -1. Times before 1970 thus fall on the previous day.
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The value's wall-clock fields read in the process's time zone, as the platform calendar
// does; fractions of a second dropped. Null when ICU cannot build the calendar.
std::unique_ptr<icu::Calendar> localCalendarOf(ptime const& value, UDate& instant)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(new icu::GregorianCalendar(status));
    if (U_FAILURE(status))
        return nullptr;
    auto ymd = value.date().year_month_day();
    auto tod = value.time_of_day();
    // A new calendar holds the current time; without clear, its milliseconds would leak into the
    // instant. ICU months count from 0, hence the - 1 below.
    calendar->clear();
    calendar->set(int(ymd.year), int(ymd.month) - 1, int(ymd.day), int(tod.hours()), int(tod.minutes()),
        int(tod.seconds()));
    instant = calendar->getTime(status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

} // namespace

void DateTime::write(Stream& stream, ptime const& value)
{
    if (value.is_special()) {
        stream.writeU32(0);
        return;
    }
    stream.writeU32(1);
    write(stream, value.date());
    writeDurationRecord(stream, value.time_of_day());
}

void DateTime::write(Stream& stream, date const& value)
{
    if (value.is_special()) {
        stream.writeU32(0);
        return;
    }
    auto ymd = value.year_month_day();
    stream.writeU32(1);
    stream.writeU16(static_cast<std::uint16_t>(ymd.year));
    stream.writeU8(static_cast<std::uint8_t>(ymd.month.as_number()));
    stream.writeU8(static_cast<std::uint8_t>(ymd.day.as_number()));
}

void DateTime::write(Stream& stream, time_duration const& value)
{
    // A special duration is stored as the bare absent mark, which reads back as zero length.
    if (value.is_special()) {
        stream.writeU32(0);
        return;
    }
    writeDurationRecord(stream, value);
}

void DateTime::read(Stream& stream, date& value)
{
    date result(boost::date_time::not_a_date_time);
    bool present = false;
    // On a failed read the caller's value stays as it was; an absent record overwrites it with
    // not_a_date_time.
    if (readDateRecord(stream, result, present))
        value = present ? result : date(boost::date_time::not_a_date_time);
}

void DateTime::read(Stream& stream, time_duration& value)
{
    time_duration result;
    if (readDurationRecord(stream, result))
        value = result;
}

void DateTime::read(Stream& stream, ptime& value)
{
    if (stream.readU32() == 0) {
        if (!readFailed(stream))
            value = ptime(boost::date_time::not_a_date_time);
        return;
    }
    date day(boost::date_time::not_a_date_time);
    bool present = false;
    bool dateRead = readDateRecord(stream, day, present);
    time_duration timeOfDay;
    // The duration is read even when the inner date is absent, so the stream ends up past the
    // whole timestamp.
    bool timeRead = readDurationRecord(stream, timeOfDay);
    if (!dateRead || !timeRead)
        return;
    value = present ? ptime(day, timeOfDay) : ptime(boost::date_time::not_a_date_time);
}

bool DateTime::convertUTCToLocal(ptime const& utc, ptime& local)
{
    if (utc.is_special())
        return false;
    UDate instant = 0;
    auto calendar = localCalendarOf(utc, instant);
    if (!calendar)
        return false;
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    calendar->getTimeZone().getOffset(instant, false, rawOffset, dstOffset, status);
    if (U_FAILURE(status))
        return false;
    // ICU gives both offsets in milliseconds, with daylight saving apart from the zone's base:
    // 3600000 + 3600000 becomes 7200 seconds. local is written only on success.
    local = utc + boost::posix_time::seconds((rawOffset + dstOffset) / 1000);
    return true;
}

std::string DateTime::getAsString(ptime const& value)
{
    if (value.is_special())
        return {};
    UDate instant = 0;
    // The value is taken as local wall-clock time. The formatter uses the same default zone, so it
    // shows the fields unshifted. Special values and ICU failures give an empty string.
    if (!localCalendarOf(value, instant))
        return {};
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format)
        return {};
    icu::UnicodeString text;
    format->format(instant, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

ptime DateTime::makeFrom(UTCDateTime const& fileTime)
{
    // The two halves form one count of seconds since 1904; a high part of 1 adds 4294967296.
    double seconds = double((std::uint64_t(fileTime.highSeconds) << 32) | fileTime.lowSeconds);
    return makeFrom(seconds + fileTime.fraction / 65536.0 - kFileTimeToAbsolute);
}

ptime DateTime::makeFrom(double const& absoluteTime)
{
    // Far outside the calendar's years (or not a number): refuse before converting to integers.
    if (!(std::fabs(absoluteTime) < 1e13))
        throw boost::gregorian::bad_year();
    // floor, not truncation, keeps times before 2001 in the right second: -0.5 becomes -1, so
    // unixSeconds is 978307199, days is 11322 and secondOfDay is 86399, giving 2000-12-31
    // 23:59:59. Fractions of a second are dropped.
    auto unixSeconds = static_cast<std::int64_t>(std::floor(absoluteTime)) + kUnixToAbsolute;
    std::int64_t days = floorDiv(unixSeconds, 86400);
    std::int64_t secondOfDay = unixSeconds - days * 86400;
    using calendar = boost::gregorian::gregorian_calendar;
    std::int64_t dayNumber = std::int64_t(calendar::day_number(calendar::ymd_type(1970, 1, 1))) + days;
    static std::int64_t const firstDay = calendar::day_number(calendar::ymd_type(1400, 1, 1));
    static std::int64_t const lastDay = calendar::day_number(calendar::ymd_type(9999, 12, 31));
    // This must come before the cast to date_int_type below, which is narrower and could turn a
    // far-off day into a plausible one.
    if (dayNumber < firstDay || dayNumber > lastDay)
        throw boost::gregorian::bad_year();
    calendar::ymd_type ymd = calendar::from_day_number(static_cast<calendar::date_int_type>(dayNumber));
    date day(ymd.year, ymd.month, ymd.day);
    return ptime(day, boost::posix_time::seconds(secondOfDay));
}

} // namespace OV::GP
