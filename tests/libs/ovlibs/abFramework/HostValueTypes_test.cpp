// The small value types of the host layer and the defaults of the instrument interface.

#include "HostFixture.h"

#include "abFramework/ABTypes.h"
#include "abFramework/EventBuffer.h"
#include "abFramework/MidiSysExEvent.h"
#include "abFramework/OVSChunkHeader.h"
#include "abFramework/SyncedClock.h"

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace OV::AB;

namespace {

// Several codes can share a channel count, so the two directions are not mirror images. Codes 3
// and 4 both have 3 channels, yet a count of 3 gives back code 3; codes 9 to 11 all have 8
// channels, and a count of 8 gives 9. Counts of 9 and 10 have no layout and give 255.
TEST(HostValueTypes, LayoutCodesAndChannelCounts)
{
    const std::uint32_t channels[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 8};
    for (std::uint32_t layout = 0; layout < 12; ++layout)
        EXPECT_EQ(channelCountOfLayout(layout), channels[layout]) << layout;
    const std::uint32_t layouts[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 255, 255};
    for (std::uint32_t n = 0; n < 11; ++n)
        EXPECT_EQ(layoutOfChannelCount(n), layouts[n]) << n;
}

TEST(HostValueTypes, EventBufferReadsEveryEventOnceInTimeOrder)
{
    OV::GP::Atomic::RegularAllocator pool(64, 4, 4, 0);
    EventBuffer buffer(pool);
    BufferedEvent* cursor = nullptr;
    Event event;
    // Starts at 7 so that the -1 below can only come from the call, which must set it even when it
    // returns false.
    std::int32_t next = 7;
    EXPECT_FALSE(buffer.getNextEvent(cursor, 0, event, next));
    EXPECT_EQ(next, -1) << "an empty buffer";

    // More events than the pool's first packet: it grows.
    const std::uint32_t frames[] = {9, 3, 3, 0, 12, 9};
    // The port carries the insertion index, which makes the order of events at equal frames
    // visible: ports 1 and 2 share frame 3, ports 0 and 5 share frame 9.
    for (std::int32_t i = 0; i < 6; ++i)
        buffer.insertMidiEvent(frames[i], Event::midi(0, 0x90, 60, 1, i));
    // Inserted last at a frame that already holds two MIDI events, so it must be read after both.
    // It is recorded as 100 below, a number no port uses.
    buffer.insertTempoEvent(3, 140.0f, 3, 4);
    ASSERT_EQ(buffer.count(), 7u);

    std::vector<std::pair<std::uint32_t, std::int32_t>> read;
    std::int32_t frame = 0;
    // The inner loop drains one frame, after which next holds the frame to ask for, or -1 at the
    // end. Here the frames asked for are 0, 3, 9 and 12. The cursor keeps the place between calls,
    // so it must start as null and be left alone by the caller.
    for (;;) {
        while (buffer.getNextEvent(cursor, std::uint32_t(frame), event, next))
            read.emplace_back(event.frameOffset, event.kind == Event::kTempo ? 100 : event.port);
        if (next < 0)
            break;
        frame = next;
    }
    const std::vector<std::pair<std::uint32_t, std::int32_t>> expected = {{0, 3}, {3, 1}, {3, 2}, {3, 100},
                                                                          {9, 0}, {9, 5}, {12, 4}};
    EXPECT_EQ(read, expected);
    EXPECT_EQ(cursor, nullptr);
    buffer.removeAll();
    EXPECT_EQ(buffer.count(), 0u);
    EXPECT_EQ(buffer.first(), nullptr);

    // The meter travels inside the tempo event and has to come back as the two numbers put in.
    const Event tempo = Event::tempo(0, 140.0f, 3, 4);
    EXPECT_EQ(tempo.meterNumerator(), 3);
    EXPECT_EQ(tempo.meterDenominator(), 4);
    // The top four bits give the kind of message, 1 for system and 2 for channel messages; the
    // status sits at bit 16 and the first data byte at bit 8. In the next check 0x80 masks to 0,
    // so the second data byte adds nothing to the expected word.
    EXPECT_EQ(Event::midiWord(0xF8, 0, 0) >> 28, 1u) << "system message";
    EXPECT_EQ(Event::midiWord(0x91, 0xFF, 0x80), (2u << 28) | (0x91u << 16) | (0x7Fu << 8)) << "data masked to 7 bits";
}

TEST(HostValueTypes, SysExEventsGrowInStepsOfFour)
{
    // The size counts 44 bytes besides the data: 48 for a capacity of 4 here, 56 for 12 below.
    MidiSysExEvent* e = MidiSysExEvent::create(4);
    EXPECT_EQ(e->size, 48u);
    EXPECT_EQ(e->capacity(), 4u);
    EXPECT_EQ(e->kind, Event::kSysEx);
    EXPECT_EQ(e->word & 0xFFu, 0xF0u);
    // The used count follows the highest index written, not the number of writes: setting byte 1
    // alone makes it 2. Index 4 lies outside 0 to 3 and leaves it there.
    e->setSysExByte(1, 0x7E);
    e->setSysExByte(4, 0x11);
    EXPECT_EQ(e->used, 2u) << "beyond the capacity is ignored";

    MidiSysExEvent* same = e;
    EXPECT_EQ(MidiSysExEvent::changeCapacity(same, 3, true), e) << "3 rounds up to the capacity it has";
    // Capacity 10 rounds up to 12 and the flag keeps the bytes. The pointer passed in is set to
    // null when the event is replaced, so only the returned one may be used from here on.
    MidiSysExEvent* grown = MidiSysExEvent::changeCapacity(same, 10, true);
    EXPECT_EQ(same, nullptr);
    EXPECT_EQ(grown->capacity(), 12u);
    EXPECT_EQ(grown->size, 56u);
    EXPECT_EQ(grown->used, 2u);
    EXPECT_EQ(grown->bytes()[1], 0x7E);
    // Without the flag the new event starts with no used bytes but is still a SysEx event.
    MidiSysExEvent* fresh = MidiSysExEvent::changeCapacity(grown, 20, false);
    EXPECT_EQ(fresh->used, 0u);
    EXPECT_EQ(fresh->kind, Event::kSysEx);
    MidiSysExEvent* none = nullptr;
    EXPECT_EQ(MidiSysExEvent::changeCapacity(none, 8, true), nullptr);
    MidiSysExEvent::destroy(fresh);
}

TEST(HostValueTypes, ClockRecordsWhatChanged)
{
    SyncedClock clock;
    struct Row {
        const char* name;
        void (*change)(SyncedClock&);
        std::uint32_t bits;
    };
    // Static because the lambdas below must convert to plain function pointers and so cannot
    // capture a local.
    static BeatTickTime s_there;
    s_there.beat = 3;
    s_there.beats = 3.0;
    // The rows share one clock and build on each other, so their order matters: "start again"
    // needs the running clock before it, and the second stop needs the position left by "locate"
    // to have something to rewind.
    const Row rows[] = {
        {"same tempo", [](SyncedClock& c) { c.setTempo(120.0f); }, 0},
        {"tempo", [](SyncedClock& c) { c.setTempo(90.0f); }, SyncedClock::kTempoChanged},
        {"meter", [](SyncedClock& c) { c.setMeter(3, 4); }, SyncedClock::kMeterChanged},
        {"start", [](SyncedClock& c) { c.doStart(); }, SyncedClock::kStartStopChanged},
        {"start again", [](SyncedClock& c) { c.doStart(); }, 0},
        {"locate", [](SyncedClock& c) { c.doLocate(s_there); }, SyncedClock::kPositionChanged},
        {"locate to the same place", [](SyncedClock& c) { c.doLocate(s_there); }, 0},
        {"stop without rewind", [](SyncedClock& c) { c.doStop(false); }, SyncedClock::kStartStopChanged},
        {"stop while stopped rewinds", [](SyncedClock& c) { c.doStop(false); }, SyncedClock::kPositionChanged},
        {"loop", [](SyncedClock& c) { c.setLoopActive(true); }, SyncedClock::kLoopChanged},
        {"bar start", [](SyncedClock& c) { c.setBarStart(s_there); }, 0},
    };
    for (const Row& row : rows) {
        clock.clearChangeMask();
        row.change(clock);
        EXPECT_EQ(clock.getChangeMask(), row.bits) << row.name;
    }
    // The second stop rewound the position, while the bar start was stored although it sets no
    // change bit.
    EXPECT_EQ(clock.getPosition().beat, 0);
    EXPECT_EQ(clock.getBarStart().beat, 3);

    // Running and away from zero, the clock reports both changes from a single doStop(true), where
    // doStop(false) needed two calls.
    clock.doStart();
    clock.doLocate(s_there);
    clock.clearChangeMask();
    clock.doStop(true);
    EXPECT_EQ(clock.getChangeMask(), SyncedClock::kStartStopChanged | SyncedClock::kPositionChanged)
        << "a rewinding stop of a running clock";
}

TEST(HostValueTypes, ChunkHeaderReadsTwoWordsInOrder)
{
    // Two 32-bit words, low byte first. Their values, 7 and 1, differ from the header's defaults
    // of 1 and 0, so the read must have filled both fields.
    const std::uint8_t bytes[] = {7, 0, 0, 0, 1, 0, 0, 0};
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, const_cast<std::uint8_t*>(bytes), sizeof bytes);
    OV::GP::Stream stream(&storage);
    OVSChunkHeader header;
    EXPECT_EQ(header.first, 1u);
    EXPECT_EQ(header.second, 0u);
    header.read(stream);
    EXPECT_EQ(header.first, 7u);
    EXPECT_EQ(header.second, 1u);
}

TEST(HostValueTypes, InstrumentDefaults)
{
    ProbeHost stereo(1, 2);
    ProbeInstrument instrument(&stereo);
    struct Row {
        std::int32_t maxLength;
        const char* input;
        const char* output;
    };
    // The permitted length picks the form of the name: from 4 up with a space, at 3 without it, at
    // 2 a single letter, at 1 the number alone, and at 0 the name is left untouched. Bus index 2
    // is shown as 3.
    for (const Row& row : {Row{8, "In 3", "Out 3"}, Row{4, "In 3", "Out 3"}, Row{3, "In3", "Out3"},
                           Row{2, "I3", "O3"}, Row{1, "3", "3"}, Row{0, "keep", "keep"}}) {
        BusProperties in, out;
        in.maxNameLength = out.maxNameLength = row.maxLength;
        in.name = out.name = "keep";
        EXPECT_TRUE(instrument.getInputBusProperties(2, in));
        EXPECT_TRUE(instrument.getOutputBusProperties(2, out));
        EXPECT_EQ(in.name, row.input) << row.maxLength;
        EXPECT_EQ(out.name, row.output) << row.maxLength;
        EXPECT_EQ(in.channelLayout, 1u) << "one input channel: mono";
        EXPECT_EQ(out.channelLayout, 2u);
    }

    std::string text;
    instrument.getParameterName(6, 0, text);
    EXPECT_EQ(text, "Param 7");
    instrument.getProgramName(0, text);
    EXPECT_EQ(text, "<empty>");
    EXPECT_TRUE(instrument.getParameterAsString(0, 0.125f, text));
    EXPECT_EQ(text, "0.125000");
    float value = -1.0f;
    EXPECT_TRUE(instrument.getParameterFromString(0, "1.5", value));
    EXPECT_EQ(value, 1.0f) << "clamped to 0..1";
    EXPECT_FALSE(instrument.getParameterFromString(0, "loud", value));

    ParameterInfo info;
    info.maxNameLength = 16;
    EXPECT_TRUE(instrument.getParameterInfo(4, info));
    EXPECT_EQ(info.name, "Param 5");
    EXPECT_TRUE(info.automatable);
    EXPECT_EQ(info.defaultValue, 0.5f);
    EXPECT_EQ(info.reserved3, -1);
    EXPECT_EQ(instrument.getTailSamples(), 0xFFFFFFFFu);
    OV::GP::MemoryStream chunk;
    EXPECT_EQ(instrument.getPresetChunkOVS(chunk), IInstrument::kOVSNotSupported);
    EXPECT_FALSE(instrument.getChunk(chunk, false));
}

TEST(HostValueTypes, InstrumentAutomationReachesTheInterface)
{
    // Overrides the three automation calls and logs them in one list, so that their order across
    // the kinds can be checked as well.
    struct Recorder : ProbeHost {
        using ProbeHost::ProbeHost;
        void touchAutomationParameter(unsigned index, eThread) override { calls.push_back("touch " + std::to_string(index)); }
        void changeAutomationParameter(unsigned index, float, eThread) override
        {
            calls.push_back("change " + std::to_string(index));
        }
        void releaseAutomationParameter(unsigned index, eThread) override
        {
            calls.push_back("release " + std::to_string(index));
        }
        std::vector<std::string> calls;
    };
    Recorder host(0, 2);
    // Compared relative to this count, so other live instruments do not matter. The inner scope
    // ends the instrument before the second count, while the host is still there.
    const int live = IInstrument::liveInstances();
    {
        ProbeInstrument instrument(&host);
        EXPECT_EQ(IInstrument::liveInstances(), live + 1);
        instrument.touchAutomationParameter(3, eThreadMain);
        instrument.changeAutomationParameter(3, 0.5f, eThreadMain);
        instrument.releaseAutomationParameter(3, eThreadMain);
    }
    EXPECT_EQ(IInstrument::liveInstances(), live);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"touch 3", "change 3", "release 3"}));
}

} // namespace
