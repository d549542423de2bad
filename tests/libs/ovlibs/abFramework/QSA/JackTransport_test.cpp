// The JACK transport clocks: JACK's position in the host's musical time, the position the host
// publishes as timebase master, the forwarding of the master clock, the following clock's
// indifference to the host's requests (all against a JACK table of stand-in functions); and, on a
// real server, the timeline devices putting their clocks in place and another client's
// transport start reaching the host while it is timebase master.
#include "abFramework/EventBuffer.h"
#include "abFramework/InterfaceQSA.h"
#include "abFramework/JackSyncedClocks.h"
#include "abFramework/QSA/JackAudioDevice.h"
#include "abFramework/QSA/JackClient.h"

#include "../HostFixture.h"
#include "JackServer.h"
#include "TestSupport.h"
#include "gp/Application.h"
#include "gp/Registry.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

using OV::AB::BeatTickTime;
using OV::AB::JackClient;
using OV::AB::JackSyncedMasterClock;
using OV::AB::JackSyncedSlaveClock;
using OV::AB::MasterClock;

// Keeps the three fields in step: beats is the whole beat plus the fraction that tick makes of
// 240000 ticks to a beat, so at(12, 3000) gives beats 12.0125.
BeatTickTime at(std::int32_t beat, std::int32_t tick = 0)
{
    BeatTickTime t;
    t.beat = beat;
    t.tick = tick;
    t.beats = beat + tick / 240000.0;
    return t;
}

// ---- a JACK of stand-ins ---------------------------------------------------------------------

struct FakeJack {
    static inline jack_transport_state_t state = JackTransportStopped;
    static inline jack_position_t position{};
    static inline int starts = 0;
    static inline int stops = 0;
    static inline char handle = 0;

    static void reset()
    {
        state = JackTransportStopped;
        position = jack_position_t{};
        starts = stops = 0;
    }
    // Variadic because the table entry has the signature of jack_client_open; the arguments are
    // ignored and opening succeeds each time.
    static jack_client_t* open(const char*, jack_options_t, jack_status_t*, ...)
    {
        return reinterpret_cast<jack_client_t*>(&handle);
    }
    // Fills in only the entries listed here. The lambdas capture nothing, since they have to
    // convert to C function pointers, and so reach the static members alone.
    static std::unique_ptr<OV::AB::JackAPI> api()
    {
        auto table = std::make_unique<OV::AB::JackAPI>();
        table->client_open = &open;
        table->client_close = [](jack_client_t*) { return 0; };
        table->on_shutdown = [](jack_client_t*, JackShutdownCallback, void*) {};
        // Hands out a copy of the position and tolerates a null pointer, as JACK's own query does
        // for callers that want the state only.
        table->transport_query = [](const jack_client_t*, jack_position_t* p) {
            if (p)
                *p = position;
            return state;
        };
        // Start and stop are counted but leave state alone: a test that wants the transport to
        // roll has to set state itself.
        table->transport_start = [](jack_client_t*) { ++starts; };
        table->transport_stop = [](jack_client_t*) { ++stops; };
        return table;
    }
};

// A record as a timebase master would publish it, at 48000 frames per second. Bar and beat count
// from 1 and tick from 0, so bar 3, beat 2 in 4/4 lies (3 - 1) * 4 + (2 - 1) = 9 whole beats after
// the start.
jack_position_t bbt(std::int32_t bar, std::int32_t beat, std::int32_t tick, double ticksPerBeat, float beatsPerBar,
                    float beatType, double bpm)
{
    jack_position_t p{};
    p.valid = JackPositionBBT;
    p.frame_rate = 48000;
    p.bar = bar;
    p.beat = beat;
    p.tick = tick;
    p.ticks_per_beat = ticksPerBeat;
    p.beats_per_bar = beatsPerBar;
    p.beat_type = beatType;
    p.beats_per_minute = bpm;
    return p;
}

// A cached clock that records what reaches it; its tick writes a few events (they must go
// nowhere) and leaves the position where it is.
class RecordingClock : public MasterClock {
public:
    // The 120 is the tempo that TheTimebaseMasterPublishesBarsAndBeats expects to find published,
    // as that test sets none of its own.
    RecordingClock() : MasterClock(nullptr, 120.0f) {}

    // The qualified calls here and below go straight to the SyncedClock versions, so a value set
    // on this clock can be read back at once, with no tick in between.
    void setTempo(float bpm) noexcept override { SyncedClock::setTempo(bpm); }
    void setMeter(std::uint32_t n, std::uint32_t d) noexcept override { SyncedClock::setMeter(n, d); }
    // Counts calls, not changes of state, so a second start sent to a clock that already runs
    // shows up in starts.
    void doStart() noexcept override
    {
        ++starts;
        SyncedClock::doStart();
    }
    void doStop(bool reset) noexcept override
    {
        ++stops;
        lastReset = reset;
        SyncedClock::doStop(reset);
    }
    void doLocate(const BeatTickTime& t) noexcept override { SyncedClock::doLocate(t); }
    void tick(OV::AB::EventBuffer& input, OV::AB::EventBuffer& midiOut, OV::AB::EventBuffer& instrument,
              std::uint32_t flags, std::uint32_t frames, std::uint64_t timeNs) override
    {
        ++ticks;
        lastFrames = frames;
        lastFlags = flags;
        lastTime = timeNs;
        // Compares addresses: true only if the caller passed one and the same buffer for input,
        // MIDI output and instrument.
        sameBuffer = &input == &midiOut && &midiOut == &instrument;
        // Ten events in one block give the caller something to throw away; the tests then check
        // that the client's buffer is empty again.
        for (int i = 0; i < 10; ++i)
            midiOut.insertMidiEvent(0, OV::AB::midi_event::clock);
        // The block ends where it began even while the clock runs, so a position the tests see can
        // only come from doLocate().
        m_endPosition = m_position;
        m_endFrames = frames;
    }

    int starts = 0;
    int stops = 0;
    bool lastReset = false;
    int ticks = 0;
    std::uint32_t lastFrames = 0;
    // Starts at a value the tests never pass, so finding 0 here afterwards proves that a tick
    // wrote it.
    std::uint32_t lastFlags = 99;
    std::uint64_t lastTime = 0;
    bool sameBuffer = false;
};

// Runs the clocks against FakeJack on the test's own thread. GoogleTest builds a new fixture, and
// with it a new JackClient, for each test, while FakeJack's statics carry over; that is why
// SetUp() resets them before it opens the client.
class JackTransportClocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeJack::reset();
        ASSERT_TRUE(client.openJackClient());
    }
    OV::AB::EventBuffer& scratch() { return client.timebaseEvents(); }
    // One block of the clock on this thread, under the real-time guard.
    void tick(MasterClock& clock, std::uint32_t frames)
    {
        // Lasts only to the end of this helper, so the heap calls that the checks in the test body
        // may make fall outside the guard.
        platform::RealtimeScope realtime;
        clock.tick(scratch(), scratch(), scratch(), 0, frames, 0);
    }

    JackClient client{FakeJack::api()};
};

} // namespace

// Each row is one JACK record and the block that must come of it. The beat is (bar - 1) * beats
// per bar + (beat - 1), and the tick is rescaled from the record's ticks per beat to 240000: tick
// 960 of 1920 becomes 120000. While the transport rolls, the end position lies one block further
// on; otherwise it equals the start.
TEST_F(JackTransportClocks, JackPositionsBecomeBeatsAndTicks)
{
    struct Row {
        const char* name;
        jack_position_t position;
        bool running;
        std::uint32_t frames;
        std::int32_t beat, tick, endBeat, endTick;
        float tempo;
        std::uint32_t numerator, denominator;
    };
    // At 120 beats per minute and 48000 frames per second a frame is 120 * 240000 / 60 / 48000 =
    // 10 ticks, so 64 frames add 640. Tick 1919 of 1920 is 239875; adding 640 gives 240515, which
    // carries into beat 1, tick 515. A meter of 6.6 over 7.6 rounds to 7/8. Tempo 0 is raised to
    // 0.0001, at which 64 frames come to far less than one tick, so the end stays at 0.
    const Row rows[] = {
        {"bar 3 beat 2 half a beat in 4/4", bbt(3, 2, 960, 1920, 4, 4, 120), false, 64, 9, 120000, 9, 120000, 120.0f, 4, 4},
        {"rolling: 64 frames at 10 ticks each", bbt(3, 2, 960, 1920, 4, 4, 120), true, 64, 9, 120000, 9, 120640, 120.0f, 4, 4},
        {"rolling over the beat", bbt(1, 1, 1919, 1920, 4, 4, 120), true, 64, 0, 239875, 1, 515, 120.0f, 4, 4},
        {"a whole beat of ticks carries", bbt(1, 1, 1920, 1920, 4, 4, 120), false, 64, 1, 0, 1, 0, 120.0f, 4, 4},
        {"bar 2 of 3/8", bbt(2, 1, 0, 1920, 3, 8, 90), false, 64, 3, 0, 3, 0, 90.0f, 3, 8},
        {"fractional meter rounds", bbt(1, 2, 0, 1920, 6.6f, 7.6f, 100), false, 64, 1, 0, 1, 0, 100.0f, 7, 8},
        {"tempo 0", bbt(1, 1, 0, 1920, 4, 4, 0), true, 64, 0, 0, 0, 0, 0.0001f, 4, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new clock for each row, so that no position, tempo or meter from the row before can
        // make a check pass.
        JackSyncedSlaveClock clock(nullptr, client);
        FakeJack::state = row.running ? JackTransportRolling : JackTransportStopped;
        FakeJack::position = row.position;
        client.setBufferSize(row.frames);
        tick(clock, row.frames);
        EXPECT_EQ(clock.isRunning(), row.running);
        EXPECT_EQ(clock.getPosition().beat, row.beat);
        EXPECT_EQ(clock.getPosition().tick, row.tick);
        EXPECT_DOUBLE_EQ(clock.getPosition().beats, row.beat + row.tick / 240000.0);
        EXPECT_EQ(clock.getEndPosition().beat, row.endBeat);
        EXPECT_EQ(clock.getEndPosition().tick, row.endTick);
        EXPECT_EQ(clock.getEndFrames(), row.frames);
        EXPECT_FLOAT_EQ(clock.getTempo(), row.tempo);
        EXPECT_EQ(clock.getMeterNumerator(), row.numerator);
        EXPECT_EQ(clock.getMeterDenominator(), row.denominator);
    }
}

// Calls the conversion directly, without a tick or a transport state. At 120 beats per minute and
// 48000 frames a frame is 10 ticks; at 90 and 44100 it is 360000 / 44100, about 8.16, which shows
// that both the rate and the tempo of the record count.
TEST_F(JackTransportClocks, TicksPerSampleFollowJackTempoAndRate)
{
    JackSyncedSlaveClock clock(nullptr, client);
    FakeJack::position = bbt(1, 1, 0, 1920, 4, 4, 120);
    OV::AB::jackPositionToABTransport(clock, FakeJack::position, 64);
    EXPECT_DOUBLE_EQ(clock.getTicksPerSample(), 10.0);
    FakeJack::position.frame_rate = 44100;
    FakeJack::position.beats_per_minute = 90;
    OV::AB::jackPositionToABTransport(clock, FakeJack::position, 64);
    EXPECT_DOUBLE_EQ(clock.getTicksPerSample(), 90.0 * 240000.0 / 60.0 / 44100.0);
}

TEST_F(JackTransportClocks, AnUnusableRecordLeavesTheMusicalTime)
{
    // Without a timebase master JACK's musical fields are all zero; another program may publish
    // anything at all.
    auto broken = [](auto change) {
        // Starts from a good record and spoils one field, so that field alone is the reason for
        // the refusal. Bar 5 in 4/4 is beat 16, which differs from the beat 9 the clock holds
        // beforehand: a record taken by mistake would show.
        jack_position_t p = bbt(5, 1, 0, 1920, 4, 4, 120);
        change(p);
        return p;
    };
    struct Row {
        const char* name;
        jack_position_t position;
    };
    const Row rows[] = {
        {"no timebase master", jack_position_t{}},
        {"no bar-beat-tick bit", broken([](jack_position_t& p) { p.valid = static_cast<jack_position_bits_t>(0); })},
        {"no ticks per beat", broken([](jack_position_t& p) { p.ticks_per_beat = 0; })},
        {"ticks per beat not a number", broken([](jack_position_t& p) { p.ticks_per_beat = std::nan(""); })},
        {"no beats per bar", broken([](jack_position_t& p) { p.beats_per_bar = 0; })},
        {"beat type out of range", broken([](jack_position_t& p) { p.beat_type = 1e30f; })},
        {"no frame rate", broken([](jack_position_t& p) { p.frame_rate = 0; })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JackSyncedSlaveClock clock(nullptr, client);
        FakeJack::state = JackTransportRolling;
        // The first block gives the clock a known musical time, beat 9 and tick 120000 at 120 in
        // 4/4; the second brings the bad record, which must leave that as it is.
        FakeJack::position = bbt(3, 2, 960, 1920, 4, 4, 120);
        client.setBufferSize(64);
        tick(clock, 64);
        FakeJack::position = row.position;
        tick(clock, 64);
        // Whether the clock runs comes from the transport state, not from the record, so it still
        // runs although the musical time cannot be used.
        EXPECT_TRUE(clock.isRunning());
        EXPECT_EQ(clock.getPosition().beat, 9);
        EXPECT_EQ(clock.getPosition().tick, 120000);
        // No advance is made up from the old tempo: although the transport rolls, the block ends
        // where it starts.
        EXPECT_TRUE(clock.getEndPosition().samePlace(clock.getPosition()));
        EXPECT_FLOAT_EQ(clock.getTempo(), 120.0f);
        EXPECT_EQ(clock.getMeterNumerator(), 4u);
        EXPECT_EQ(clock.getMeterDenominator(), 4u);
    }
    // A tempo that is not a number is the least tempo; one beyond reason is capped.
    JackSyncedSlaveClock clock(nullptr, client);
    // These two records are otherwise good, so the conversion accepts them and only brings the
    // tempo into the range from 0.0001 to 100000.
    OV::AB::jackPositionToABTransport(clock, broken([](jack_position_t& p) { p.beats_per_minute = std::nan(""); }), 64);
    EXPECT_FLOAT_EQ(clock.getTempo(), 0.0001f);
    OV::AB::jackPositionToABTransport(clock, broken([](jack_position_t& p) { p.beats_per_minute = 1e300; }), 64);
    EXPECT_FLOAT_EQ(clock.getTempo(), 100000.0f);
    // A bar far beyond the host's beat count stays within it.
    OV::AB::jackPositionToABTransport(clock, broken([](jack_position_t& p) { p.bar = 0x7FFFFFFF; }), 64);
    // 2147483646 full bars of 4 beats are 8589934584 beats, more than 32 bits hold; cut down to 32
    // bits that would read as -8, so a positive beat shows that the value was limited.
    EXPECT_GT(clock.getPosition().beat, 0);
}

TEST_F(JackTransportClocks, TheFollowingClockIgnoresTheHostsRequests)
{
    JackSyncedSlaveClock clock(nullptr, client);
    EXPECT_EQ(clock.getSyncMode(), MasterClock::kSyncFollowMidi);
    FakeJack::state = JackTransportRolling;
    FakeJack::position = bbt(3, 2, 960, 1920, 4, 4, 120);
    client.setBufferSize(64);

    // The values asked for differ from what JACK reports (beat 40 against 9, tempo 80 against 120,
    // 3/8 against 4/4), so a request that got through would be seen after the tick.
    clock.doLocate(at(40));
    clock.setTempo(80.0f);
    clock.setMeter(3, 8);
    clock.setBarStart(at(2));
    clock.setLoopActive(true);
    clock.setLoopEnd(at(16));
    clock.setSyncMode(MasterClock::kSyncInternal);
    clock.setMasterClockDelayCompensation(50);
    tick(clock, 64);

    EXPECT_EQ(clock.getPosition().beat, 9);
    EXPECT_EQ(clock.getPosition().tick, 120000);
    // These getters would also show a request that is stored and still waiting for a later block,
    // so they prove that it was dropped and not just put off.
    EXPECT_FLOAT_EQ(clock.getCurrentOrRequestedTempo(), 120.0f);
    EXPECT_EQ(clock.getCurrentOrRequestedNumerator(), 4u);
    EXPECT_EQ(clock.getCurrentOrRequestedDenominator(), 4u);
    EXPECT_FALSE(clock.isLoopActive());
    EXPECT_EQ(clock.getBarStart().beat, 0);
    EXPECT_EQ(clock.getSyncMode(), MasterClock::kSyncFollowMidi);
    EXPECT_EQ(clock.getMasterClockDelayCompensation(), 0u);
    EXPECT_EQ(clock.getMasterClockDelayCompensationSamples(), 0.0);
    EXPECT_TRUE(scratch().empty());

    // Start and stop are the JACK transport's.
    clock.doStart();
    clock.doStop(true);
    // FakeJack only counts the two calls, so this shows the requests reaching JACK and says
    // nothing about the clock's own running state.
    EXPECT_EQ(FakeJack::starts, 1);
    EXPECT_EQ(FakeJack::stops, 1);
}

// The way back from the host's beat count to JACK's bar and beat: bar = beat / numerator + 1 and
// beat in the bar = beat % numerator + 1. Beat 7 in 3/4 gives 7 / 3 + 1 = 3 and 7 % 3 + 1 = 2.
// Ticks go out unscaled, because the host publishes its own 240000 ticks per beat.
TEST_F(JackTransportClocks, TheTimebaseMasterPublishesBarsAndBeats)
{
    struct Row {
        std::int32_t beat, tick;
        std::uint32_t numerator, denominator;
        std::int32_t bar, barBeat;
    };
    const Row rows[] = {
        {9, 0, 4, 4, 3, 2},
        {0, 0, 4, 4, 1, 1},
        {9, 5000, 4, 4, 3, 2},
        {7, 0, 3, 4, 3, 2},
        {11, 0, 4, 4, 3, 4},
    };
    auto cached = std::make_shared<RecordingClock>();
    client.setCachedClock(cached);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.beat);
        cached->setMeter(row.numerator, row.denominator);
        cached->doLocate(at(row.beat, row.tick));
        jack_position_t published{};
        // The last argument is the pointer JACK would pass back to its callback; through it the
        // callback finds the client and the cached clock.
        OV::AB::JackTimebaseMasterCallback(JackTransportRolling, 64, &published, 0, &client);
        EXPECT_EQ(published.valid & JackPositionBBT, JackPositionBBT);
        EXPECT_EQ(published.bar, row.bar);
        EXPECT_EQ(published.beat, row.barBeat);
        EXPECT_EQ(published.tick, row.tick);
        EXPECT_DOUBLE_EQ(published.ticks_per_beat, 240000.0);
        EXPECT_FLOAT_EQ(published.beats_per_bar, static_cast<float>(row.numerator));
        EXPECT_FLOAT_EQ(published.beat_type, static_cast<float>(row.denominator));
        EXPECT_DOUBLE_EQ(published.beats_per_minute, 120.0);

        // What the host publishes, another client following it reads back as the same place.
        JackSyncedSlaveClock follower(nullptr, client);
        // The record began zeroed and the rate is for JACK to supply, so the test does it here;
        // the follower would refuse a record with rate 0.
        published.frame_rate = 48000;
        OV::AB::jackPositionToABTransport(follower, published, 64);
        EXPECT_EQ(follower.getPosition().beat, row.beat);
        EXPECT_EQ(follower.getPosition().tick, row.tick);
    }
    EXPECT_EQ(cached->ticks, 0) << "the callback only publishes";

    // Without a cached clock there is nothing to publish.
    client.setCachedClock(nullptr);
    // Starts zeroed, so a valid field that is still 0 afterwards means the callback marked no
    // musical time as present.
    jack_position_t untouched{};
    OV::AB::JackTimebaseMasterCallback(JackTransportRolling, 64, &untouched, 0, &client);
    EXPECT_EQ(untouched.valid, 0);
}

// JACK calls the timebase callback only while the transport rolls, and without the host's lock:
// the host's own tick of the master clock brings the cached clock in line with the transport,
// whoever rolled or stopped it, and ticks it once per cycle.
TEST_F(JackTransportClocks, TheCachedClockFollowsTheJackTransportOncePerCycle)
{
    // Four ticks follow: rolling, rolling, stopped, starting. Only the changes act on the cached
    // clock, the first tick with a start and the third with a stop, while the tick itself is
    // passed on in all four.
    JackSyncedMasterClock clock(nullptr, client);
    auto cached = std::make_shared<RecordingClock>();
    client.setCachedClock(cached);

    FakeJack::state = JackTransportRolling;
    tick(clock, 64);
    EXPECT_TRUE(cached->isRunning());
    EXPECT_TRUE(clock.isRunning()) << "in the same block";
    tick(clock, 64);
    EXPECT_EQ(cached->starts, 1);

    FakeJack::state = JackTransportStopped;
    tick(clock, 64);
    EXPECT_FALSE(cached->isRunning());
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(cached->stops, 1);
    // The position is kept when JACK stops the transport: the cached clock is halted without a
    // reset.
    EXPECT_FALSE(cached->lastReset);

    // Starting (waiting for slow clients) changes nothing.
    FakeJack::state = JackTransportStarting;
    tick(clock, 64);
    EXPECT_FALSE(cached->isRunning());
    EXPECT_EQ(cached->starts, 1);

    // One tick for each of the four blocks, the two in which the clock stands still included.
    EXPECT_EQ(cached->ticks, 4);
    EXPECT_EQ(cached->lastFrames, 64u);
    EXPECT_EQ(cached->lastFlags, 0u);
    EXPECT_TRUE(cached->sameBuffer);
}

// The throw-away event buffer and its pool are the client's, made once: a cycle on JACK's thread
// (the host's tick and the timebase callback) allocates nothing (the real-time guard aborts on a
// heap call) and leaves the buffer empty.
TEST_F(JackTransportClocks, ACycleOfTheTimebaseMasterAllocatesNothing)
{
    JackSyncedMasterClock clock(nullptr, client);
    // Made before the guarded block below, because make_shared uses the heap.
    auto cached = std::make_shared<RecordingClock>();
    client.setCachedClock(cached);
    FakeJack::state = JackTransportRolling;
    jack_position_t position{};
    {
        platform::RealtimeScope realtime;
        for (int cycle = 0; cycle < 2000; ++cycle) {
            // The time rises by 1000 per cycle from 0, so the last of the 2000 cycles passes 1999
            // * 1000 = 1999000, the value checked at the end.
            clock.tick(scratch(), scratch(), scratch(), 0, 64, 1000u * static_cast<std::uint64_t>(cycle));
            OV::AB::JackTimebaseMasterCallback(JackTransportRolling, 64, &position, 0, &client);
        }
    }
    // Each cycle makes two calls, the host's tick and the timebase callback; a total of 2000 shows
    // that only the first of them ticks the cached clock.
    EXPECT_EQ(cached->ticks, 2000);
    EXPECT_TRUE(client.timebaseEvents().empty());
    // The cached clock gets the block's own time point.
    EXPECT_EQ(cached->lastTime, 1999000u);
}

TEST_F(JackTransportClocks, TheMasterClockForwardsToTheCachedClock)
{
    JackSyncedMasterClock clock(nullptr, client);
    EXPECT_EQ(clock.getSyncMode(), MasterClock::kSyncSendMidi);
    // No cached clock: nothing happens, the getters answer 0.
    clock.setTempo(90.0f);
    // The tempo of 90 set just before is lost and not kept for a cached clock that arrives later.
    EXPECT_EQ(clock.getCurrentOrRequestedTempo(), 0.0f);
    EXPECT_EQ(clock.getCurrentOrRequestedNumerator(), 0u);
    EXPECT_EQ(clock.getTicksPerSample(), 0.0);

    auto cached = std::make_shared<RecordingClock>();
    client.setCachedClock(cached);
    clock.setTempo(90.0f);
    clock.setMeter(3, 4);
    clock.doLocate(at(5));
    clock.setLoopBegin(at(4));
    clock.setLoopEnd(at(8));
    clock.setLoopActive(true);
    clock.setBarStart(at(3));
    // The one setter here whose value must not show on this clock: its sync mode stays
    // kSyncSendMidi, as checked below.
    clock.setSyncMode(MasterClock::kSyncFollowMidi);
    EXPECT_FLOAT_EQ(cached->getTempo(), 90.0f);
    EXPECT_FLOAT_EQ(clock.getCurrentOrRequestedTempo(), 90.0f);
    EXPECT_EQ(clock.getCurrentOrRequestedNumerator(), 3u);
    EXPECT_EQ(clock.getCurrentOrRequestedDenominator(), 4u);
    EXPECT_EQ(cached->getPosition().beat, 5);
    EXPECT_TRUE(cached->isLoopActive());
    EXPECT_EQ(cached->getLoopBegin().beat, 4);
    EXPECT_EQ(cached->getLoopEnd().beat, 8);
    EXPECT_EQ(cached->getBarStart().beat, 3);
    EXPECT_EQ(clock.getSyncMode(), MasterClock::kSyncSendMidi);

    // Start goes to the JACK transport only (the cached clock starts once the transport rolls);
    // stop goes to both.
    clock.doStart();
    EXPECT_EQ(FakeJack::starts, 1);
    // Starting the cached clock here as well would let it run before JACK's transport does; it
    // gets its start from the first tick that finds the transport rolling.
    EXPECT_EQ(cached->starts, 0);
    clock.doStop(true);
    EXPECT_EQ(FakeJack::stops, 1);
    EXPECT_EQ(cached->stops, 1);
    EXPECT_TRUE(cached->lastReset);
}

// After a tick this clock shows the cached clock's position, tempo and meter as its own, even
// while the transport stands still. The second block changes the position alone, so the tempo flag
// that the first block set has to be gone again.
TEST_F(JackTransportClocks, TheMasterClockShowsTheCachedClocksBlock)
{
    JackSyncedMasterClock clock(nullptr, client);
    auto cached = std::make_shared<RecordingClock>();
    client.setCachedClock(cached);
    cached->setTempo(100.0f);
    cached->setMeter(7, 8);
    cached->doLocate(at(12, 3000));
    tick(clock, 64);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.getPosition().beat, 12);
    // The recording clock does not advance in its tick, so the end shown here must equal the
    // start.
    EXPECT_TRUE(clock.getEndPosition().samePlace(clock.getPosition()));
    EXPECT_FLOAT_EQ(clock.getTempo(), 100.0f);
    EXPECT_EQ(clock.getMeterNumerator(), 7u);
    EXPECT_EQ(clock.getMeterDenominator(), 8u);
    EXPECT_NE(clock.getChangeMask() & OV::AB::SyncedClock::kTempoChanged, 0u);

    FakeJack::state = JackTransportRolling;
    cached->doLocate(at(13));
    tick(clock, 64);
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.getPosition().beat, 13);
    EXPECT_EQ(clock.getEndFrames(), 64u);
    EXPECT_EQ(clock.getChangeMask() & OV::AB::SyncedClock::kTempoChanged, 0u) << "what changed is this block's";
    EXPECT_TRUE(scratch().empty());
}

// ---- on a real server ------------------------------------------------------------------------

namespace {

using OV::AB::InterfaceQSA;
using tessora::test::JackServer;
using tessora::test::JackTestClient;

// A look at a clock that the host's JACK thread writes: what the test measures, not a hand-over
// of data (hidden from ThreadSanitizer like the port reads of the JACK test client).
template <class F>
auto glance(F read)
{
#if defined(TESSORA_JACK_TSAN)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
    // Taken by value between the two annotations, so only this read is hidden from the race
    // checker and the caller works on a copy.
    auto value = read();
#if defined(TESSORA_JACK_TSAN)
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
    return value;
}

// Another program on the server: it rolls and stops the transport, may take the timebase itself,
// and notes per cycle what the transport says and whether the host's clock runs.
class TransportClient {
public:
    // Opens JACK at run time and joins the server as a client. A failure at some step returns
    // early and leaves ok() false, with what was opened so far left to the destructor, so callers
    // must check ok() before they use the transport calls.
    explicit TransportClient(const std::string& name)
    {
        tessora::test::pinJackLibrary();
        m_lib = ::dlopen("libjack.so.0", RTLD_LAZY);
        if (!m_lib || !bind())
            return;
        // JackNoStartServer makes this fail when no server is running; without it JACK might
        // launch one of its own.
        m_client = m_open(tessora::test::uniqueJackName(name).c_str(), JackNoStartServer, nullptr);
        if (!m_client)
            return;
        // Must come before activation: JACK accepts a process callback only while the client is
        // inactive.
        m_setProcess(m_client, &TransportClient::process, this);
        m_ok = m_activate(m_client) == 0;
    }
    // The client is closed before the library is released, since the close function lives in that
    // library and the callbacks use this object until the client is gone.
    ~TransportClient()
    {
        if (m_client)
            m_close(m_client);
        if (m_lib)
            ::dlclose(m_lib);
    }
    // JACK holds the address of this object as the callback argument, and the object owns both
    // handles; a copy would close them twice.
    TransportClient(const TransportClient&) = delete;
    TransportClient& operator=(const TransportClient&) = delete;

    bool ok() const { return m_ok; }
    void start() { m_start(m_client); }
    void stop() { m_stop(m_client); }
    // Conditional, as the program asks: 0, or EBUSY when another client is master.
    int takeTimebase() { return m_setTimebase(m_client, 1, &TransportClient::timebase, this); }
    void releaseTimebase() { m_releaseTimebase(m_client); }

    // Watches this clock from the next cycle on; the cycle marks start again.
    void watch(const OV::AB::MasterClock* clock)
    {
        // The marks are cleared before the pointer goes out with release order, so a cycle that
        // picks up the new pointer with acquire order also sees them cleared.
        m_rolledAt.store(-1);
        m_runningAt.store(-1);
        m_stoppedAt.store(-1);
        m_haltedAt.store(-1);
        m_watched.store(clock, std::memory_order_release);
    }
    // Stops watching; returns once no cycle can still look at the clock.
    void unwatch()
    {
        m_watched.store(nullptr, std::memory_order_release);
        // process() raises the count first and reads the pointer afterwards, so the cycle counted
        // last may still hold the old clock. With seen = 10 the wait ends at 12, when cycles 10
        // and 11 have both returned.
        const std::int64_t seen = m_cycle.load();
        JackTestClient::waitFor([&] { return m_cycle.load() > seen + 1; });
    }
    // The four marks are cycle numbers, or -1 for what has not happened since watch(); the
    // difference of two of them is a distance in cycles.
    std::int64_t rolledAt() const { return m_rolledAt.load(); }
    std::int64_t runningAt() const { return m_runningAt.load(); }
    std::int64_t stoppedAt() const { return m_stoppedAt.load(); }
    std::int64_t haltedAt() const { return m_haltedAt.load(); }
    std::int64_t cycles() const { return m_cycle.load(); }
    // The last position the transport reported.
    bool bbtValid() const { return m_bbt.load(); }
    double bpm() const { return m_bpm.load(); }
    std::int32_t bar() const { return m_bar.load(); }
    double beatsPerBar() const { return m_beatsPerBar.load(); }

private:
    // The type of the function pointer is deduced from the slot, so a symbol is always cast to the
    // type of the member that receives it.
    template <class Fn>
    bool sym(const char* name, Fn& slot)
    {
        slot = reinterpret_cast<Fn>(::dlsym(m_lib, name));
        return slot != nullptr;
    }
    // Stops at the first symbol that is missing; the slots after it stay null, and the constructor
    // then opens no client.
    bool bind()
    {
        return sym("jack_client_open", m_open) && sym("jack_client_close", m_close)
            && sym("jack_set_process_callback", m_setProcess) && sym("jack_activate", m_activate)
            && sym("jack_transport_start", m_start) && sym("jack_transport_stop", m_stop)
            && sym("jack_transport_query", m_query) && sym("jack_set_timebase_callback", m_setTimebase)
            && sym("jack_release_timebase", m_releaseTimebase);
    }
    // Runs on JACK's thread once per cycle and touches only atomics and its own stack, so it
    // neither blocks nor allocates. It stores the transport's last report and notes the first
    // cycle in which each of the four events is seen.
    static int process(jack_nframes_t, void* arg)
    {
        auto* self = static_cast<TransportClient*>(arg);
        jack_position_t position{};
        const jack_transport_state_t state = self->m_query(self->m_client, &position);
        // fetch_add returns the count before the addition, so the first cycle is number 1 and a
        // mark can never be mistaken for the -1 that means not yet.
        const std::int64_t cycle = self->m_cycle.fetch_add(1) + 1;
        self->m_bbt.store((position.valid & JackPositionBBT) != 0);
        self->m_bpm.store(position.beats_per_minute);
        self->m_bar.store(position.bar);
        self->m_beatsPerBar.store(position.beats_per_bar);
        if (const OV::AB::MasterClock* clock = self->m_watched.load(std::memory_order_acquire)) {
            // Read once, so the running and the halted mark of a cycle are judged by the same
            // answer.
            const bool running = glance([&] { return clock->isRunning(); });
            // The exchange stores the cycle only where the mark is still -1, which keeps the first
            // occurrence. When it fails it writes the mark's present value into none, so none has
            // to be set back to -1 before the next one.
            std::int64_t none = -1;
            if (state == JackTransportRolling)
                self->m_rolledAt.compare_exchange_strong(none, cycle);
            none = -1;
            if (running)
                self->m_runningAt.compare_exchange_strong(none, cycle);
            none = -1;
            // A transport that has not rolled yet is stopped too, so the stop counts only after a
            // roll was noted; the halted mark below depends on the running mark in the same way.
            if (state == JackTransportStopped && self->m_rolledAt.load() >= 0)
                self->m_stoppedAt.compare_exchange_strong(none, cycle);
            none = -1;
            if (!running && self->m_runningAt.load() >= 0)
                self->m_haltedAt.compare_exchange_strong(none, cycle);
        }
        return 0;
    }
    // Publishes a position that never moves, with a meter of 3/4 and a tempo of 77. Both differ
    // from the host's 4/4 and 120, so a test can tell whose values it sees. The valid bit has to
    // be set, or readers ignore the other fields.
    static void timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void*)
    {
        position->valid = JackPositionBBT;
        position->bar = 1;
        position->beat = 1;
        position->tick = 0;
        position->beats_per_bar = 3;
        position->beat_type = 4;
        position->ticks_per_beat = 1920;
        position->beats_per_minute = 77;
    }

    void* m_lib = nullptr;
    jack_client_t* m_client = nullptr;
    bool m_ok = false;
    // Not owned: the clock must live until unwatch() has returned or this client is closed.
    std::atomic<const OV::AB::MasterClock*> m_watched{nullptr};
    std::atomic<std::int64_t> m_cycle{0};
    std::atomic<std::int64_t> m_rolledAt{-1};
    std::atomic<std::int64_t> m_runningAt{-1};
    std::atomic<std::int64_t> m_stoppedAt{-1};
    std::atomic<std::int64_t> m_haltedAt{-1};
    std::atomic<bool> m_bbt{false};
    std::atomic<double> m_bpm{0.0};
    std::atomic<std::int32_t> m_bar{0};
    std::atomic<double> m_beatsPerBar{0.0};

    jack_client_t* (*m_open)(const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*m_close)(jack_client_t*) = nullptr;
    int (*m_setProcess)(jack_client_t*, JackProcessCallback, void*) = nullptr;
    int (*m_activate)(jack_client_t*) = nullptr;
    void (*m_start)(jack_client_t*) = nullptr;
    void (*m_stop)(jack_client_t*) = nullptr;
    jack_transport_state_t (*m_query)(const jack_client_t*, jack_position_t*) = nullptr;
    int (*m_setTimebase)(jack_client_t*, int, JackTimebaseCallback, void*) = nullptr;
    int (*m_releaseTimebase)(jack_client_t*) = nullptr;
};

// Puts a whole host next to a second client on a real server. GoogleTest calls TearDown() even
// when SetUp() skipped or failed half way, so TearDown() checks what was really set up.
class JackTimelineDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        OV::GP::Application::setName(tessora::test::uniqueJackName("Tessora").c_str());
        TESSORA_SKIP_WITHOUT_JACK(server);
        ASSERT_TRUE(OV::GP::Registry::init("Tessora Application", ""));
        m_registry = true;
        host = std::make_unique<InterfaceQSA>(0, 2);
        host->setInstrument(new ProbeInstrument(host.get()));
        ASSERT_TRUE(host->init());
        other = std::make_unique<TransportClient>("other");
        ASSERT_TRUE(other->ok());
    }
    void TearDown() override
    {
        // The other client goes first: its process callback may still be reading a clock of the
        // host, which the steps below take away.
        other.reset();
        if (host) {
            host->deInit();
            host.reset();
        }
        // After the host is gone, so that work it queued while closing is included, and before the
        // registry is shut down.
        platform::MainQueue::instance().drain();
        if (m_registry)
            OV::GP::Registry::deInit();
    }
    // Selects and starts the JACK device of that name.
    bool select(const std::string& name)
    {
        std::map<InterfaceQSA::DeviceID, std::string> devices;
        host->audioDeviceGetIDList(devices, "Jack");
        for (const auto& [id, deviceName] : devices)
            if (deviceName == name) {
                OV::AB::QSAAccess::setDeviceByID(*host, id);
                return OV::AB::QSAAccess::isDeviceRunning(*host);
            }
        return false;
    }
    // Returns nothing, unlike select(), because the ASSERT macros work only in functions returning
    // void. It takes the first device in the map, the one with the lowest ID.
    void selectNull()
    {
        std::map<InterfaceQSA::DeviceID, std::string> devices;
        host->audioDeviceGetIDList(devices, "Null");
        ASSERT_FALSE(devices.empty());
        OV::AB::QSAAccess::setDeviceByID(*host, devices.begin()->first);
    }

    tessora::test::ScopedHome home;
    JackServer server;
    std::unique_ptr<InterfaceQSA> host;
    std::unique_ptr<TransportClient> other;

private:
    bool m_registry = false;
};

// select() compares whole strings, so these must match the names in the host's device list to the
// letter.
constexpr const char* kTimebaseMaster = "Timebase master (try, fallback: slave)";
constexpr const char* kFollowing = "Slave timeline synchronization";

} // namespace

TEST_F(JackTimelineDevices, AnotherClientsTransportStartReachesTheTimebaseMasterWithinOneCycle)
{
    std::shared_ptr<MasterClock> midiClock = host->getMidiClock();
    ASSERT_TRUE(select(kTimebaseMaster));
    // The type of the clock tells which role the device got: the master clock here, the following
    // one if the timebase was already taken.
    ASSERT_NE(dynamic_cast<JackSyncedMasterClock*>(host->getMasterClock().get()), nullptr);
    ASSERT_FALSE(glance([&] { return midiClock->isRunning(); }));

    // The host's tempo and meter go out to every client.
    ASSERT_TRUE(JackTestClient::waitFor([&] { return other->bbtValid(); }));
    EXPECT_DOUBLE_EQ(other->bpm(), 120.0);
    EXPECT_DOUBLE_EQ(other->beatsPerBar(), 4.0);
    EXPECT_EQ(other->bar(), 1);

    // The other client sees the transport roll and, in the same or the next cycle (clients of one
    // cycle run in turn), the host's clock running; the same for the stop. A starved test server
    // can leave the host out of a cycle, so a round that sees a longer gap runs again, up to three
    // times in all.
    const auto inTurn = [](std::int64_t gap) { return gap == 0 || gap == 1; };
    // A gap of -1 fails inTurn(), so the loop always runs at least once and ends after the first
    // round in which both gaps are 0 or 1.
    std::int64_t startGap = -1;
    std::int64_t stopGap = -1;
    for (int round = 0; round < 3 && !(inTurn(startGap) && inTurn(stopGap)); ++round) {
        other->watch(midiClock.get());
        const std::int64_t seen = other->cycles();
        // Three more cycles have to pass, so the new watch is in force and its marks are clear
        // before the transport is started.
        ASSERT_TRUE(JackTestClient::waitFor([&] { return other->cycles() > seen + 2; }));
        other->start();
        ASSERT_TRUE(JackTestClient::waitFor([&] { return other->runningAt() >= 0; })) << "the host never started";
        // Within a cycle process() notes the roll before it looks at the clock, so a running mark
        // without a roll would mean that the clock started on its own.
        ASSERT_GE(other->rolledAt(), 0);
        // Roll seen in cycle 100 and the clock running in 101 give 1. Had the clock run first, the
        // gap would be negative and the round would not count.
        startGap = other->runningAt() - other->rolledAt();
        EXPECT_TRUE(JackTestClient::waitFor([&] { return glance([&] { return host->getMasterClock()->isRunning(); }); }));

        other->stop();
        ASSERT_TRUE(JackTestClient::waitFor([&] { return other->haltedAt() >= 0; })) << "the host never stopped";
        stopGap = other->haltedAt() - other->stoppedAt();
    }
    EXPECT_TRUE(inTurn(startGap)) << "the host's clock ran " << startGap << " cycles after the roll";
    EXPECT_TRUE(inTurn(stopGap)) << "the host's clock stopped " << stopGap << " cycles after the transport";

    // Leaving the device gives the MIDI clock back and the timebase up.
    selectNull();
    EXPECT_EQ(host->getMasterClock(), midiClock);
    // The request is conditional, so it succeeds only if the host really released the timebase
    // when its device was left.
    EXPECT_EQ(other->takeTimebase(), 0);
}

TEST_F(JackTimelineDevices, WithAnotherTimebaseMasterTheMasterDeviceFollows)
{
    // Has to come before the device is selected: the host's own attempt then finds the timebase
    // taken, and the device falls back to the following clock.
    ASSERT_EQ(other->takeTimebase(), 0);
    std::shared_ptr<MasterClock> midiClock = host->getMidiClock();
    ASSERT_TRUE(select(kTimebaseMaster));
    // A bare pointer into a clock that the host's shared pointer keeps alive, so it is not used
    // after selectNull().
    auto* follower = dynamic_cast<JackSyncedSlaveClock*>(host->getMasterClock().get());
    ASSERT_NE(follower, nullptr);
    // The other master's meter and tempo become the host's.
    ASSERT_TRUE(JackTestClient::waitFor([&] { return glance([&] { return follower->getMeterNumerator() == 3; }); }));
    EXPECT_FLOAT_EQ(glance([&] { return follower->getTempo(); }), 77.0f);
    selectNull();
    EXPECT_EQ(host->getMasterClock(), midiClock);
}

TEST_F(JackTimelineDevices, TheFollowingDeviceStartsAndStopsTheJackTransport)
{
    std::shared_ptr<MasterClock> midiClock = host->getMidiClock();
    ASSERT_TRUE(select(kFollowing));
    std::shared_ptr<MasterClock> follower = host->getMasterClock();
    ASSERT_NE(dynamic_cast<JackSyncedSlaveClock*>(follower.get()), nullptr);
    // Watching begins before the start, so the first rolling cycle is not missed.
    other->watch(follower.get());
    // Only asks JACK to roll; the clock itself runs once one of its blocks finds the transport
    // rolling, so the test waits for both marks.
    follower->doStart();
    ASSERT_TRUE(JackTestClient::waitFor([&] { return other->rolledAt() >= 0 && other->runningAt() >= 0; }));
    follower->doStop(false);
    ASSERT_TRUE(JackTestClient::waitFor([&] { return other->stoppedAt() >= 0 && other->haltedAt() >= 0; }));
    EXPECT_FALSE(glance([&] { return midiClock->isRunning(); })) << "the MIDI clock is not what the transport drives";
    other->unwatch(); // the following clock goes with the device
    selectNull();
    EXPECT_EQ(host->getMasterClock(), midiClock);
}
