#include "gp/DateTime.h"

#include <ctime>
#include <vector>

#include <gtest/gtest.h>

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

using OV::GP::DateTime;
using OV::GP::IStorage;
using OV::GP::MemoryStorage;
using OV::GP::MemoryStream;
using OV::GP::Stream;
namespace pt = boost::posix_time;
namespace greg = boost::gregorian;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename T>
Bytes written(T const& value, OV::GP::Endian::eByteOrder order = OV::GP::Endian::eLittleEndian)
{
    MemoryStream stream;
    stream.init(IStorage::eAccessReadWrite, 256, 1.5f);
    stream.setByteOrder(order);
    DateTime::write(stream, value);
    auto& storage = stream.getMemoryStorage();
    return Bytes(storage.getData(), storage.getData() + storage.getPos64());
}

// Reads one value from the bytes into target; returns the storage state afterwards.
template <typename T>
std::int32_t readInto(Bytes bytes, T& target, OV::GP::Endian::eByteOrder order = OV::GP::Endian::eLittleEndian)
{
    MemoryStorage storage;
    storage.init(IStorage::eAccessRead, bytes.data(), bytes.size());
    Stream stream(&storage);
    stream.setByteOrder(order);
    DateTime::read(stream, target);
    return storage.getState();
}

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes durationRecord(std::uint8_t h, std::uint8_t m, std::uint8_t s, std::uint32_t resolution, std::uint32_t fraction)
{
    Bytes b;
    put32(b, 1);
    b.insert(b.end(), {h, m, s});
    put32(b, resolution);
    put32(b, fraction);
    return b;
}

} // namespace

TEST(DateTimeStoredForm, SpecialPointsInTimeWriteAbsentMarkerAndReadBackAsNotADateTime)
{
    for (pt::ptime special : {pt::ptime(pt::not_a_date_time), pt::ptime(pt::pos_infin), pt::ptime(pt::neg_infin)}) {
        Bytes bytes = written(special);
        EXPECT_EQ(bytes, Bytes(4, 0));
        pt::ptime back(greg::date(2000, 1, 1));
        readInto(bytes, back);
        EXPECT_TRUE(back.is_not_a_date_time());
    }
}

TEST(DateTimeStoredForm, PointInTimeIsByteExactInBothOrdersAndRoundTrips)
{
    pt::ptime value(greg::date(2020, 2, 29), pt::hours(13) + pt::minutes(45) + pt::seconds(30) + pt::microseconds(250));
    Bytes little = written(value);
    Bytes expected = {1, 0, 0, 0, 1, 0, 0, 0, 0xE4, 0x07, 2, 29, 1, 0, 0, 0, 13, 45, 30,
        0x40, 0x42, 0x0F, 0x00, 250, 0, 0, 0};
    EXPECT_EQ(little, expected);
    ASSERT_EQ(little.size(), 27u);

    Bytes big = written(value, OV::GP::Endian::eBigEndian);
    Bytes expectedBig = {0, 0, 0, 1, 0, 0, 0, 1, 0x07, 0xE4, 2, 29, 0, 0, 0, 1, 13, 45, 30,
        0x00, 0x0F, 0x42, 0x40, 0, 0, 0, 250};
    EXPECT_EQ(big, expectedBig);

    pt::ptime back;
    readInto(little, back);
    EXPECT_EQ(back, value);
    pt::ptime backBig;
    readInto(big, backBig, OV::GP::Endian::eBigEndian);
    EXPECT_EQ(backBig, value);
}

TEST(DateTimeStoredForm, DatesAndDurationsRoundTrip)
{
    greg::date day(1400, 1, 1);
    greg::date dayBack;
    readInto(written(day), dayBack);
    EXPECT_EQ(dayBack, day);

    pt::time_duration span = pt::hours(30) + pt::minutes(1) + pt::seconds(2) + pt::microseconds(999999);
    pt::time_duration spanBack;
    readInto(written(span), spanBack);
    EXPECT_EQ(spanBack, span);

    EXPECT_EQ(written(greg::date(greg::not_a_date_time)), Bytes(4, 0));
    EXPECT_EQ(written(pt::time_duration(pt::pos_infin)), Bytes(4, 0));
}

TEST(DateTimeStoredForm, DurationFractionIsScaledByItsResolution)
{
    struct Case {
        char const* name;
        std::uint32_t resolution;
        std::uint32_t fraction;
        std::int64_t micros;
    };
    Case const cases[] = {
        {"milliseconds", 1000, 5, 5000},
        {"tenths of microseconds", 10000000, 25, 2},
        {"microseconds", 1000000, 7, 7},
        // A corrupt resolution of 0 gives no unit for the fraction; the whole seconds still count.
        {"zero resolution", 0, 12345, 0},
    };
    for (auto const& c : cases) {
        pt::time_duration value = pt::hours(99);
        readInto(durationRecord(1, 2, 3, c.resolution, c.fraction), value);
        EXPECT_EQ(value.total_microseconds(), (3600 + 120 + 3) * 1000000LL + c.micros) << c.name;
    }

    Bytes absent;
    put32(absent, 0);
    pt::time_duration value = pt::hours(5);
    readInto(absent, value);
    EXPECT_EQ(value, pt::time_duration(0, 0, 0));
}

TEST(DateTimeStoredForm, InvalidCalendarFieldsThrow)
{
    auto dateRecord = [](std::uint16_t year, std::uint8_t month, std::uint8_t day) {
        Bytes b;
        put32(b, 1);
        b.push_back(static_cast<std::uint8_t>(year));
        b.push_back(static_cast<std::uint8_t>(year >> 8));
        b.push_back(month);
        b.push_back(day);
        return b;
    };
    greg::date target;
    EXPECT_THROW(readInto(dateRecord(2020, 13, 1), target), greg::bad_month);
    EXPECT_THROW(readInto(dateRecord(2021, 2, 29), target), greg::bad_day_of_month);
    EXPECT_THROW(readInto(dateRecord(1399, 12, 31), target), greg::bad_year);
}

TEST(DateTimeStoredForm, TruncatedRecordLeavesTargetUnchanged)
{
    pt::ptime value(greg::date(2020, 2, 29), pt::hours(1));
    Bytes full = written(value);
    pt::ptime const previous(greg::date(1999, 12, 31), pt::hours(23));
    for (std::size_t cut : {std::size_t(2), std::size_t(6), std::size_t(10), std::size_t(20), full.size() - 1}) {
        pt::ptime target = previous;
        Bytes partial(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(readInto(partial, target), IStorage::eStateError) << cut;
        EXPECT_EQ(target, previous) << cut;
    }
    pt::time_duration span = pt::minutes(3);
    Bytes spanBytes = written(pt::time_duration(pt::hours(2)));
    spanBytes.pop_back();
    readInto(spanBytes, span);
    EXPECT_EQ(span, pt::minutes(3));
}

TEST(DateTimeConversions, MakeFromAbsoluteAndFileTimes)
{
    EXPECT_EQ(DateTime::makeFrom(0.0), pt::ptime(greg::date(2001, 1, 1)));
    EXPECT_EQ(DateTime::makeFrom(86400.0 + 3661.75), pt::ptime(greg::date(2001, 1, 2), pt::seconds(3661)));
    // Before the reference date the fraction still rounds toward the earlier second.
    EXPECT_EQ(DateTime::makeFrom(-0.5), pt::ptime(greg::date(2000, 12, 31), pt::seconds(86399)));

    // 1904-01-01 plus 3061152000 seconds is the reference date.
    OV::GP::UTCDateTime fileTime;
    fileTime.highSeconds = 0;
    fileTime.lowSeconds = 3061152000u;
    fileTime.fraction = 0x8000;
    EXPECT_EQ(DateTime::makeFrom(fileTime), pt::ptime(greg::date(2001, 1, 1)));

    EXPECT_THROW(DateTime::makeFrom(-20000000000.0), greg::bad_year);
    EXPECT_THROW(DateTime::makeFrom(1e300), greg::bad_year);
}

TEST(DateTimeConversions, LocalTimeUsesTheZoneOffsetAndRejectsSpecialValues)
{
    pt::ptime local(greg::date(1990, 1, 1));
    EXPECT_FALSE(DateTime::convertUTCToLocal(pt::ptime(pt::not_a_date_time), local));
    EXPECT_EQ(local, pt::ptime(greg::date(1990, 1, 1)));
    EXPECT_TRUE(DateTime::getAsString(pt::ptime(pt::pos_infin)).empty());

    pt::ptime utc(greg::date(2021, 7, 1), pt::hours(12) + pt::microseconds(17));
    ASSERT_TRUE(DateTime::convertUTCToLocal(utc, local));
    // The C library reads the same zone settings; its offset is the independent reference.
    std::time_t t = (utc - pt::ptime(greg::date(1970, 1, 1))).total_seconds();
    std::tm parts {};
    localtime_r(&t, &parts);
    EXPECT_EQ((local - utc).total_seconds(), parts.tm_gmtoff);
    EXPECT_EQ(local.time_of_day().fractional_seconds(), 17);

    std::string text = DateTime::getAsString(utc);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.find("21"), std::string::npos) << text; // the year in some form
}
