// The MIDI clock following incoming MIDI clock: the tempo estimate over the last four beats
// (steady clock, tempo changes, jitter and drift, identical time stamps), the transport from
// start, continue, song position and stop, and a jittered clock arriving through the host's
// loopback MIDI input. Every tick runs under the real-time guard.

#include "QSAHostFixture.h"

#include "DeviceBlocks.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/MasterClock.h"
#include "gp/AtomicRegularAllocator.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using OV::AB::BeatTickTime;
using OV::AB::Event;
using OV::AB::EventBuffer;
using OV::AB::MasterClock;
using OV::AB::MasterClockMidi;

namespace {

using Stats = MasterClockMidi::SyncStats;

Event clockAt(std::int64_t timeUs, std::uint32_t frame = 0)
{
    Event e = Event::midi(frame, 0xF8, 0, 0);
    e.hostTime = static_cast<std::uint64_t>(timeUs);
    return e;
}

std::int64_t ticksOf(const BeatTickTime& t)
{
    return OV::AB::totalTicks(t);
}

// Clocks every intervalUs from startUs, count of them; returns the time of the next one.
std::int64_t pushSteady(Stats& stats, std::int64_t startUs, std::int64_t intervalUs, int count)
{
    std::int64_t t = startUs;
    for (int i = 0; i < count; ++i, t += intervalUs)
        stats.pushClock(clockAt(t));
    return t;
}

} // namespace

// 60,000,000 / (20,833 x 24) is 120.0 BPM.
TEST(MasterClockSyncStats, ASteadyClockOf20833UsReads120Bpm)
{
    Stats stats;
    stats.reset(90.0f);
    pushSteady(stats, 1000000, 20833, 200);
    EXPECT_NEAR(stats.getEstimatedTempo(), 120.0f, 0.01f);
    EXPECT_EQ(stats.getCount(), Stats::kRingSize) << "four beats";
    EXPECT_EQ(stats.getMinInterval(), 20833u);
    EXPECT_EQ(stats.getMaxInterval(), 20833u);
    EXPECT_NEAR(stats.getStandardDeviation(), 0.0, 0.1);
}

// 120 -> 100 BPM: five intervals of the new tempo only build the trend; the sixth restarts the
// window on the six new intervals, and the estimate reads 100.
TEST(MasterClockSyncStats, AChangeFrom120To100IsFoundAtTheSixthClock)
{
    Stats stats;
    stats.reset(120.0f);
    std::int64_t t = pushSteady(stats, 1000000, 20833, 120);
    for (int k = 1; k <= 6; ++k, t += 25000) {
        stats.pushClock(clockAt(t + 25000 - 20833));
        if (k < 6) {
            EXPECT_GT(stats.getEstimatedTempo(), 115.0f) << "clock " << k << " of the new tempo";
        }
    }
    EXPECT_NEAR(stats.getEstimatedTempo(), 100.0f, 0.01f);
    EXPECT_EQ(stats.getCount(), 6u);
    EXPECT_EQ(stats.getMinInterval(), 25000u);
    EXPECT_EQ(stats.latest().deviation, 0);
}

// One late clock leaves the smoothed times on the grid; a shift that lasts pulls them after the
// sixth clock in one direction by its average.
TEST(MasterClockSyncStats, SingleOutliersAreIgnoredAndLastingDriftPulls)
{
    Stats stats;
    stats.reset(120.0f);
    const std::int64_t start = 1000000;
    std::int64_t t = pushSteady(stats, start, 20833, 150);
    stats.pushClock(clockAt(t + 300));
    EXPECT_EQ(stats.latest().smoothed, t) << "a late clock keeps its predicted place";
    EXPECT_EQ(stats.latest().deviation, 300);
    t = pushSteady(stats, t + 20833, 20833, 20);
    EXPECT_LE(std::abs(stats.latest().smoothed - (t - 20833)), 5);
    EXPECT_NEAR(stats.getEstimatedTempo(), 120.0f, 0.01f);

    Stats drifting;
    drifting.reset(120.0f);
    t = pushSteady(drifting, start, 20833, 150);
    for (int k = 1; k <= 6; ++k, t += 20833) {
        drifting.pushClock(clockAt(t + 800));
        const std::int64_t off = std::abs(drifting.latest().smoothed - (t + 800));
        if (k < 6) {
            EXPECT_GT(off, 700) << "drifted clock " << k;
        } else {
            EXPECT_LT(off, 100) << "the sixth pulls the smoothed time";
        }
    }
}

// Clocks with one time stamp (one packet) after a reset give no interval to take a tempo from:
// the estimate stays finite at the tempo it had.
TEST(MasterClockSyncStats, IdenticalTimeStampsKeepTheTempoFinite)
{
    Stats stats;
    stats.reset(120.0f);
    stats.pushClock(clockAt(5000));
    stats.pushClock(clockAt(5000));
    EXPECT_EQ(stats.getEstimatedTempo(), 120.0f);
    stats.pushClock(clockAt(5000 + 41666));
    EXPECT_TRUE(std::isfinite(stats.getEstimatedTempo()));
    EXPECT_NEAR(stats.getEstimatedTempo(), 120.0f, 0.01f) << "mean of 0 and 41,666";
}

namespace {

constexpr std::uint32_t kBlock = 1000;
constexpr double kBlockUs = kBlock * 1e6 / 48000.0; // 20,833.3

// A following clock of its own at 48 kHz; blocks of 1,000 frames, block b starting at b x kBlockUs.
class MasterClockFollowTest : public ::testing::Test {
protected:
    MasterClockFollowTest() : host(0, 2), in(pool), out(pool), instrument(pool)
    {
        host.setInstrument(new ProbeInstrument(&host));
        initialised = host.init();
        tessora::test::changeDeviceRate(host, 48000);
        clock = std::make_unique<MasterClockMidi>(&host, 120.0f);
        clock->setSyncMode(MasterClock::kSyncFollowMidi);
        block({});
    }
    ~MasterClockFollowTest() override
    {
        in.removeAll();
        out.removeAll();
        instrument.removeAll();
        host.deInit();
    }

    struct Msg {
        std::uint32_t frame;
        std::uint8_t status;
        std::uint8_t data1 = 0;
        std::uint8_t data2 = 0;
    };
    // The next block with these messages, each stamped with its time.
    void block(const std::vector<Msg>& msgs)
    {
        in.removeAll();
        out.removeAll();
        instrument.removeAll();
        for (const Msg& m : msgs) {
            Event e = Event::midi(m.frame, m.status, m.data1, m.data2);
            e.hostTime = timeOf(m.frame);
            in.insertEvent(e);
        }
        platform::RealtimeScope realtime;
        clock->tick(in, out, instrument, MasterClock::kTickTransportEvents, kBlock, 0);
        ++m_block;
    }
    std::uint64_t timeOf(std::uint32_t frame) const
    {
        return static_cast<std::uint64_t>(std::llround(1000000.0 + m_block * kBlockUs + frame * 1e6 / 48000.0));
    }

    ProbeHost host;
    bool initialised = false;
    OV::GP::Atomic::RegularAllocator pool{OV::AB::InterfaceBase::kEventNodeSize, 256, 256, 0};
    EventBuffer in;
    EventBuffer out;
    EventBuffer instrument;
    std::unique_ptr<MasterClockMidi> clock;
    std::int64_t m_block = 0;
};

} // namespace

// Start and continue arm the transport; it runs from the next clock, placed at that clock's
// frame. After 0xFA the first clock is 0:0 and the second 0:10,000; a song position received
// while stopped is where a continue goes on from, one received while running only sets the count.
TEST_F(MasterClockFollowTest, TheTransportStartsAtTheFirstClockAfterStartOrContinue)
{
    ASSERT_TRUE(initialised);
    struct Row {
        const char* name;
        std::vector<Msg> arm;
        std::int64_t firstClock; // ticks
    };
    const std::vector<Row> rows = {
        {"start", {{10, 0xFA}}, 0},
        {"song position 2:60,000 and continue", {{10, 0xF2, 9, 0}, {20, 0xFB}}, 2 * 240000 + 60000},
    };
    for (const Row& row : rows) {
        clock->setSyncMode(MasterClock::kSyncInternal);
        block({});
        clock->setSyncMode(MasterClock::kSyncFollowMidi);
        block({});
        block(row.arm);
        EXPECT_FALSE(clock->isRunning()) << row.name << ": not at the message itself";
        block({{200, 0xF8}});
        ASSERT_TRUE(clock->isRunning()) << row.name;
        EXPECT_EQ(ticksOf(clock->getPosition()), row.firstClock - 2000) << row.name << ": the clock 200 frames in";
        EXPECT_EQ(ticksOf(clock->getEndPosition()), row.firstClock + 8000) << row.name;
        block({{200, 0xF8}});
        EXPECT_EQ(ticksOf(clock->getEndPosition()), row.firstClock + 10000 + 8000) << row.name << ": the second clock";
        EXPECT_EQ(ticksOf(clock->getPosition()), row.firstClock + 8000) << row.name;
    }

    block({{100, 0xF2, 16, 0}, {200, 0xF8}});
    EXPECT_EQ(ticksOf(clock->getEndPosition()), 4 * 240000 + 10000 + 8000) << "running: the count moved to beat 4";
    EXPECT_TRUE(clock->isRunning());
}

// A stop ends the transport at the end of the block it arrives in; the block still runs.
TEST_F(MasterClockFollowTest, StopEndsTheTransportAtTheBlockEnd)
{
    block({{10, 0xFA}});
    block({{0, 0xF8}});
    block({{0, 0xF8}});
    ASSERT_TRUE(clock->isRunning());
    block({{0, 0xF8}, {100, 0xFC}});
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(ticksOf(clock->getEndPosition()), 20000 + 10000) << "the block ran to its end";
    const std::int64_t stoppedAt = ticksOf(clock->getPosition());
    block({{0, 0xF8}});
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(ticksOf(clock->getPosition()), stoppedAt) << "stopped: the exposed position stays";
}

// A continue more than half a second after the last clock resets the statistics and keeps the
// tempo; one in time does not.
TEST_F(MasterClockFollowTest, ALateContinueResetsTheStatisticsAndKeepsTheTempo)
{
    for (int b = 0; b < 10; ++b)
        block({{0, 0xF8}});
    ASSERT_GT(clock->getSyncStats().getCount(), 0u);
    block({{0, 0xF8}, {500, 0xFB}});
    EXPECT_GT(clock->getSyncStats().getCount(), 0u) << "in time";
    block({{0, 0xF8}});
    ASSERT_TRUE(clock->isRunning());
    block({{0, 0xFC}});
    ASSERT_FALSE(clock->isRunning());

    for (int b = 0; b < 30; ++b)
        block({}); // 625 ms without clock
    const float tempo = clock->getTempo();
    block({{0, 0xFB}});
    EXPECT_FALSE(clock->getSyncStats().hasClocks());
    EXPECT_EQ(clock->getTempo(), tempo);
    EXPECT_EQ(clock->getSyncStats().getEstimatedTempo(), tempo);
    block({{0, 0xF8}});
    EXPECT_TRUE(clock->isRunning()) << "the next clock starts it";
}

// Incoming clock sets the clock's tempo; a steady 20,833 us reads 120 BPM.
TEST_F(MasterClockFollowTest, TheClockTakesTheEstimatedTempo)
{
    clock->setTempo(90.0f);
    block({});
    ASSERT_EQ(clock->getTempo(), 90.0f);
    for (int b = 0; b < 120; ++b)
        block({{0, 0xF8}});
    EXPECT_NEAR(clock->getTempo(), 120.0f, 0.01f);
    EXPECT_NEAR(clock->getTicksPerSample(), 10.0, 0.001);
}

// End to end: a jittered 100 BPM clock fed as bytes into the host's loopback MIDI input, with
// external sync on, reaches the host's own MIDI clock as its tempo.
class MasterClockFollowHostTest : public qsatest::QSAHostTest {};

TEST_F(MasterClockFollowHostTest, AJitteredClockThroughTheLoopbackInputSetsTheTempo)
{
    host = std::make_unique<qsatest::TestHost>(0, 2);
    host->setInstrument(new ProbeInstrument(host.get()));
    ASSERT_TRUE(host->init());
    tessora::test::changeDeviceRate(*host, 48000);
    tessora::test::HostInternals::mapStraight(*host);
    tessora::test::DeviceBlocks blocks(*host, 0, 2, 64);
    auto* loopback = tessora::test::LoopbackMidiDriver::of(*host);
    ASSERT_NE(loopback, nullptr);
    OV::AB::LockedMidiDevice* input = nullptr;
    for (OV::AB::LockedMidiDevice* w = host->m_pMidiDevices.load(); w != nullptr; w = w->getNext())
        if (w->getUniqueID() == tessora::test::LoopbackMidiDriver::kInputUniqueID)
            input = w;
    ASSERT_NE(input, nullptr);
    input->open();
    input->start();
    host->setExternalSync(true);
    ASSERT_TRUE(blocks.process(64));
    ASSERT_EQ(host->getMasterClock()->getSyncMode(), MasterClock::kSyncFollowMidi);

    std::mt19937 random(65);
    std::uniform_int_distribution<int> jitter(-400, 400);
    const std::uint64_t start = blocks.nextTime() + 2000;
    ASSERT_TRUE(loopback->input()->feed({0xFA}, start - 1000));
    constexpr int kClocks = 150;
    for (int k = 0; k < kClocks; ++k)
        ASSERT_TRUE(loopback->input()->feed({0xF8}, start + k * 25000u + jitter(random)));
    while (blocks.nextTime() < start + kClocks * 25000u + 5000)
        ASSERT_TRUE(blocks.process(64));

    const std::shared_ptr<MasterClock> clock = host->getMasterClock();
    EXPECT_TRUE(clock->isRunning());
    EXPECT_NEAR(clock->getTempo(), 100.0f, 0.5f);
    EXPECT_NEAR(clock->getEndPosition().beats, kClocks / 24.0, 0.1) << "about one beat every 24 clocks";
}
