#include "tallo/SessionInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using BusinessAnalytics::SessionInfo;
using BusinessAnalytics::TimeTracker;

TEST(TimeTracker, ClockRunsFromFirstStartToLastStop)
{
    TimeTracker tracker;
    const auto t0 = TimeTracker::Clock::time_point{};
    using std::chrono::seconds;
    tracker.clockOn("Content:7", t0);
    tracker.clockOn("Content:7", t0 + seconds(5)); // a second instrument of the same library
    tracker.clockOff("Content:7", t0 + seconds(8));
    EXPECT_TRUE(tracker.isRunning("Content:7"));
    tracker.clockOff("Content:7", t0 + seconds(10));
    EXPECT_FALSE(tracker.isRunning("Content:7"));
    EXPECT_EQ(tracker.total("Content:7"), 10);
    tracker.clockOff("Content:7", t0 + seconds(20)); // an unmatched stop changes nothing
    EXPECT_EQ(tracker.total("Content:7"), 10);

    tracker.clockOn("Content:8", t0);
    tracker.stopAllClocks(t0 + seconds(3));
    EXPECT_EQ(tracker.total("Content:8"), 3);
    EXPECT_FALSE(tracker.isRunning("Content:8"));
}

TEST(SessionInfo, LibraryClocksAreKeyedByProductId)
{
    EXPECT_EQ(SessionInfo::contentClockName(1234), "Content:1234");
    EXPECT_EQ(SessionInfo::fromBool(true), SessionInfo::Start);
    SessionInfo& session = SessionInfo::instance();
    session.trackLibraryUsageTime(1234, SessionInfo::Start);
    EXPECT_TRUE(session.libraryClockRunning(1234));
    EXPECT_FALSE(session.libraryClockRunning(123));
    session.trackLibraryUsageTime(1234, SessionInfo::Stop);
    EXPECT_FALSE(session.libraryClockRunning(1234));
    EXPECT_GE(session.libraryUsageSeconds(1234), 0);
}

// An instrument destroyed while the process exits (a handler registered before the session was
// first used runs after the statics made later are gone) still stops its clock. The child process
// starts afresh, so the session is made after the handler.
TEST(SessionInfoDeathTest, ClocksStillStopWhileTheProcessExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                SessionInfo::instance().trackLibraryUsageTime(77, SessionInfo::Stop);
                std::_Exit(SessionInfo::instance().libraryClockRunning(77) ? 1 : 0);
            });
            SessionInfo::instance().trackLibraryUsageTime(77, SessionInfo::Start);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

// The session keeps the largest output channel and instrument counts, not the last ones, and the
// last rate and block length.
TEST(SessionInfo, InstrumentFiguresKeepMaximaAndLastValues)
{
    SessionInfo& session = SessionInfo::instance();
    const SessionInfo::Figures before = session.figures();
    session.addInstance();
    session.addInstance();
    session.setSamplerate(48000.0);
    session.setSamplerate(96000.0);
    session.setBuffersize(256);
    session.addNumOutputChannels(before.maxOutputChannels + 8);
    session.addNumOutputChannels(2);
    session.trackMaxInstruments(before.maxInstruments + 5);
    session.trackMaxInstruments(1);

    const SessionInfo::Figures after = session.figures();
    EXPECT_EQ(after.instances, before.instances + 2);
    EXPECT_EQ(after.sampleRate, 96000.0);
    EXPECT_EQ(after.bufferSize, 256);
    EXPECT_EQ(after.maxOutputChannels, before.maxOutputChannels + 8);
    EXPECT_EQ(after.maxInstruments, before.maxInstruments + 5);
}
