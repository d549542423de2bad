// The tempo-link clock alone in its session (the session is never enabled: that would join the
// network): starts in phase with the session beat, the MIDI it sends, its requests through the
// lock-free pool, and the mapping of the audio time onto the kit's clock. Every tick runs under
// the real-time guard.
#include "abFramework/MasterClockLink.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/InterfaceQSA.h"

#include "DeviceBlocks.h"
#include "HostFixture.h"
#include "platform/Clock.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using OV::AB::BeatTickTime;
using OV::AB::MasterClock;
using OV::AB::MasterClockLink;

BeatTickTime at(std::int32_t beat, std::int32_t tick = 0)
{
    BeatTickTime t;
    t.beat = beat;
    t.tick = tick;
    t.beats = beat + tick / 240000.0;
    return t;
}

struct Sent {
    std::uint8_t status;
    std::uint32_t value; // song position: data1 | data2 << 7
    std::uint32_t frame;
};

// A host at 48 kHz for the clock's sample rate, the clock, and the MIDI-output buffer of a block.
class LinkClockTest : public ::testing::Test {
protected:
    LinkClockTest() : host(0, 2), allocator(64, 2000, 100, 0), midiOut(allocator), unused(allocator)
    {
        host.setInstrument(new ProbeInstrument(&host));
        tessora::test::changeDeviceRate(host, 48000);
    }

    // One block of frames at audio time timeUs; what it sent, clock events left out.
    std::vector<Sent> tick(MasterClockLink& clock, std::uint32_t frames, std::uint64_t timeUs)
    {
        {
            platform::RealtimeScope realtime;
            clock.tick(unused, midiOut, unused, 0, frames, timeUs * 1000u);
        }
        std::vector<Sent> sent;
        for (const OV::AB::BufferedEvent* e = midiOut.first(); e != nullptr; e = e->next)
            if (e->status() != 0xF8)
                sent.push_back({e->status(), static_cast<std::uint32_t>(e->data1() | e->data2() << 7), e->frameOffset});
        midiOut.removeAll();
        return sent;
    }
    static std::uint64_t nowUs() { return platform::Clock::nowNanoseconds() / 1000u; }

    OV::AB::InterfaceQSA host;
    OV::GP::Atomic::RegularAllocator allocator;
    OV::AB::EventBuffer midiOut;
    OV::AB::EventBuffer unused;
    MasterClockLink clock{&host, 120.0f};
};

} // namespace

TEST_F(LinkClockTest, AloneAStartFromTwoThirtyFiveThousandSendsSongPositionNineAndContinue)
{
    ASSERT_EQ(host.getDeviceSampleRate(), 48000u);
    EXPECT_DOUBLE_EQ(clock.getTicksPerSample(), 10.0);
    clock.setSyncMode(MasterClock::kSyncSendMidi);
    std::uint64_t t = nowUs();
    clock.doLocate(at(2, 35000));
    EXPECT_TRUE(tick(clock, 64, t).empty());
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.getPosition().beat, 2);
    EXPECT_EQ(clock.getPosition().tick, 35000);

    t += 1333;
    clock.doStart();
    const std::vector<Sent> sent = tick(clock, 64, t);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, 0xF2);
    EXPECT_EQ(sent[0].value, 9u);
    EXPECT_EQ(sent[1].status, 0xFB);
    EXPECT_EQ(sent[0].frame, 0u);
    EXPECT_EQ(sent[1].frame, 0u);
    // Alone, the session is moved so that the start beat falls on the block's first sample.
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.getStartBeat().beat, 2);
    EXPECT_EQ(clock.getStartBeat().tick, 60000);
    EXPECT_EQ(clock.getPosition().beat, 2);
    EXPECT_NEAR(clock.getPosition().tick, 60000, 1);
    EXPECT_NEAR(clock.getEndPosition().tick, 60640, 2);

    // A stop goes out at once.
    clock.doStop(false);
    const std::vector<Sent> stopped = tick(clock, 64, t + 1333);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].status, 0xFC);
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(LinkClockTest, TheTransportStartsAtTheSampleWhereTheSessionReachesTheStartBeat)
{
    // A compensation of 10 ms (480 samples, 4,800 ticks): the MIDI outputs get the start at once,
    // the instrument when the session beat reaches 2:60,000.
    clock.setSyncMode(MasterClock::kSyncSendMidi);
    clock.setMasterClockDelayCompensation(10);
    EXPECT_DOUBLE_EQ(clock.getMasterClockDelayCompensationSamples(), 480.0);
    const std::uint64_t t0 = nowUs();
    clock.doLocate(at(2, 35000));
    tick(clock, 1, t0);
    clock.doStart();

    int startedAt = -1;
    std::vector<Sent> first;
    for (int sample = 0; sample < 600 && startedAt < 0; ++sample) {
        const std::uint64_t t = t0 + 1000 + static_cast<std::uint64_t>(sample * 1000000.0 / 48000.0);
        std::vector<Sent> sent = tick(clock, 1, t);
        if (sample == 0)
            first = sent;
        else
            EXPECT_TRUE(sent.empty()) << sample;
        if (clock.isRunning()) {
            startedAt = sample;
            // The first sample at or past the start beat (one sample is 10 ticks; the clocks'
            // offset read each block jitters by a microsecond, half a tick).
            const double tick = 1.0 / 240000.0;
            EXPECT_GE(clock.getPosition().beats, at(2, 60000).beats - 2 * tick);
            EXPECT_LE(clock.getPosition().beats, at(2, 60010).beats + 2 * tick);
        }
    }
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].status, 0xF2);
    EXPECT_EQ(first[0].value, 9u);
    EXPECT_EQ(first[1].status, 0xFB);
    EXPECT_GE(startedAt, 479);
    EXPECT_LE(startedAt, 481);
}

TEST_F(LinkClockTest, TempoRequestsAreClampedAndTakeEffectInTheNextBlock)
{
    struct Row {
        float requested;
        float tempo;
    };
    const Row rows[] = {{1500.0f, 999.0f}, {5.0f, 20.0f}, {140.0f, 140.0f}, {20.0f, 20.0f}, {999.0f, 999.0f}};
    std::uint64_t t = nowUs();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.requested);
        clock.setTempo(row.requested);
        tick(clock, 64, t += 1333);
        EXPECT_NEAR(clock.getTempo(), row.tempo, 0.001f);
        EXPECT_NEAR(clock.getCurrentOrRequestedTempo(), row.tempo, 0.001f);
    }
}

TEST_F(LinkClockTest, BarStartAndMeterRequestsApplyInTheNextBlock)
{
    std::uint64_t t = nowUs();
    clock.setBarStart(at(8));
    EXPECT_EQ(clock.getBarStart().beat, 0) << "a request, not a change";
    tick(clock, 64, t);
    EXPECT_EQ(clock.getBarStart().beat, 8);

    // With a locate in the same block.
    clock.setBarStart(at(4));
    clock.doLocate(at(6));
    tick(clock, 64, t += 1333);
    EXPECT_EQ(clock.getBarStart().beat, 4);
    EXPECT_EQ(clock.getPosition().beat, 6);

    // The meter changes only when numerator and denominator come together.
    MasterClockLink::TransportStateChange numeratorOnly;
    numeratorOnly.numerator = 3;
    ASSERT_TRUE(clock.post(numeratorOnly));
    MasterClockLink::TransportStateChange denominatorOnly;
    denominatorOnly.denominator = 8;
    ASSERT_TRUE(clock.post(denominatorOnly));
    tick(clock, 64, t += 1333);
    EXPECT_EQ(clock.getMeterNumerator(), 4u);
    EXPECT_EQ(clock.getMeterDenominator(), 4u);
    clock.setMeter(3, 8);
    EXPECT_EQ(clock.getMeterNumerator(), 4u);
    tick(clock, 64, t += 1333);
    EXPECT_EQ(clock.getMeterNumerator(), 3u);
    EXPECT_EQ(clock.getMeterDenominator(), 8u);
}

TEST_F(LinkClockTest, OnlyTheSendingModeIsKept)
{
    struct Row {
        MasterClock::eSyncMode requested, mode;
    };
    const Row rows[] = {{MasterClock::kSyncSendMidi, MasterClock::kSyncSendMidi},
                        {MasterClock::kSyncFollowMidi, MasterClock::kSyncInternal},
                        {MasterClock::kSyncInternal, MasterClock::kSyncInternal}};
    for (const Row& row : rows) {
        clock.setSyncMode(row.requested);
        EXPECT_EQ(clock.getSyncMode(), row.mode) << row.requested;
    }
}

TEST_F(LinkClockTest, AFullRequestPoolDropsAndTheRestArriveInOrder)
{
    // 130 tempo requests before a block: the first 128 are applied in order, so the last of them wins.
    for (int i = 0; i < 130; ++i)
        clock.setTempo(100.0f + static_cast<float>(i));
    EXPECT_EQ(clock.droppedRequests(), 2u);
    tick(clock, 64, nowUs());
    EXPECT_FLOAT_EQ(clock.getTempo(), 227.0f);
    // Drained, the pool takes requests again.
    clock.setTempo(90.0f);
    EXPECT_EQ(clock.droppedRequests(), 2u);
    tick(clock, 64, nowUs() + 1333);
    EXPECT_FLOAT_EQ(clock.getTempo(), 90.0f);
}

TEST(LinkRequestQueue, HoldsOneHundredTwentyEightFromManyThreadsAndHandsThemOverOldestFirst)
{
    MasterClockLink::RequestQueue queue;
    MasterClockLink::TransportStateChange change;
    for (std::uint32_t i = 0; i < MasterClockLink::RequestQueue::kCapacity; ++i) {
        change.numerator = i;
        ASSERT_TRUE(queue.push(change));
    }
    EXPECT_FALSE(queue.push(change));
    std::vector<std::uint32_t> order;
    EXPECT_EQ(queue.drain([&](const MasterClockLink::TransportStateChange& c) { order.push_back(*c.numerator); }), 128u);
    for (std::uint32_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], i);

    // Four producers against one consumer: nothing lost while the pool has room, nothing twice.
    constexpr int kPerThread = 5000;
    std::atomic<int> accepted{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            MasterClockLink::TransportStateChange c;
            for (int i = 0; i < kPerThread; ++i) {
                c.numerator = static_cast<std::uint32_t>(p * kPerThread + i);
                while (!queue.push(c))
                    std::this_thread::yield();
                accepted.fetch_add(1);
            }
        });
    std::vector<int> seen(4 * kPerThread, 0);
    int taken = 0;
    while (taken < 4 * kPerThread)
        taken += static_cast<int>(queue.drain([&](const MasterClockLink::TransportStateChange& c) { ++seen[*c.numerator]; }));
    for (auto& thread : producers)
        thread.join();
    EXPECT_EQ(accepted.load(), 4 * kPerThread);
    for (int count : seen)
        ASSERT_EQ(count, 1);
}

TEST(LinkStartPlacement, WithParticipantsStartsOnTheNextQuantum)
{
    struct Row {
        const char* name;
        BeatTickTime start;
        double quantum;
        bool sendMidi;
        std::int64_t compensation, toQuantum;
        BeatTickTime placed, requested;
    };
    const Row rows[] = {
        {"5.3 in 4/4 starts at 8", at(5, 72000), 4.0, false, 0, 0, at(8), at(8)},
        {"on the bar stays", at(8), 4.0, false, 0, 0, at(8), at(8)},
        {"3/4", at(5, 72000), 3.0, false, 0, 0, at(6), at(6)},
        {"7/8: the quantum's whole beats", at(5, 72000), 3.5, false, 0, 0, at(6), at(6)},
        {"a quantum below a beat rounds to the beat", at(5, 72000), 0.5, false, 0, 0, at(6), at(6)},
        {"mode 2: requested earlier by the compensation", at(5, 72000), 4.0, true, 4800, 300000, at(8), at(7, 235200)},
        {"mode 2: too little left of the quantum", at(5, 72000), 4.0, true, 4800, 1000, at(12), at(11, 235200)},
        {"mode 2 without compensation", at(5, 72000), 4.0, true, 0, 0, at(8), at(8)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto p = MasterClockLink::placeStartWithParticipants(row.start, row.quantum, row.sendMidi,
                                                                   row.compensation, row.toQuantum);
        EXPECT_TRUE(p.start.samePlace(row.placed)) << p.start.beat << ":" << p.start.tick;
        EXPECT_TRUE(p.requested.samePlace(row.requested)) << p.requested.beat << ":" << p.requested.tick;
        EXPECT_DOUBLE_EQ(p.requested.beats, row.requested.beats);
    }
    // A locate while a start is pending keeps its place, only the compensation moves it.
    const auto locate = MasterClockLink::placeLocateWithParticipants(at(5, 72000), 4.0, 4800, 300000);
    EXPECT_TRUE(locate.start.samePlace(at(5, 72000)));
    EXPECT_TRUE(locate.requested.samePlace(at(5, 67200)));
}

TEST(LinkStartPlacement, AloneStartsOnTheNextSixteenth)
{
    struct Row {
        BeatTickTime start;
        std::int64_t compensation;
        BeatTickTime placed, requested;
    };
    const Row rows[] = {
        {at(2, 35000), 0, at(2, 60000), at(2, 60000)},
        {at(2, 60000), 0, at(2, 60000), at(2, 60000)},
        {at(0), 0, at(0), at(0)},
        {at(2, 35000), 4800, at(2, 60000), at(2, 55200)},
        {at(-1, 100), 0, at(-1, 60000), at(-1, 60000)},
        {at(3, 239999), 0, at(4), at(4)},
    };
    for (const Row& row : rows) {
        const auto p = MasterClockLink::placeStartAlone(row.start, row.compensation);
        EXPECT_TRUE(p.start.samePlace(row.placed)) << p.start.beat << ":" << p.start.tick;
        EXPECT_TRUE(p.requested.samePlace(row.requested)) << p.requested.beat << ":" << p.requested.tick;
    }
}

namespace {

// The kit's clock as the test sets it against the audio clock.
class DriftingLinkClock : public MasterClockLink {
public:
    explicit DriftingLinkClock(OV::AB::InterfaceBase* host) : MasterClockLink(host, 120.0f)
    {
        m_base = MasterClockLink::linkClockOffset();
    }
    std::int64_t realOffset() const { return MasterClockLink::linkClockOffset(); }
    std::int64_t drift = 0;

protected:
    std::int64_t linkClockOffset() const noexcept override { return m_base + drift; }

private:
    std::int64_t m_base = 0;
};

std::int64_t microsOf(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

// The kit counts on CLOCK_MONOTONIC_RAW, the audio time on CLOCK_MONOTONIC; the two run at
// slightly different rates. A block is placed on the session by the clocks' offset of that
// block, so a long run follows the kit's clock instead of an offset taken once.
TEST_F(LinkClockTest, BlocksFollowTheKitsClockAsItDriftsFromTheAudioClock)
{
    DriftingLinkClock drifting(&host);
    const std::int64_t expected = microsOf(CLOCK_MONOTONIC_RAW) - microsOf(CLOCK_MONOTONIC);
    EXPECT_NEAR(static_cast<double>(drifting.realOffset()), static_cast<double>(expected), 1000.0);

    const std::uint64_t t0 = nowUs();
    tick(drifting, 64, t0);
    const double first = drifting.getBlockStartBeat().beats;
    // 10,000 blocks of 64 frames in which the kit's clock gains 20 us a block (15 ppm of the
    // blocks' 1,333 us, exaggerated): 0.2 s in all, 0.4 beat at 120 BPM.
    constexpr int kBlocks = 10000;
    for (int k = 1; k <= kBlocks; ++k) {
        drifting.drift = 20 * k;
        tick(drifting, 64, t0 + static_cast<std::uint64_t>(k * 64 * 1000000.0 / 48000.0));
    }
    const double elapsedMicros = kBlocks * 64 * 1000000.0 / 48000.0 + 20.0 * kBlocks;
    EXPECT_NEAR(drifting.getBlockStartBeat().beats - first, elapsedMicros * 2.0 / 1000000.0, 1.0 / 240000.0 * 5);
}

TEST_F(LinkClockTest, CopiesMeterLoopModeAndRunningButKeepsTheSessionTempo)
{
    OV::AB::MasterClockMidi other(&host, 90.0f);
    other.setMeter(3, 4);
    other.setLoopBegin(at(4));
    other.setLoopEnd(at(8));
    other.setLoopActive(true);
    other.setSyncMode(MasterClock::kSyncSendMidi);
    tick(clock, 64, nowUs());
    OV::AB::EventBuffer events(allocator);
    {
        platform::RealtimeScope realtime;
        other.tick(events, events, events, 0, 64, 0);
        other.doStart();
        other.tick(events, events, events, 0, 64, 0);
    }
    events.removeAll();
    ASSERT_TRUE(other.isRunning());
    clock.copyStateFrom(other);
    EXPECT_TRUE(clock.isRunning()) << "a running clock's state starts this one at once";
    EXPECT_EQ(clock.getSyncMode(), MasterClock::kSyncSendMidi);
    EXPECT_TRUE(clock.isLoopActive());
    EXPECT_EQ(clock.getLoopBegin().beat, 4);
    EXPECT_EQ(clock.getLoopEnd().beat, 8);
    tick(clock, 64, nowUs() + 1333);
    EXPECT_EQ(clock.getMeterNumerator(), 3u);
    EXPECT_EQ(clock.getMeterDenominator(), 4u);
    EXPECT_FLOAT_EQ(clock.getTempo(), 120.0f);
}

TEST_F(LinkClockTest, TheHostMakesALinkClockBesideTheMidiClock)
{
    ASSERT_NE(dynamic_cast<MasterClockLink*>(host.getLinkClock().get()), nullptr);
    EXPECT_EQ(host.getLinkClock()->getTempo(), 120.0f);
    // The MIDI clock stays the current one: nothing switches to the link clock by itself.
    EXPECT_EQ(host.getMasterClock(), host.getMidiClock());
}

TEST_F(LinkClockTest, TakingAStoppedClocksStateKeepsItsPosition)
{
    OV::AB::MasterClockMidi other(&host, 120.0f);
    OV::AB::EventBuffer events(allocator);
    other.doLocate(at(6, 1000));
    {
        platform::RealtimeScope realtime;
        other.tick(events, events, events, 0, 64, 0);
    }
    events.removeAll();
    ASSERT_EQ(other.getPosition().beat, 6);
    clock.copyStateFrom(other);
    tick(clock, 64, nowUs());
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.getPosition().beat, 6);
    EXPECT_EQ(clock.getPosition().tick, 1000);
    // A stop with reset does go back to the start.
    clock.doStop(true);
    tick(clock, 64, nowUs() + 1333);
    EXPECT_EQ(clock.getPosition().beat, 0);
}
