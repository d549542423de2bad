// The program's MIDI clock as master: requests applied inside tick, the place of locates and
// starts on the next clock boundary, song position, continue and stop for the MIDI outputs and
// the instrument, clock events (also across loop wraps and with delay compensation) and the
// instrument's frame count through the host's converter. Every tick runs under the real-time
// guard.

#include "HostFixture.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/MasterClock.h"
#include "gp/AtomicRegularAllocator.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using OV::AB::BeatTickRange;
using OV::AB::BeatTickTime;
using OV::AB::EventBuffer;
using OV::AB::MasterClock;
using OV::AB::MasterClockMidi;

namespace {

constexpr std::uint32_t kBoth = MasterClock::kTickTempoEvents | MasterClock::kTickTransportEvents;

BeatTickTime at(std::int32_t beat, std::int32_t tick)
{
    return OV::AB::beatTickFromTicks(std::int64_t{beat} * BeatTickTime::kTicksPerBeat + tick);
}

struct Seen {
    std::uint32_t frame;
    std::uint8_t status;
    std::uint32_t songPosition; // data bytes
    std::uint32_t extra;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{frame " << s.frame << ", 0x" << std::hex << int{s.status} << std::dec << ", p " << s.songPosition
              << ", extra " << s.extra << "}";
}

std::vector<Seen> midiOf(const EventBuffer& events, std::uint8_t only = 0)
{
    std::vector<Seen> out;
    for (const OV::AB::BufferedEvent* e = events.first(); e != nullptr; e = e->next) {
        if (e->kind != OV::AB::Event::kMidi || (only != 0 && e->status() != only))
            continue;
        EXPECT_EQ(e->port, -1);
        EXPECT_EQ(e->size, 40u);
        EXPECT_EQ(e->word >> 28, 1u) << "a system message";
        out.push_back({e->frameOffset, e->status(), std::uint32_t{e->data1()} | (std::uint32_t{e->data2()} << 7),
                       e->extra()});
    }
    return out;
}

// A MIDI clock of its own on an initialised host at 48 kHz, with event buffers of its own.
class MasterClockTest : public ::testing::Test {
protected:
    MasterClockTest() : host(0, 2), in(pool), out(pool), instrument(pool)
    {
        probe = new ProbeInstrument(&host);
        host.setInstrument(probe);
        initialised = host.init();
        tessora::test::changeDeviceRate(host, 48000);
        clock = std::make_unique<MasterClockMidi>(&host, 120.0f);
    }
    ~MasterClockTest() override
    {
        clear();
        host.deInit();
    }

    void clear()
    {
        in.removeAll();
        out.removeAll();
        instrument.removeAll();
    }
    // One block; the events of the block before are gone.
    void block(std::uint32_t frames, std::uint32_t flags = kBoth)
    {
        clear();
        platform::RealtimeScope realtime;
        clock->tick(in, out, instrument, flags, frames, 0);
    }
    void sending()
    {
        clock->setSyncMode(MasterClock::kSyncSendMidi);
        block(1000);
    }

    ProbeHost host;
    ProbeInstrument* probe = nullptr;
    bool initialised = false;
    OV::GP::Atomic::RegularAllocator pool{OV::AB::InterfaceBase::kEventNodeSize, 256, 256, 0};
    EventBuffer in;
    EventBuffer out;
    EventBuffer instrument;
    std::unique_ptr<MasterClockMidi> clock;
};

} // namespace

// 120 BPM at 48 kHz: 10 ticks a sample, so a MIDI clock (10,000 ticks) every 1,000 samples. The
// outputs get every clock, running or not; the instrument only running ones, each with its song
// position.
TEST_F(MasterClockTest, At120BpmAnd48kHzAClockFallsEvery1000Samples)
{
    ASSERT_TRUE(initialised);
    EXPECT_DOUBLE_EQ(clock->getTicksPerSample(), 10.0);
    sending();
    block(4000);
    EXPECT_EQ(midiOf(out, 0xF8).size(), 4u) << "stopped: the outputs still get clocks";
    EXPECT_TRUE(midiOf(instrument, 0xF8).empty()) << "but the instrument does not";

    clock->doStart();
    block(4000);
    EXPECT_EQ(midiOf(out, 0xFB).size(), 1u);
    EXPECT_EQ(clock->getPosition().beats, 0.0) << "the start lands on the next clock, beat 0";
    const std::vector<Seen> expected = {{0, 0xF8, 0, 0}, {1000, 0xF8, 0, 10000}, {2000, 0xF8, 0, 20000},
                                        {3000, 0xF8, 0, 30000}};
    EXPECT_EQ(midiOf(instrument, 0xF8), expected);
    block(4000);
    const std::vector<Seen> next = {{0, 0xF8, 0, 40000}, {1000, 0xF8, 0, 50000}, {2000, 0xF8, 1, 0},
                                    {3000, 0xF8, 1, 10000}};
    EXPECT_EQ(midiOf(instrument, 0xF8), next);
    std::vector<std::uint32_t> outFrames;
    for (const Seen& s : midiOf(out, 0xF8))
        outFrames.push_back(s.frame);
    EXPECT_EQ(outFrames, (std::vector<std::uint32_t>{0, 1000, 2000, 3000}));
    EXPECT_DOUBLE_EQ(clock->getEndPosition().beats - clock->getPosition().beats, 4000 * 10.0 / 240000.0);
}

// A locate to beat 4 while running in mode 2: song position 16 at once, and the position is put
// back so that the next clock is beat 4 exactly.
TEST_F(MasterClockTest, ALocateToBeat4SendsSongPosition16AndTheNextClockIsBeat4)
{
    sending();
    clock->doStart();
    for (int b = 0; b < 7; ++b)
        block(300); // 3,000 ticks each: off the clock grid
    clock->doLocate(at(4, 0));
    block(1000);
    EXPECT_EQ(midiOf(out, 0xF2), (std::vector<Seen>{{0, 0xF2, 16, 0}}));
    EXPECT_EQ(midiOf(instrument, 0xF2), (std::vector<Seen>{{0, 0xF2, 16, 0}}));
    // 21,000 ticks in, the next clock was 9,000 ticks (900 samples) away: beat 4 falls there.
    const std::vector<Seen> clocks = midiOf(out, 0xF8);
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_EQ(clocks[0].frame, 900u);
    EXPECT_EQ(midiOf(instrument, 0xF8), (std::vector<Seen>{{900, 0xF8, 16, 0}}));
    EXPECT_TRUE(clock->isRunning());
}

// A stop at 2:35,000 and a start in mode 2: the start goes on from the next sixteenth, 2:60,000:
// song position 9, then continue (never start), and that sixteenth falls on the next clock.
TEST_F(MasterClockTest, AStartFrom2_35000InMode2SendsSongPosition9ThenContinue)
{
    sending();
    clock->doLocate(at(2, 35000));
    block(1000);
    EXPECT_EQ(midiOf(out, 0xF2), (std::vector<Seen>{{0, 0xF2, 8, 35000}}));
    EXPECT_EQ(clock->getSavedPosition().tick, 35000);
    block(333);
    clock->doStart();
    block(1000);
    const std::vector<Seen> transport = {{0, 0xF2, 9, 0}, {0, 0xFB, 0, 0}};
    std::vector<Seen> seen = midiOf(out);
    std::erase_if(seen, [](const Seen& s) { return s.status == 0xF8; });
    EXPECT_EQ(seen, transport);
    seen = midiOf(instrument);
    std::erase_if(seen, [](const Seen& s) { return s.status == 0xF8; });
    EXPECT_EQ(seen, transport) << "the same for the instrument";
    // 528,330 ticks on, 1,670 before the next clock: 2:60,000 falls there, 167 samples in.
    EXPECT_EQ(midiOf(instrument, 0xF8), (std::vector<Seen>{{167, 0xF8, 9, 0}}));

    clock->doStop(false);
    block(1000);
    EXPECT_EQ(midiOf(out, 0xFC).size(), 1u);
    EXPECT_EQ(midiOf(instrument, 0xFC).size(), 1u);
    EXPECT_FALSE(clock->isRunning());
}

// Entering the follow mode stops the transport and takes it to 0:0 in that very block.
TEST_F(MasterClockTest, SwitchingToMode1StopsAndRewindsInTheSameBlock)
{
    clock->doStart();
    for (int b = 0; b < 5; ++b)
        block(1000);
    ASSERT_GT(clock->getPosition().beats, 0.0);
    clock->setSyncMode(MasterClock::kSyncFollowMidi);
    block(1000);
    EXPECT_EQ(clock->getSyncMode(), MasterClock::kSyncFollowMidi);
    EXPECT_FALSE(clock->isRunning());
    EXPECT_TRUE(clock->getPosition().samePlace(BeatTickTime{}));
    EXPECT_TRUE(clock->getSavedPosition().samePlace(BeatTickTime{}));
    EXPECT_EQ(midiOf(instrument, 0xFC).size(), 1u);
}

// Setters are requests: pending values read back through getCurrentOrRequested*, and tick
// applies them, reporting tempo and meter once as one tempo event (at the compensation in mode 2).
TEST_F(MasterClockTest, RequestsWaitForTheNextTick)
{
    clock->setTempo(120.0f);
    EXPECT_EQ(clock->getPendingRequests(), 0u) << "the tempo it has";
    clock->setTempo(90.0f);
    clock->setMeter(3, 4);
    EXPECT_EQ(clock->getTempo(), 120.0f);
    EXPECT_EQ(clock->getCurrentOrRequestedTempo(), 90.0f);
    EXPECT_EQ(clock->getCurrentOrRequestedNumerator(), 3u);
    clock->setTempo(120.0f);
    EXPECT_EQ(clock->getCurrentOrRequestedTempo(), 120.0f) << "back to the current tempo cancels the other";
    clock->setTempo(90.0f);
    block(64);
    EXPECT_EQ(clock->getTempo(), 90.0f);
    EXPECT_EQ(clock->getMeterNumerator(), 3u);
    EXPECT_DOUBLE_EQ(clock->getTicksPerSample(), 7.5);
    ASSERT_EQ(instrument.count(), 1u);
    EXPECT_EQ(instrument.first()->kind, OV::AB::Event::kTempo);
    EXPECT_EQ(instrument.first()->bpm, 90.0f);
    EXPECT_NE(clock->getChangeMask() & OV::AB::SyncedClock::kTempoChanged, 0u);
    block(64);
    EXPECT_TRUE(instrument.empty()) << "reported once";
    EXPECT_EQ(clock->getChangeMask(), 0u);

    clock->setMasterClockDelayCompensation(10);
    EXPECT_DOUBLE_EQ(clock->getMasterClockDelayCompensationSamples(), 480.0);
    sending();
    clock->setTempo(100.0f);
    block(1000);
    ASSERT_GE(instrument.count(), 1u);
    EXPECT_EQ(instrument.first()->frameOffset, 480u) << "the compensation in samples";
}

// In mode 2 the outputs' clocks lead the instrument's by the delay compensation.
TEST_F(MasterClockTest, DelayCompensationMovesTheOutputClocksEarlier)
{
    clock->setMasterClockDelayCompensation(10); // 480 samples, 4,800 ticks
    sending();
    clock->doStart();
    block(1000);
    for (int b = 0; b < 3; ++b) {
        block(1000);
        const std::vector<Seen> toOutputs = midiOf(out, 0xF8);
        const std::vector<Seen> toInstrument = midiOf(instrument, 0xF8);
        ASSERT_EQ(toOutputs.size(), 1u);
        ASSERT_EQ(toInstrument.size(), 1u);
        EXPECT_EQ(toInstrument[0].frame - toOutputs[0].frame, 480u) << b;
    }
}

// Clock generation over a range: the plain stretch, and loops crossed once, several times, and
// with a loop begin off the beat (no wrap clock of its own then).
TEST(MasterClockClocks, ClockEventsCrossTheLoop)
{
    OV::GP::Atomic::RegularAllocator pool(OV::AB::InterfaceBase::kEventNodeSize, 256, 256, 0);
    EventBuffer events(pool);
    struct Row {
        const char* name;
        BeatTickTime start, end;
        std::uint32_t frames;
        bool loop;
        BeatTickTime begin, finish;
        bool toOutputs;
        std::int64_t wrap;
        std::vector<Seen> clocks;
    };
    // 7.9 -> 8.1 beats over 4,800 frames: 24,000 frames a beat, 1,000 a clock.
    const std::vector<Row> rows = {
        {"no loop", at(7, 216000), at(8, 24000), 4800, false, at(4, 0), at(8, 0), false, 0,
         {{400, 0xF8, 31, 40000}, {1400, 0xF8, 31, 50000}, {2400, 0xF8, 32, 0}, {3400, 0xF8, 32, 10000},
          {4400, 0xF8, 32, 20000}}},
        {"one wrap, loop begin on a beat", at(7, 216000), at(8, 24000), 4800, true, at(4, 0), at(8, 0), false, 960000,
         {{400, 0xF8, 31, 40000}, {1400, 0xF8, 31, 50000}, {2400, 0xF8, 16, 0}, {3400, 0xF8, 16, 10000},
          {4400, 0xF8, 16, 20000}}},
        {"to the outputs", at(7, 216000), at(8, 24000), 4800, true, at(4, 0), at(8, 0), true, 960000,
         {{400, 0xF8, 0, 0}, {1400, 0xF8, 0, 0}, {2400, 0xF8, 16, 0}, {3400, 0xF8, 0, 0}, {4400, 0xF8, 0, 0}}},
        {"loop begin off the beat", at(7, 216000), at(8, 24000), 4800, true, at(4, 10000), at(8, 0), false, 950000,
         {{400, 0xF8, 31, 40000}, {1400, 0xF8, 31, 50000}, {2400, 0xF8, 16, 10000}, {3400, 0xF8, 16, 20000},
          {4400, 0xF8, 16, 30000}}},
        {"two wraps of a one-beat loop", at(0, 200000), at(2, 200000), 4800, true, at(0, 0), at(1, 0), false, 480000,
         {}},
        {"ends on loop end", at(7, 216000), at(8, 0), 2400, true, at(4, 0), at(8, 0), false, 960000,
         {{400, 0xF8, 31, 40000}, {1400, 0xF8, 31, 50000}}},
        {"starts before the loop", at(3, 216000), at(4, 24000), 4800, true, at(4, 0), at(8, 0), false, 0,
         {{400, 0xF8, 15, 40000}, {1400, 0xF8, 15, 50000}, {2400, 0xF8, 16, 0}, {3400, 0xF8, 16, 10000},
          {4400, 0xF8, 16, 20000}}},
    };
    for (const Row& row : rows) {
        events.removeAll();
        BeatTickRange range;
        range.start = row.start;
        range.end = row.end;
        range.frames = row.frames;
        range.framesPerBeat = row.frames / (row.end.beats - row.start.beats);
        std::int64_t wrap = 0;
        {
            platform::RealtimeScope realtime;
            wrap = MasterClock::generateClockEvents(range, events, row.toOutputs, true, row.loop, row.begin,
                                                    row.finish);
        }
        EXPECT_EQ(wrap, row.wrap) << row.name;
        const std::vector<Seen> seen = midiOf(events);
        if (!row.clocks.empty()) {
            EXPECT_EQ(seen, row.clocks) << row.name;
        } else {
            // Two beats of clocks, one at each loop begin included, none twice.
            EXPECT_EQ(seen.size(), 48u) << row.name;
            for (std::size_t i = 1; i < seen.size(); ++i)
                EXPECT_GT(seen[i].frame, seen[i - 1].frame) << row.name << " clock " << i;
        }
    }
    events.removeAll();
    BeatTickRange range{at(0, 0), at(1, 0), 1000, 1000.0};
    EXPECT_EQ(MasterClock::generateClockEvents(range, events, false, false, false, at(0, 0), at(0, 0)), 0);
    EXPECT_TRUE(events.empty()) << "a stopped transport gives the instrument no clocks";
}

// Clocks to the outputs and to the instrument in one block cross the loop together: the position
// goes back by the loop once and the instrument gets the wrap clock too.
TEST_F(MasterClockTest, ALoopWrapsThePositionOnceForBothClocks)
{
    sending();
    clock->setLoopBegin(at(4, 0));
    clock->setLoopEnd(at(8, 0));
    clock->setLoopActive(true);
    clock->doLocate(at(7, 0));
    clock->doStart();
    block(1000);
    ASSERT_TRUE(clock->getCurrentPosition().samePlace(at(7, 10000)));
    for (int b = 0; b < 17; ++b)
        block(1300); // 13,000 ticks each, up to 7:231,000
    block(1300);     // 7:231,000 -> 8:4,000: the loop end 900 samples in
    EXPECT_TRUE(clock->getCurrentPosition().samePlace(at(4, 4000)))
        << clock->getCurrentPosition().beat << ":" << clock->getCurrentPosition().tick;
    EXPECT_EQ(midiOf(out, 0xF8), (std::vector<Seen>{{900, 0xF8, 16, 0}}));
    EXPECT_EQ(midiOf(instrument, 0xF8), (std::vector<Seen>{{900, 0xF8, 16, 0}}));
}

// The block frames the clock reports are the frames the instrument renders, also when the host
// runs it at another rate through its converter.
TEST(MasterClockHost, BlockFramesAreTheInstrumentsFrames)
{
    ProbeHost host(0, 2);
    auto* probe = new ProbeInstrument(&host);
    probe->accepted = {44100};
    host.setInstrument(probe);
    ASSERT_TRUE(host.init());
    tessora::test::changeDeviceRate(host, 48000);
    ASSERT_TRUE(host.isConverting());
    tessora::test::HostInternals::mapStraight(host);
    {
        tessora::test::DeviceBlocks device(host, 0, 2, 512);
        host.getMasterClock()->doStart();
        for (int b = 0; b < 4; ++b) {
            ASSERT_TRUE(device.process(512));
            ASSERT_FALSE(probe->frames.empty());
            EXPECT_EQ(host.getMasterClock()->getEndFrames(), probe->frames.back()) << b;
            EXPECT_LT(probe->frames.back(), 512u);
        }
    }
    host.deInit();
}
