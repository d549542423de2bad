// The timed-event run over a real engine with one instrument: dispatch order, events created
// during the run, beat and time waits across sub-blocks, listener events of blocks of changing
// length, script addressing, MIDI echo, note retirement, the held-note list and the soft-event
// table. Runs execute under the real-time guard, so the run allocates nothing; the recorders
// below use fixed arrays for the same reason.

#include "../EngineTestFixture.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using tessora::test::BasicOneInstrumentEngineTest;

// Event times are fixed-point, 1024 steps to a frame, counted from the start of the current
// sub-block. An event due at frame 10 has time 10240. As an int32 this reaches about two million
// frames ahead.
constexpr std::int32_t kUnit = 1024;

struct MIDIMessage {
    int status = 0;
    int data1 = 0;
    int data2 = 0;
    unsigned int frame = 0;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of messages, including their
    // frames.
    bool operator==(const MIDIMessage&) const = default;
};

// Captures the MIDI echo that the instrument would send.
class EchoEngine : public BEngine {
public:
    void SendMIDI(int status, int data1, int data2, unsigned int frame) override
    {
        // Called from inside the run, so it writes into the fixed array. Messages past the 32nd
        // are dropped instead of growing the storage.
        if (numSent < sent.size())
            sent[numSent++] = {status, data1, data2, frame};
    }
    // Builds a vector and so allocates. Call it after the run has returned, outside the real-time
    // guard. Setting numSent back to 0 is enough to start a new recording.
    std::vector<MIDIMessage> Sent() const { return {sent.begin(), sent.begin() + static_cast<long>(numSent)}; }
    std::array<MIDIMessage, 32> sent{};
    std::size_t numSent = 0;
};

// Dispatch order as the run hands entries to their handlers.
struct DispatchLog {
    struct Entry {
        void* event;
        BEvent::eType type;
    };
    std::array<Entry, 64> entries{};
    int count = 0;
    // Stands in for note dispatch: a dispatched note sounds until its release.
    static void Observe(void* context, const BEngine::SortedEvent& entry)
    {
        auto& log = *static_cast<DispatchLog*>(context);
        if (log.count < static_cast<int>(log.entries.size()))
            log.entries[static_cast<std::size_t>(log.count++)] = {entry.event, entry.type};
        if (entry.type == BEvent::kNote)
            static_cast<BNoteEvent*>(entry.event)->flags |= BNoteEvent::kSounding;
    }
    // Gives just the event pointers, in dispatch order. These are compared by address and not
    // followed, since a handled event may already have left its queue.
    std::vector<void*> Events() const
    {
        std::vector<void*> out;
        for (int i = 0; i < count; ++i)
            out.push_back(entries[static_cast<std::size_t>(i)].event);
        return out;
    }
};

// Script callbacks as the parsers' handler hook sees them, with the frame they ran at.
struct CallbackLog {
    struct Call {
        const BScriptParser* parser;
        int callback;
        void* event;
        std::int64_t frame;
        int signalType; // of a listener event; its record is reused once dispatched
    };
    std::array<Call, 128> calls{};
    int count = 0;
    BEngine* engine = nullptr;
    // Optional action of a test, run inside the callback.
    void (*action)(CallbackLog& log, BScriptParser& parser, int callback, void* event) = nullptr;
    void* user = nullptr;

    // Turns the event's sub-block time into an absolute frame: with subBlockFramePosition 23808
    // and time 192 * 1024 the call is logged at frame 24000. The division truncates, so a time
    // even slightly below a whole frame is logged one frame early and fails an exact comparison.
    static void Handle(void* context, BScriptParser& parser, int callback, void* event)
    {
        auto& log = *static_cast<CallbackLog*>(context);
        std::int32_t time = 0;
        // The event arrives as a void pointer, so it has to be cast back to the type the callback
        // stands for. After a wait that is BWaitEvent.
        if (callback == BScriptParser::kResumeAfterWait)
            time = static_cast<BWaitEvent*>(event)->time;
        else
            time = static_cast<BEvent*>(event)->time;
        // When the log is full the call is not recorded, but the action below still runs.
        if (log.count < static_cast<int>(log.calls.size()))
            log.calls[static_cast<std::size_t>(log.count++)]
                = {&parser, callback, event, log.engine->subBlockFramePosition + time / kUnit,
                   callback == BScriptParser::kOnListener ? static_cast<BListenerEvent*>(event)->signalType : 0};
        // Runs after the call is logged, so events created by the action come later in the log
        // than the call that made them.
        if (log.action != nullptr)
            log.action(log, parser, callback, event);
    }
};

class RunEventsTest : public BasicOneInstrumentEngineTest<EchoEngine> {
protected:
    void SetUpInstrument() override
    {
        // Must be set before a callback can arrive, because Handle reads the frame position
        // through this pointer.
        calls.engine = engine.get();
        engine->dispatchObserver = &DispatchLog::Observe;
        engine->dispatchObserverContext = &dispatch;
        // The bank has a parser in each slot, unlike the instrument, whose slots stay empty until
        // AddScript fills them. Hooking them here makes calls for the multi show up in the same
        // log.
        for (int s = 0; s < BBank::kNumScriptSlots; ++s) {
            ASSERT_NE(engine->GetBank()->scriptParsers[s], nullptr);
            engine->GetBank()->scriptParsers[s]->SetCallbackHandler(&CallbackLog::Handle, &calls);
        }
    }

    // An instrument script in slot `slot` whose callbacks are logged.
    BScriptParser* AddScript(int slot)
    {
        auto* parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, slot);
        parser->SetCallbackHandler(&CallbackLog::Handle, &calls);
        program->SetScriptParser(slot, parser);
        return parser;
    }

    // A note event of the instrument, linked at the head of its note list as intake does.
    BNoteEvent* AddNote(int note, std::int32_t time, int scriptSlot = -1)
    {
        BNoteEvent* n = engine->InsertNoteEvent();
        EXPECT_NE(n, nullptr);
        n->program = 0;
        n->channel = 0;
        n->note = note;
        n->velocity = 100;
        n->time = time;
        n->scriptSlot = scriptSlot;
        n->eventId = engine->NextEventId();
        // The old head's back link is set before the head moves, otherwise the new note could not
        // be unlinked from the middle of the list later.
        n->programNext = static_cast<BNoteEvent*>(program->heldNotesHead);
        if (n->programNext != nullptr)
            n->programNext->programPrev = n;
        program->heldNotesHead = n;
        ++program->numHeldNotes;
        return n;
    }

    // Links note and release in both directions. Retiring the note early has to clear the
    // release's pointer, which ANoteRetiredBeforeItsReleaseLeavesTheReleaseWithoutNote checks.
    BReleaseEvent* AddRelease(BNoteEvent* note, std::int32_t time)
    {
        BReleaseEvent* r = engine->InsertReleaseEvent();
        EXPECT_NE(r, nullptr);
        r->time = time;
        r->note = note->note;
        r->noteEvent = note;
        note->releaseEvent = r;
        return r;
    }

    BControllerEvent* AddController(int status, int number, int value, std::int32_t time)
    {
        BControllerEvent* c = engine->controllerEvents.Insert(nullptr);
        EXPECT_NE(c, nullptr);
        // Assigns the base part alone, so nothing from an earlier use of the record remains there.
        // The controller's own fields are filled in below.
        static_cast<BEvent&>(*c) = BEvent{};
        c->isNew = true;
        c->program = 0;
        c->channel = 0;
        c->time = time;
        c->status = status;
        c->number = number;
        c->value = value;
        return c;
    }

    // Works for the queues whose events derive from BEvent. A programIdx of -1 addresses the
    // multi's scripts in the bank, 0 the test instrument. Fields that belong to T itself are left
    // to the caller.
    template <class T>
    T* AddScriptEvent(BDoubleChainedArray<T>& queue, int programIdx, int scriptSlot, std::int32_t time = 0)
    {
        T* ev = queue.Insert(nullptr);
        EXPECT_NE(ev, nullptr);
        static_cast<BEvent&>(*ev) = BEvent{};
        ev->isNew = true;
        ev->program = programIdx;
        ev->scriptSlot = scriptSlot;
        ev->time = time;
        return ev;
    }

    // Leaves subBlockFramePosition alone. Event times still move closer by `frames`, but a test
    // that needs right absolute frames must advance the position itself, as RunFrames and
    // RunHostBlocks do.
    void Run(int frames)
    {
        platform::RealtimeScope realtime;
        engine->RunEvents(frames);
    }

    // Sub-blocks of the given lengths, repeated until `total` frames have run.
    void RunFrames(std::int64_t total, const std::vector<int>& pattern)
    {
        std::size_t i = 0;
        while (engine->subBlockFramePosition < total) {
            const int frames = pattern[i++ % pattern.size()];
            Run(frames);
            engine->subBlockFramePosition += frames;
        }
    }

    DispatchLog dispatch;
    CallbackLog calls;
};

// ---- order --------------------------------------------------------------------------------------

TEST_F(RunEventsTest, EqualTimesGoByCreatingSlotThenQueueOrder)
{
    // Arrival order is scrambled on purpose: the script note and the controller come first.
    BNoteEvent* scriptNote = AddNote(62, 100 * kUnit, 2);
    BControllerEvent* controller = AddController(BControllerEvent::kController, 7, 90, 100 * kUnit);
    BNoteEvent* outsideNote = AddNote(60, 100 * kUnit);
    BReleaseEvent* release = AddRelease(outsideNote, 100 * kUnit);
    // Created last and for the highest slot, yet due first: time is compared before slot.
    BUIUpdateEvent* earlier = AddScriptEvent(engine->uiUpdateEvents, 0, 5, 40 * kUnit);

    Run(256);

    // Four events tie at frame 100. Those not made by a script go before slot 2's note, and among
    // them the order is note, release, controller, although the controller was queued before the
    // outside note.
    EXPECT_EQ(dispatch.Events(), (std::vector<void*>{earlier, outsideNote, release, controller, scriptNote}));
    // The released note had no voices and is retired; the script note still sounds.
    EXPECT_EQ(engine->noteEvents.Count(), 1);
    EXPECT_EQ(engine->noteEvents.First(), scriptNote);
    EXPECT_EQ(program->numHeldNotes, 1);
    EXPECT_EQ(program->heldNotesHead, scriptNote);
    EXPECT_EQ(engine->releaseEvents.Count(), 0);
    EXPECT_EQ(engine->controllerEvents.Count(), 0);
    EXPECT_EQ(engine->sortedEvents.Count(), 0);
}

TEST_F(RunEventsTest, AFullSortedQueueHandlesTheRestInTheNextRun)
{
    const int extra = 5;
    const int total = engine->sortedEvents.Capacity() + extra;
    // All events have to fit into their own queue first. Otherwise the insert would fail before
    // the sorted queue ever got full.
    ASSERT_GE(engine->asyncOutEvents.Capacity(), total);
    for (int i = 0; i < total; ++i)
        AddScriptEvent(engine->asyncOutEvents, -1, 0);
    Run(64);
    // The first run takes as many events as the sorted queue holds and leaves the other five where
    // they were. They are neither lost nor handled twice.
    EXPECT_EQ(engine->asyncOutEvents.Count(), extra);
    EXPECT_EQ(engine->sortedEvents.Count(), 0);
    Run(64);
    EXPECT_EQ(engine->asyncOutEvents.Count(), 0);
}

TEST_F(RunEventsTest, LaterEventsMoveOneSubBlockCloserUntilDue)
{
    // Due 10 frames into the second sub-block: 266 - 256 = 10.
    BNoteEvent* note = AddNote(60, (256 + 10) * kUnit);
    Run(256);
    EXPECT_EQ(dispatch.count, 0);
    EXPECT_EQ(note->time, 10 * kUnit);
    // The first run has taken the note in, so it is no longer new even though it was not
    // dispatched.
    EXPECT_FALSE(note->isNew);
    Run(256);
    EXPECT_EQ(dispatch.Events(), std::vector<void*>{note});
    EXPECT_TRUE(note->handled);
}

TEST_F(RunEventsTest, EventsCreatedByACallbackForNowRunInTheSameSubBlock)
{
    AddScript(0);
    struct Made {
        BNoteEvent* now = nullptr;
        BNoteEvent* later = nullptr;
        BEngine* engine = nullptr;
    } made;
    made.engine = engine.get();
    calls.user = &made;
    // Runs inside the run and therefore must not allocate. The UI control event is the one
    // trigger, so the pair of notes is made once.
    calls.action = [](CallbackLog& log, BScriptParser&, int callback, void* event) {
        auto& m = *static_cast<Made*>(log.user);
        if (callback != BScriptParser::kOnUIControl)
            return;
        const std::int32_t at = static_cast<BEvent*>(event)->time;
        m.now = m.engine->InsertNoteEvent();
        m.now->program = 0;
        m.now->note = 64;
        // Same time as the event being handled, which is the tightest case: the note must still be
        // sorted into the rest of this run.
        m.now->time = at;
        m.now->scriptSlot = 0;
        m.later = m.engine->InsertNoteEvent();
        m.later->program = 0;
        m.later->note = 65;
        // 30 + 256 = 286 lies beyond the 256-frame sub-block, so this note has to wait for the
        // next one.
        m.later->time = at + 256 * kUnit;
        m.later->scriptSlot = 0;
    };
    BUIControlEvent* control = AddScriptEvent(engine->uiControlEvents, 0, 0, 30 * kUnit);
    BNoteEvent* afterwards = AddNote(61, 200 * kUnit);

    Run(256);
    ASSERT_NE(made.now, nullptr);
    // The new note goes ahead of `afterwards`, which was queued from the start but is due at frame
    // 200.
    EXPECT_EQ(dispatch.Events(), (std::vector<void*>{control, made.now, afterwards}));
    // An event created in the middle of a run is moved closer like the others at its end: 286 -
    // 256 = 30.
    EXPECT_EQ(made.later->time, 30 * kUnit);

    Run(256);
    EXPECT_EQ(dispatch.count, 4);
    EXPECT_EQ(dispatch.entries[3].event, made.later);
}

// ---- waits --------------------------------------------------------------------------------------

struct WaitCase {
    const char* name;
    std::vector<int> subBlocks;
    std::int32_t startFrame; // inside the first sub-block
    double beats;            // negative: a wait of `frames` in time
    std::int64_t frames;
    std::int64_t expectedEnd;
    // Makes a failing case print its name instead of the bytes of the struct.
    friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
};

class RunEventsWaitTest : public RunEventsTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(RunEventsWaitTest, WaitEndsAtItsFrame)
{
    const WaitCase& c = GetParam();
    // At 48000 frames per second and 120 beats per minute a beat lasts 48000 * 60 / 120 = 24000
    // frames.
    engine->sampleRate = 48000.0f;
    engine->transport.tempo = 120.0f;
    engine->transport.playing = true;
    BScriptParser* script = AddScript(1);
    BWaitEvent* wait = engine->InsertWaitEvent();
    ASSERT_NE(wait, nullptr);
    wait->program = 0;
    wait->scriptSlot = 1;
    wait->beats = c.beats;
    // For a beat wait, `time` holds just the starting frame and the length stays in `beats`. For a
    // time wait it holds the end: (20 + 5000) * 1024. The sum is formed in 64 bits and must fit an
    // int32 after scaling.
    wait->time = static_cast<std::int32_t>((c.beats < 0 ? c.startFrame + c.frames : c.startFrame) * kUnit);

    // Runs 2048 frames past the expected end, so a script resumed late or a second time would
    // still be logged and fail the checks below.
    RunFrames(c.expectedEnd + 2048, c.subBlocks);

    ASSERT_EQ(calls.count, 1);
    EXPECT_EQ(calls.calls[0].parser, script);
    EXPECT_EQ(calls.calls[0].callback, BScriptParser::kResumeAfterWait);
    EXPECT_EQ(calls.calls[0].frame, c.expectedEnd);
    EXPECT_EQ(engine->waitEvents.Count(), 0);
}

// The lengths are chosen so that waits end inside a sub-block. With 1024 frames, 23 sub-blocks
// cover 23552 and the wait ends at frame 448 of the next. A start inside the first sub-block
// shifts the end by the same amount: 300 + 24000 = 24300, and 10 + 6000 = 6010.
INSTANTIATE_TEST_SUITE_P(
    Waits, RunEventsWaitTest,
    ::testing::Values(
        // One beat at 120 bpm and 48 kHz is 24000 frames.
        WaitCase{"OneBeatIn1024FrameBlocks", {1024}, 0, 1.0, 0, 24000},
        // 256-frame blocks: the block-by-block countdown leaves 191.99999 frames, one frame short
        // if truncated.
        WaitCase{"OneBeatIn256FrameBlocks", {256}, 0, 1.0, 0, 24000},
        WaitCase{"OneBeatInMixedBlocks", {256, 100, 333, 1024}, 0, 1.0, 0, 24000},
        WaitCase{"OneBeatFromInsideTheFirstBlock", {1024}, 300, 1.0, 0, 24300},
        WaitCase{"QuarterBeatInMixedBlocks", {333, 700}, 10, 0.25, 0, 6010},
        WaitCase{"FramesInMixedBlocks", {256, 100, 333}, 20, -1.0, 5000, 5020}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST_F(RunEventsTest, WaitsOfASuspendedSlotStandStill)
{
    AddScript(0);
    // Suspending drops what the slot has queued; what is queued for it afterwards stands still.
    engine->SuspendSlot(0);
    BWaitEvent* wait = engine->InsertWaitEvent();
    wait->program = 0;
    wait->scriptSlot = 0;
    wait->time = 300 * kUnit;
    Run(256);
    Run(256);
    // Two runs of 256 frames would have carried an active wait past its end at 300.
    EXPECT_EQ(wait->time, 300 * kUnit);
    engine->IO_ResumeEngineFullStop(0);
    Run(256);
    // Counting picks up from the full 300 after the resume: 300 - 256 = 44, so the script resumes
    // in the following run.
    EXPECT_EQ(wait->time, 44 * kUnit);
    Run(256);
    EXPECT_EQ(calls.count, 1);
}

// ---- listener events ----------------------------------------------------------------------------

class RunEventsListenerTest : public RunEventsTest {
protected:
    // Host blocks of the given lengths: listener events of the block, then its sub-blocks.
    void RunHostBlocks(const std::vector<int>& blocks)
    {
        for (int frames : blocks) {
            {
                platform::RealtimeScope realtime;
                engine->createListenerEvents(frames);
            }
            for (int done = 0; done < frames;) {
                // Splits at 1024 frames: a block of 1500 runs as 1024 and 476.
                const int sub = frames - done > 1024 ? 1024 : frames - done;
                Run(sub);
                engine->subBlockFramePosition += sub;
                done += sub;
            }
        }
    }
    // Allocates its result, so call it between runs. It picks one callback, so calls of another
    // kind don't disturb the comparison.
    std::vector<std::int64_t> Frames(int callback) const
    {
        std::vector<std::int64_t> out;
        for (int i = 0; i < calls.count; ++i)
            if (calls.calls[static_cast<std::size_t>(i)].callback == callback)
                out.push_back(calls.calls[static_cast<std::size_t>(i)].frame);
        return out;
    }
    std::vector<int> SignalTypes() const
    {
        std::vector<int> out;
        for (int i = 0; i < calls.count; ++i)
            out.push_back(calls.calls[static_cast<std::size_t>(i)].signalType);
        return out;
    }
};

TEST_F(RunEventsListenerTest, TimerTicksLandOnTheirFramesWhateverTheBlockLengths)
{
    AddScript(3);
    // The last argument is the period in frames. The first tick comes after one full period, not
    // at frame 0.
    engine->insertListenerItem(0, 3, BEngine::kListenerTimer, 100);
    // The 1500-frame block starts at 945, so the tick for frame 2000 is created at 1055, beyond
    // the first sub-block of 1024. It moves to 31 and is dispatched in the second. The final block
    // of 7 frames has no tick due.
    RunHostBlocks({256, 100, 333, 256, 1500, 7});

    std::vector<std::int64_t> expected;
    for (std::int64_t f = 100; f < 256 + 100 + 333 + 256 + 1500 + 7; f += 100)
        expected.push_back(f);
    EXPECT_EQ(Frames(BScriptParser::kOnListener), expected);
}

TEST_F(RunEventsListenerTest, ListenerEventsCarryTheirScriptAndChannel)
{
    // No script is added, because nothing is dispatched here: the test looks at the events as
    // createListenerEvents leaves them in the queue.
    engine->insertListenerItem(0, 3, BEngine::kListenerTimer, 100);
    engine->GetBank()->midiChannels[0] = 5;
    platform::RealtimeScope realtime;
    engine->createListenerEvents(256);
    // A period of 100 puts two ticks, at 100 and 200, into a block of 256.
    ASSERT_EQ(engine->listenerEvents.Count(), 2);
    const BListenerEvent* ev = engine->listenerEvents.First();
    EXPECT_TRUE(ev->isNew);
    EXPECT_EQ(ev->program, 0);
    EXPECT_EQ(ev->scriptSlot, 3);
    EXPECT_EQ(ev->source, 3);
    // The bank counts MIDI channels from one, events from zero: 5 becomes 4.
    EXPECT_EQ(ev->channel, 4);
    EXPECT_EQ(ev->signalType, BEngine::kListenerTimer);
    EXPECT_EQ(ev->time, 100 * kUnit);
}

TEST_F(RunEventsListenerTest, BeatTicksFollowTheSongPositionOrTheTempo)
{
    engine->sampleRate = 48000.0f;
    engine->transport.tempo = 120.0f; // 24000 frames per beat
    AddScript(0);
    // For beat ticks the last argument is the number of ticks per beat, so 4 gives one every 24000
    // / 4 = 6000 frames.
    engine->insertListenerItem(0, 0, BEngine::kListenerBeatTicks, 4);

    // Stopped: a tick every 6000 frames from the listener's start.
    RunHostBlocks(std::vector<int>(14, 1000));
    EXPECT_EQ(Frames(BScriptParser::kOnListener), (std::vector<std::int64_t>{6000, 12000}));

    // Playing from 7/32 beat: the next quarter-beat grid point is 1/32 beat = 750 frames on.
    calls.count = 0;
    engine->transport.playing = true;
    engine->transport.startPosition = 7.0 / 32.0;
    // The end position has to match the length of the block that follows, 1024 frames at 24000 per
    // beat. The range then runs from 0.21875 to about 0.2614 beats and contains the grid point at
    // 0.25.
    engine->transport.endPosition = 7.0 / 32.0 + 1024.0 / 24000.0;
    const std::int64_t blockStart = engine->subBlockFramePosition;
    RunHostBlocks({1024});
    // The block starts at 14000, so the expected frame is 14750. Counting on by tempo would have
    // put the next tick at 18000, outside this block, so the song position must have decided it.
    EXPECT_EQ(Frames(BScriptParser::kOnListener), (std::vector<std::int64_t>{blockStart + 750}));
}

TEST_F(RunEventsListenerTest, TransportStartAndStopSignalOnceAtTheChange)
{
    AddScript(0);
    engine->insertListenerItem(0, 0, BEngine::kListenerTransportStart, 0);
    engine->insertListenerItem(0, 0, BEngine::kListenerTransportStop, 0);
    RunHostBlocks({128});
    // The transport was stopped before and stays stopped, so neither listener has a change to
    // report.
    EXPECT_EQ(calls.count, 0);
    engine->transport.playing = true;
    // The second block sees the transport still playing and must not repeat the signal.
    RunHostBlocks({128, 128});
    EXPECT_EQ(SignalTypes(), std::vector<int>{BEngine::kListenerTransportStart});
    engine->transport.playing = false;
    RunHostBlocks({128, 128});
    // The log is not cleared in between, so the start signal is still listed first.
    EXPECT_EQ(SignalTypes(), (std::vector<int>{BEngine::kListenerTransportStart, BEngine::kListenerTransportStop}));
}

TEST_F(RunEventsListenerTest, ASuspendedSlotsTimerPausesWithIt)
{
    AddScript(0);
    engine->insertListenerItem(0, 0, BEngine::kListenerTimer, 100);
    // Leaves the timer 50 frames into its second period. After the resume at frame 650 the other
    // 50 remain, which puts the tick at 700.
    RunHostBlocks({150});
    engine->SuspendSlot(0);
    RunHostBlocks({500});
    engine->IO_ResumeEngineFullStop(0);
    RunHostBlocks({100});
    // The timer's clock stood still for the 500 suspended frames.
    EXPECT_EQ(Frames(BScriptParser::kOnListener), (std::vector<std::int64_t>{100, 650 + 50}));
}

// ---- script addressing --------------------------------------------------------------------------

TEST_F(RunEventsTest, ScriptEventsReachTheScriptsTheyAddress)
{
    BScriptParser* slot0 = AddScript(0);
    BScriptParser* slot2 = AddScript(2);
    AddScript(4);
    // The slot has a script, but bypass must keep events from it. Slot 1 stays empty, for the case
    // of a missing script.
    program->scriptPars[4].bypass = true;
    BBank* bank = engine->GetBank();
    bank->scriptPars[6].bypass = true;

    struct Expected {
        const BScriptParser* parser;
        int callback;
    };
    // One event and the calls it must cause, in order. An empty list means that the event reaches
    // no script.
    struct Case {
        const char* name;
        BEvent::eType queue;
        int program;
        int scriptSlot;
        std::vector<Expected> calls;
    };
    // UI updates and program-group-set changes of an instrument go to each script not bypassed,
    // whatever slot the event names: slot 7 is empty, yet slots 0 and 2 are called. The other
    // kinds go to the named slot alone. For the multi, the update reaches the named slot.
    const std::vector<Case> cases = {
        {"ui update of the multi", BEvent::kUIUpdate, -1, 3, {{bank->scriptParsers[3], BScriptParser::kOnUIUpdate}}},
        {"ui update of the instrument: every slot not bypassed", BEvent::kUIUpdate, 0, 2,
         {{slot0, BScriptParser::kOnUIUpdate}, {slot2, BScriptParser::kOnUIUpdate}}},
        {"ui control of a slot", BEvent::kUIControl, 0, 2, {{slot2, BScriptParser::kOnUIControl}}},
        {"ui control of a bypassed slot", BEvent::kUIControl, 0, 4, {}},
        {"ui control of a bypassed multi slot", BEvent::kUIControl, -1, 6, {}},
        {"ui control of a missing instrument", BEvent::kUIControl, 5, 0, {}},
        {"program-group-set change", BEvent::kPGSChanged, 0, 7,
         {{slot0, BScriptParser::kOnPGSChanged}, {slot2, BScriptParser::kOnPGSChanged}}},
        {"listener", BEvent::kListener, 0, 2, {{slot2, BScriptParser::kOnListener}}},
        {"listener of an empty slot", BEvent::kListener, 0, 1, {}},
        {"async completion", BEvent::kAsyncOut, 0, 0, {{slot0, BScriptParser::kOnAsyncComplete}}},
        {"audio init of the multi", BEvent::kAudioInit, -1, 1, {{bank->scriptParsers[1], BScriptParser::kOnAudioInit}}},
        {"audio init of a bypassed slot", BEvent::kAudioInit, 0, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarts the log for each row. `calls` is the fixture's log, `c.calls` the expectation.
        calls.count = 0;
        void* event = nullptr;
        switch (c.queue) {
        case BEvent::kUIUpdate: event = AddScriptEvent(engine->uiUpdateEvents, c.program, c.scriptSlot); break;
        case BEvent::kUIControl: event = AddScriptEvent(engine->uiControlEvents, c.program, c.scriptSlot); break;
        case BEvent::kPGSChanged: event = AddScriptEvent(engine->pgsChangedEvents, c.program, c.scriptSlot); break;
        case BEvent::kListener: event = AddScriptEvent(engine->listenerEvents, c.program, c.scriptSlot); break;
        case BEvent::kAsyncOut: event = AddScriptEvent(engine->asyncOutEvents, c.program, c.scriptSlot); break;
        default: event = AddScriptEvent(engine->audioInitEvents, c.program, c.scriptSlot); break;
        }
        Run(64);
        // Stops the test on a different number of calls, so the loop below compares entries
        // written by this row and not leftovers of an earlier one.
        ASSERT_EQ(calls.count, static_cast<int>(c.calls.size()));
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(calls.calls[i].parser, c.calls[i].parser) << i;
            EXPECT_EQ(calls.calls[i].callback, c.calls[i].callback) << i;
            EXPECT_EQ(calls.calls[i].event, event) << i;
        }
    }
    // Handled and removed, missing scripts or not.
    EXPECT_EQ(engine->uiUpdateEvents.Count() + engine->uiControlEvents.Count() + engine->pgsChangedEvents.Count()
                  + engine->listenerEvents.Count() + engine->asyncOutEvents.Count() + engine->audioInitEvents.Count(),
              0);
}

TEST_F(RunEventsTest, HeldAndAwaitingEventsStay)
{
    BScriptParser* script = AddScript(0);
    BUIControlEvent* held = AddScriptEvent(engine->uiControlEvents, 0, 0);
    // A hold keeps the event in its queue after it is handled; it does not delay the callback.
    held->holdCount = 1;
    BAsyncOutEvent* pending = AddScriptEvent(engine->asyncOutEvents, 0, 0);
    // An awaiting event is not dispatched at all until the flag is cleared, which is the opposite
    // of a hold.
    pending->awaiting = true;
    Run(64);
    ASSERT_EQ(calls.count, 1);
    EXPECT_EQ(calls.calls[0].event, held);
    EXPECT_TRUE(held->handled);
    EXPECT_EQ(engine->uiControlEvents.Count(), 1);
    Run(64);
    EXPECT_EQ(calls.count, 1); // handled once, kept while held

    pending->awaiting = false;
    held->holdCount = 0;
    Run(64);
    // One new call, the async completion. The released event is removed without a second callback,
    // because it was already marked handled.
    ASSERT_EQ(calls.count, 2);
    EXPECT_EQ(calls.calls[1].parser, script);
    EXPECT_EQ(calls.calls[1].callback, BScriptParser::kOnAsyncComplete);
    EXPECT_EQ(engine->uiControlEvents.Count(), 0);
    EXPECT_EQ(engine->asyncOutEvents.Count(), 0);
}

TEST_F(RunEventsTest, TheNullParameterNumberReachesNoScript)
{
    AddScript(0);
    // CC 101 = 127, CC 100 = 127 and a data entry arrive as one RPN event of parameter 0x3FFF.
    BControllerEvent* null = AddController(BControllerEvent::kRPN, 0x3FFF, 0, 0);
    Run(64);
    EXPECT_EQ(calls.count, 0);
    // The event still passes through dispatch and leaves its queue; just the script callback is
    // withheld.
    EXPECT_EQ(dispatch.Events(), std::vector<void*>{null});
    EXPECT_EQ(engine->controllerEvents.Count(), 0);
}

TEST_F(RunEventsTest, HandledControllersClearTheTouchedMasks)
{
    for (auto& state : engine->midiChannelState) {
        // Two 64-bit words hold one bit for each of the 128 controllers. Setting them all makes
        // each later clearing visible.
        state.touchedControllers[0] = state.touchedControllers[1] = ~std::uint64_t{0};
        state.pitchBendTouched = state.pressureTouched = true;
    }
    AddController(BControllerEvent::kPitchBend, 0, 64, 0);
    Run(64);
    // A pitch bend event clears the pitch bend and pressure flags, here seen on channels 0 and 63,
    // but leaves the controller masks alone.
    EXPECT_EQ(engine->midiChannelState[63].touchedControllers[1], ~std::uint64_t{0});
    EXPECT_FALSE(engine->midiChannelState[0].pitchBendTouched);
    EXPECT_FALSE(engine->midiChannelState[63].pressureTouched);
    // A controller event on channel 0 clears the masks of other channels as well, and both words,
    // not just the bit of controller 1.
    AddController(BControllerEvent::kController, 1, 64, 0);
    Run(64);
    EXPECT_EQ(engine->midiChannelState[0].touchedControllers[0], 0u);
    EXPECT_EQ(engine->midiChannelState[63].touchedControllers[1], 0u);
}

// ---- MIDI echo ----------------------------------------------------------------------------------

TEST_F(RunEventsTest, HandledEventsAreEchoedToTheMIDIOutput)
{
    struct Case {
        const char* name;
        int status; // 0x90 note, 0x80 release, else a controller event status
        int number;
        int value;
        std::vector<MIDIMessage> expected; // frames relative to the event's frame 10
    };
    // Parameter numbers and values are split into two 7-bit halves: 0x0102 is 2 * 128 + 2, and
    // 0x0304 is 6 * 128 + 4. The four messages go out on successive frames so that their order is
    // kept. A release is echoed as a note-on with velocity 0.
    const std::vector<Case> cases = {
        {"note", 0x90, 60, 100, {{0x93, 60, 100, 0}}},
        {"release", 0x80, 60, 0, {{0x93, 60, 0, 0}}},
        {"controller", BControllerEvent::kController, 7, 90, {{0xB3, 7, 90, 0}}},
        {"pitch bend", BControllerEvent::kPitchBend, 5, 64, {{0xE3, 5, 64, 0}}},
        {"pressure", BControllerEvent::kChannelPressure, 70, 0, {{0xD3, 70, 0, 0}}},
        {"rpn", BControllerEvent::kRPN, 0x0102, 0x0304, {{0xB3, 101, 2, 0}, {0xB3, 100, 2, 1}, {0xB3, 6, 6, 2}, {0xB3, 38, 4, 3}}},
        {"nrpn", BControllerEvent::kNRPN, 0x0081, 0x3FFF, {{0xB3, 99, 1, 0}, {0xB3, 98, 1, 1}, {0xB3, 6, 127, 2}, {0xB3, 38, 127, 3}}},
    };
    // A position other than 0 shows that echoed frames are absolute: 5000 plus the event's frame
    // 10. Run does not advance it, so it holds for each row.
    engine->subBlockFramePosition = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->numSent = 0;
        BNoteEvent* note = nullptr;
        if (c.status == 0x90 || c.status == 0x80) {
            note = AddNote(c.number, c.status == 0x90 ? 10 * kUnit : 0);
            note->channel = 19; // port 1, channel 3: the echo carries the MIDI channel only
            note->velocity = c.value;
            // In the release row the note itself is not echoed, so what gets recorded comes from
            // the release.
            note->toMidiOut = c.status == 0x90;
            if (c.status == 0x80) {
                Run(64); // the note sounds first
                // Clears the recording after the preparing run, so the comparison below sees the
                // messages of the second run alone.
                engine->numSent = 0;
                AddRelease(note, 10 * kUnit)->toMidiOut = true;
            }
        } else {
            BControllerEvent* ev = AddController(c.status, c.number, c.value, 10 * kUnit);
            ev->channel = 19;
            ev->toMidiOut = true;
        }
        Run(64);
        std::vector<MIDIMessage> expected = c.expected;
        for (auto& m : expected)
            m.frame += 5010;
        EXPECT_EQ(engine->Sent(), expected);
        if (note != nullptr && c.status == 0x80) {
            EXPECT_EQ(engine->noteEvents.Count(), 1) << "only the sounding note of the first row is left";
        }
    }
}

// ---- notes --------------------------------------------------------------------------------------

TEST_F(RunEventsTest, NotesAreRetiredOnlyWhenDone)
{
    // The state of a note when its retirement is tried. The rows show the rule: no voices, no
    // holds and not sounding, and on the path after a release kNoteOffDone as well.
    struct Case {
        const char* name;
        int voices;
        int holds;
        std::uint8_t flags;
        bool afterRelease;
        bool retired;
    };
    const Case cases[] = {
        {"silent, no voices", 0, 0, 0, false, true},
        {"still sounding", 0, 0, BNoteEvent::kSounding, false, false},
        {"voices left", 1, 0, 0, false, false},
        {"held", 0, 1, 0, false, false},
        {"after release without note-off done", 0, 0, 0, true, false},
        {"after release, note-off done", 0, 0, BNoteEvent::kNoteOffDone, true, true},
        {"after release, note-off done, voices left", 2, 0, BNoteEvent::kNoteOffDone, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The note sits in the middle of the instrument's list.
        BNoteEvent* older = AddNote(50, 0);
        BNoteEvent* note = AddNote(51, 0);
        BNoteEvent* newer = AddNote(52, 0);
        note->voiceCount = c.voices;
        note->holdCount = c.holds;
        note->flags = c.flags;
        // Called directly, without a run, so the observer does not add kSounding and the flags
        // stay as the row sets them.
        engine->TryExtractNoteEvent(note, c.afterRelease);
        EXPECT_EQ(engine->noteEvents.Count(), c.retired ? 2 : 3);
        EXPECT_EQ(program->numHeldNotes, c.retired ? 2 : 3);
        // The list runs newer -> note -> older. Retiring the middle note must join its neighbours
        // in both directions.
        EXPECT_EQ(newer->programNext, c.retired ? older : note);
        EXPECT_EQ(older->programPrev, c.retired ? newer : note);
        engine->noteEvents.Clear();
        // Clearing the event queue does not empty the instrument's own list. Without these resets
        // the next row would link its notes to records that are no longer in use.
        program->heldNotesHead = nullptr;
        program->numHeldNotes = 0;
    }
}

TEST_F(RunEventsTest, ANoteRetiredBeforeItsReleaseLeavesTheReleaseWithoutNote)
{
    // Without the observer nothing sets kSounding, so the note can be retired right after its
    // dispatch.
    engine->dispatchObserver = nullptr;
    BNoteEvent* note = AddNote(60, 0);
    // The instrument has no zone for it, and a note so flagged stops sounding at once.
    note->flags |= BNoteEvent::kNoteOffDone;
    BReleaseEvent* release = AddRelease(note, 300 * kUnit);
    Run(64);
    EXPECT_EQ(engine->noteEvents.Count(), 0);
    // The pointer must be cleared, because the note's record can be used again before the release
    // is due.
    EXPECT_EQ(release->noteEvent, nullptr);
    // The release is now due at 300 - 64 = 236, inside this run. It has to be handled and removed
    // even though it has no note.
    Run(256);
    EXPECT_EQ(engine->releaseEvents.Count(), 0);
}

TEST_F(RunEventsTest, AReleaseAlsoReleasesTheNotesBoundToIt)
{
    BNoteEvent* lead = AddNote(60, 0);
    BNoteEvent* bound = AddNote(67, 0, 1);
    // The binding goes by event id and not by pointer: the note is released together with the note
    // that carries this id.
    bound->syncReleaseId = lead->eventId;
    BNoteEvent* other = AddNote(72, 0, 1);
    // Bound to a different id, so the lead's release must pass it by.
    other->syncReleaseId = lead->eventId + 100;
    Run(64);
    ASSERT_EQ(engine->noteEvents.Count(), 3); // all sounding

    BReleaseEvent* release = AddRelease(lead, 20 * kUnit);
    release->releaseVelocity = 33;
    Run(64);
    // Three notes from the first run, then the lead's release and one more release that the engine
    // makes for the bound note.
    ASSERT_EQ(dispatch.count, 5);
    EXPECT_EQ(dispatch.entries[3].event, release);
    EXPECT_EQ(dispatch.entries[4].type, BEvent::kRelease);
    // Both released notes are retired in the same run; the unbound one still sounds.
    EXPECT_EQ(engine->noteEvents.Count(), 1);
    EXPECT_EQ(engine->noteEvents.First(), other);
    EXPECT_EQ(engine->releaseEvents.Count(), 0);
    // Each key's release is counted under its own note number, so the bound note at 67 counts as
    // well as the lead at 60.
    EXPECT_EQ(engine->playedKeyState[60].released, 1);
    EXPECT_EQ(engine->playedKeyState[67].released, 1);
    EXPECT_EQ(engine->playedKeyState[72].released, 0);
}

TEST_F(RunEventsTest, NotesOfASuspendedSlotWaitUntouched)
{
    // Suspending drops what the slot has queued; what is queued for it afterwards waits.
    engine->SuspendSlot(0);
    // The note's script slot is -1, so the 0 given to SuspendSlot matches its program.
    BNoteEvent* note = AddNote(60, 300 * kUnit);
    Run(256);
    EXPECT_EQ(note->time, 300 * kUnit);
    // The run does not even take the note in. A note that merely waits for its time loses isNew in
    // its first run.
    EXPECT_TRUE(note->isNew);
    engine->IO_ResumeEngineFullStop(0);
    // From 300 this run brings the note to 44, and the next one dispatches it.
    Run(256);
    Run(256);
    EXPECT_EQ(dispatch.Events(), std::vector<void*>{note});
}

TEST_F(RunEventsTest, HeldNoteListShowsTheNewestNotesOfTheShownInstrument)
{
    struct Case {
        int notes;
        int endMarkerAt; // -1 none
    };
    // One list shorter than the display, which needs an end marker after its last note, and one
    // longer, which fills the display and has no room for a marker.
    for (const Case c : {Case{3, 3}, Case{130, -1}}) {
        SCOPED_TRACE(c.notes);
        // Fills the display with values the run does not write here, so entries it leaves
        // untouched can be recognised.
        for (auto& entry : program->heldNoteDisplay)
            entry = {-5, 99};
        for (int i = 0; i < c.notes; ++i)
            AddNote(i, 1 << 30)->velocity = i + 1;
        engine->IO_SetProgramIdxEdited(0);
        program->heldNoteDisplayRequest = true;
        Run(64);
        EXPECT_FALSE(program->heldNoteDisplayRequest);
        const int shown = c.notes < BProgram::kNumHeldNoteDisplay ? c.notes : BProgram::kNumHeldNoteDisplay;
        for (int i = 0; i < shown; ++i) {
            // Newest first: with 3 notes the entries are 2, 1, 0 with velocities 3, 2, 1. With 130
            // the first entry is note 129 and the oldest notes are left out.
            EXPECT_EQ(program->heldNoteDisplay[i].note, c.notes - 1 - i) << i;
            EXPECT_EQ(program->heldNoteDisplay[i].velocity, c.notes - i) << i;
        }
        if (c.endMarkerAt >= 0) {
            EXPECT_EQ(program->heldNoteDisplay[c.endMarkerAt].velocity, 0);
        }
        // Past the end marker nothing is written: with 3 notes, entry 3 is the marker and entries
        // from 4 on keep their 99.
        for (int i = shown + 1; i < BProgram::kNumHeldNoteDisplay; ++i)
            EXPECT_EQ(program->heldNoteDisplay[i].velocity, 99) << i;
        engine->noteEvents.Clear();
        program->heldNotesHead = nullptr;
        program->numHeldNotes = 0;
    }
}

// ---- soft events --------------------------------------------------------------------------------

TEST_F(RunEventsTest, SoftEventsBecomeMIDIInMessages)
{
    struct Case {
        int number;
        int value;
        int status;
        int data1;
        int data2;
    };
    // Numbers below 128 are notes, where a value of 0 or less means note-off with the sign
    // dropped. 128 is pitch bend, shifted by 8192 and split into 7-bit halves: 0 becomes 8192,
    // giving 0 and 64. 129 is controller 1 and 130 a program change.
    const Case cases[] = {
        {60, 90, 0x90, 60, 90},     {61, -40, 0x80, 61, 40},      {62, 0, 0x80, 62, 0},
        {128, -8192, 0xE0, 0, 0},   {128, 8191, 0xE0, 127, 127},  {128, 0, 0xE0, 0, 64},
        {129, 77, 0xB0, 1, 77},     {130, 5, 0xC0, 5, 0},
    };
    // The -1 passed as channel below leaves the choice to the bank's table. It counts from one, so
    // 4 arrives as channel 3.
    engine->GetBank()->midiChannels[1] = 4;
    // The option is static and shared with other tests. It is put back before the first ASSERT,
    // which could leave the test early.
    const int savedMode = BOptions::midiOutMode;
    BOptions::midiOutMode = 1;
    for (const Case& c : cases)
        engine->IO_InsertSoftEvent(128, c.number, c.value, c.number == 60, -1);
    {
        platform::RealtimeScope realtime;
        engine->HandleSoftEvents();
    }
    BOptions::midiOutMode = savedMode;
    // Also ensures that `ev` points to an event in each round of the loop below, which walks the
    // queue in the order of insertion.
    ASSERT_EQ(engine->midiInEvents.Count(), static_cast<int>(std::size(cases)));
    const BMIDIInEvent* ev = engine->midiInEvents.First();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(ev->status, c.status);
        EXPECT_EQ(ev->data1, c.data1);
        EXPECT_EQ(ev->data2, c.data2);
        EXPECT_EQ(ev->channel, 3);
        EXPECT_EQ(ev->isSoft, 1);
        // The program is a fixed target just when the fourth argument asks for it; otherwise the
        // field stays at -1.
        EXPECT_EQ(ev->targetProgram, c.number == 60 ? 128 : -1);
        EXPECT_EQ(ev->targetGroup, -1);
        EXPECT_TRUE(ev->toMidiOut);
        EXPECT_TRUE(ev->isNew);
        EXPECT_EQ(ev->time, 0);
        EXPECT_GT(ev->eventId, 0);
        ev = BDoubleChainedArray<BMIDIInEvent>::Next(ev);
    }
    // A number of -1 marks a free entry, so the whole table can be filled again.
    for (const auto& entry : engine->softEvents)
        EXPECT_EQ(entry.number.load(), -1);
}

// Idle blocks pass the table by its queued count: messages queued between them still arrive,
// each exactly once, however the rounds interleave.
TEST_F(RunEventsTest, SoftEventsQueuedBetweenIdleBlocksArriveOnce)
{
    const struct Round {
        int queued;
        int idleBefore;
    } rounds[] = {{1, 0}, {0, 2}, {3, 1}, {2, 3}};
    int expected = 0;
    // The guard spans the whole loop, so queueing a message has to do without allocation as well
    // as handling it.
    platform::RealtimeScope realtime;
    for (const Round& round : rounds) {
        for (int i = 0; i < round.idleBefore; ++i)
            engine->HandleSoftEvents();
        // Idle calls add nothing. The queue is not cleared between rounds, so the expected total
        // grows: 1, 1, 4, 6.
        ASSERT_EQ(engine->midiInEvents.Count(), expected);
        for (int i = 0; i < round.queued; ++i)
            engine->IO_InsertSoftEvent(0, 40 + i, 90, false, 0);
        engine->HandleSoftEvents();
        // The second call finds the table empty again and must not deliver the same messages
        // twice.
        engine->HandleSoftEvents();
        expected += round.queued;
        EXPECT_EQ(engine->midiInEvents.Count(), expected);
    }
    EXPECT_EQ(engine->softEventsQueued.load(), 0);
}

TEST_F(RunEventsTest, AFullSoftEventTableDropsTheMessage)
{
    for (int i = 0; i < BEngine::kNumSoftEvents + 3; ++i)
        engine->IO_InsertSoftEvent(0, i % 128, 1 + i % 100, false, 2);
    engine->HandleSoftEvents();
    ASSERT_EQ(engine->midiInEvents.Count(), BEngine::kNumSoftEvents);
    // The last message to arrive is the one that took the final entry, so a full table rejects
    // newcomers and does not overwrite what is waiting.
    EXPECT_EQ(engine->midiInEvents.Last()->data1, (BEngine::kNumSoftEvents - 1) % 128);
    EXPECT_EQ(engine->midiInEvents.First()->channel, 2);
    // The table is free again.
    engine->IO_InsertSoftEvent(0, 5, 1, false, 2);
    // The new message still sits in the soft-event table at this point, so clearing the MIDI queue
    // removes the earlier ones and not this one.
    engine->midiInEvents.Clear();
    engine->HandleSoftEvents();
    ASSERT_EQ(engine->midiInEvents.Count(), 1);
    EXPECT_EQ(engine->midiInEvents.First()->data1, 5);
}

} // namespace
