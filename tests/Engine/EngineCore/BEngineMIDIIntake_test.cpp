// MIDI intake: coalescing and the RPN/NRPN state of the host block, the MIDI-in event run, slot
// routing of notes, releases and controllers, controller delivery requests, latency
// compensation and external modulation. The tests check the queued events; dispatching them is
// the timed-event run's and voice dispatch's work.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/EngineCore/BReleaseEvent.h"
#include "Engine/Model/BZone.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Script/BScriptParser.h"

#include "../AudioSide.h"
#include "Core/BOptions.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// Channel messages carry the MIDI channel in the low four bits, so the tests write kCC | 3 for
// channel index 3. The two parameter-number kinds lie above the byte range, which lets
// parameterEvents() pick them out with a single comparison.
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kPolyPressure = 0xA0;
constexpr int kCC = 0xB0;
constexpr int kPressure = 0xD0;
constexpr int kBend = 0xE0;
constexpr int kRPN = 256;
constexpr int kNRPN = 257;
// Event times count 1024ths of a frame, so 100 * kUnit is frame 100, and a small addend such as +
// 3 is a position inside the frame.
constexpr int kUnit = 1024; // time units per frame

// The bare engine drops its MIDI echo; this one keeps the first few (no allocation, so the
// echo can run under the real-time guard).
class EchoEngine : public BEngine {
public:
    struct Sent {
        int status, data1, data2;
        unsigned frame;
    };
    void SendMIDI(int status, int data1, int data2, unsigned int frame) override
    {
        // Messages after the eighth are dropped without counting, so numSent stays within the
        // array. A test that expects more echoes than that needs a larger array here.
        if (numSent < 8)
            sent[numSent++] = {status, data1, data2, frame};
    }
    Sent sent[8] = {};
    int numSent = 0;
};

// (status, channel, data1, data2, time) of a MIDI-in event.
using MIDIInRow = std::tuple<int, int, int, int, int>;
// (program, channel, note, velocity, time) of a note event.
using NoteRow = std::tuple<int, int, int, int, int>;
// (program, channel, status, number, value, time) of a controller event.
using ControllerRow = std::tuple<int, int, int, int, int, int>;

// Slots 0..3 hold one instrument each (program indexes 0, 128, 256, 384) with one group; every
// slot starts on its own channel (slot s on channel index s).
class MIDIIntakeTest : public tessora::test::BasicOneInstrumentEngineTest<EchoEngine> {
protected:
    void SetUpInstrument() override
    {
        // The output mode is a static option shared by the whole test program. It is saved here
        // and put back in TearDownInstrument(), and mode 0 keeps new events from being flagged for
        // echo unless a test asks for it.
        m_savedMidiOutMode = BOptions::midiOutMode;
        BOptions::midiOutMode = 0;
        bank = engine->GetBank();
        // Slot 0 already has its instrument when this hook runs, so only slots 1 to 3 are filled.
        for (int s = 1; s < 4; ++s)
            ASSERT_EQ(bank->NewProgram(s * 128), BBank::Result::ok);
        for (int s = 0; s < 4; ++s) {
            BProgram* p = engine->GetProgram(s * 128);
            ASSERT_TRUE(p->GetNumGroups() > 0 || p->AddGroup(-1, nullptr, false) >= 0);
            // The stored channel is one higher than the channel index, because 0 means omni. Slot
            // 2 stores 3 here and so accepts channel index 2.
            bank->midiChannels[s] = static_cast<std::int16_t>(s + 1);
        }
    }
    void TearDownInstrument() override { BOptions::midiOutMode = m_savedMidiOutMode; }

    // The channel index of the queued event is port * 16 plus the low four bits of status.
    // Continuous messages stay pending in the intake until commit(), while notes and poly pressure
    // are queued at once, so a test that sends controllers has to commit before run().
    void receive(int status, int data1, int data2, int port = 0, std::int64_t time = 0)
    {
        audioSide([&] { engine->ReceiveMIDI(status, data1, data2, port, time, -1, -1); });
    }
    void commit()
    {
        audioSide([&] { engine->CommitReceivedMIDI(-1, -1); });
    }
    // Handles the queued events that fall inside a sub-block of this many frames. Notes, releases
    // and controllers move on to their own queues, which the tests then read.
    void run(int frames = 512)
    {
        audioSide([&] { engine->RunMIDIInEvents(frames); });
    }
    // As the timed-event run does with due controller events: each goes to ExtModulation.
    void deliverControllers()
    {
        audioSide([&] {
            while (BControllerEvent* e = engine->controllerEvents.First()) {
                engine->ExtModulation(e);
                engine->controllerEvents.Remove(e);
            }
        });
    }
    // Empties the four event queues between cases. The parameter-number state in midiIntake is not
    // touched, so a test that needs a fresh channel must reset that separately.
    void clearQueues()
    {
        engine->midiInEvents.Clear();
        engine->noteEvents.Clear();
        engine->releaseEvents.Clear();
        engine->controllerEvents.Clear();
        // Note events are linked into their program's held list through their own pointers. Once
        // the pool is cleared the list head would point at an event that is no longer in use, so
        // head and count are reset together with it.
        for (int s = 0; s < 4; ++s) {
            engine->GetProgram(s * 128)->heldNotesHead = nullptr;
            engine->GetProgram(s * 128)->numHeldNotes = 0;
        }
    }

    // Copies the queue in list order, which is the order of insertion and not of time. Comparing
    // whole rows therefore also checks the order in which events were queued.
    std::vector<MIDIInRow> midiIn() const
    {
        std::vector<MIDIInRow> rows;
        for (const BMIDIInEvent* e = engine->midiInEvents.First(); e != nullptr;
             e = BDoubleChainedArray<BMIDIInEvent>::Next(e))
            rows.emplace_back(e->status, e->channel, e->data1, e->data2, e->time);
        return rows;
    }
    // Only the parameter-number events.
    std::vector<MIDIInRow> parameterEvents() const
    {
        std::vector<MIDIInRow> rows;
        for (const MIDIInRow& r : midiIn())
            if (std::get<0>(r) >= kRPN)
                rows.push_back(r);
        return rows;
    }
    // Rows follow the event queue from its oldest entry. This is the opposite of a program's held
    // list, which starts at the newest note.
    std::vector<NoteRow> notes() const
    {
        std::vector<NoteRow> rows;
        for (const BNoteEvent* e = engine->noteEvents.First(); e != nullptr; e = BDoubleChainedArray<BNoteEvent>::Next(e))
            rows.emplace_back(e->program, e->channel, e->note, e->velocity, e->time);
        return rows;
    }
    std::vector<ControllerRow> controllers() const
    {
        std::vector<ControllerRow> rows;
        for (const BControllerEvent* e = engine->controllerEvents.First(); e != nullptr;
             e = BDoubleChainedArray<BControllerEvent>::Next(e))
            rows.emplace_back(e->program, e->channel, e->status, e->number, e->value, e->time);
        return rows;
    }

    // External-modulator slot `slot` of group 0 of program 0 listening to source (and cc), with
    // its running object at -5.
    BContMod* addMod(int groupIdx, int slot, BExternalModSource::eSource source, int cc = 0)
    {
        // A working modulator needs three things: the parameter block in the group, the lookup
        // entry for its source and controller, and the running object in the group's templates.
        BGroup* group = program->GetGroup(groupIdx);
        BParExternalMod* block = group->extMods.Create(slot);
        EXPECT_NE(block, nullptr);
        block->source = source;
        block->ccNumber = static_cast<std::uint8_t>(cc);
        EXPECT_TRUE(program->addExtModulatorLookupInfo(source, static_cast<unsigned char>(cc), groupIdx, slot, nullptr));
        // External modulators follow the internal ones in the template array, so slot 0 is found
        // at index kNumIntMods. A voice's own copy has the same index in its objects.
        auto* mod = group->modTemplates[BGroup::kNumIntMods + slot].Create<BContMod>();
        EXPECT_NE(mod, nullptr);
        group->modTemplates[BGroup::kNumIntMods + slot].active = true; // published: voices copy it
        // No controller value sent in these tests scales to -5, so finding it later proves that
        // the modulator was not written.
        mod->value = -5.0f;
        return mod;
    }
    // Builds an event outside the pool, for handing straight to ExtModulation(). Time, group,
    // source and script slot keep the defaults of BControllerEvent, and a test sets them
    // afterwards where they matter.
    static BControllerEvent controllerEvent(int status, int number, int value, int channel = 0, int programIdx = 0)
    {
        BControllerEvent e;
        e.status = status;
        e.number = number;
        e.value = value;
        e.channel = channel;
        e.program = programIdx;
        return e;
    }

    // Borrowed from the engine and set in SetUpInstrument().
    BBank* bank = nullptr;

private:
    int m_savedMidiOutMode = 0;
};

// ---- coalescing and the parameter-number state -------------------------------------------------

TEST_F(MIDIIntakeTest, ContinuousMessagesKeepTheirLastValueOthersQueueAtOnce)
{
    receive(kBend, 0x10, 0x20, 0, 10);
    receive(kNoteOn, 60, 100, 0, 20);
    receive(kBend, 0x12, 0x34, 0, 30); // the bend that survives
    receive(kPressure | 1, 40, 0, 0, 40);
    receive(kPressure | 1, 41, 0, 0, 45);
    receive(kCC, 7, 10, 0, 50);
    receive(kCC, 7, 11, 0, 60);
    receive(kCC, 1, 5, 0, 70);
    receive(kNoteOff | 2, 61, 0, 1, -8); // port 1, MIDI channel 2; negative time becomes 0
    receive(kNoteOn, 62, 100, 4, 0);     // no port 4: dropped

    // Only the two notes are visible so far. The note at time 20 is queued ahead of the bend that
    // arrived before it, and the note-off has channel index 1 * 16 + 2 = 18.
    EXPECT_EQ(midiIn(), (std::vector<MIDIInRow>{{kNoteOn, 0, 60, 100, 20}, {kNoteOff, 18, 61, 0, 0}}));
    commit();
    // Channels ascending; per channel bend, pressure, then controllers ascending.
    EXPECT_EQ(midiIn(), (std::vector<MIDIInRow>{{kNoteOn, 0, 60, 100, 20},
                                                {kNoteOff, 18, 61, 0, 0},
                                                {kBend, 0, 0x12, 0x34, 30},
                                                {kCC, 0, 1, 5, 70},
                                                {kCC, 0, 7, 11, 60},
                                                {kPressure, 1, 41, 0, 45}}));
    // Pending state lives for one block.
    commit();
    // The second commit found nothing pending, so the count is still the two notes plus the four
    // merged messages.
    EXPECT_EQ(midiIn().size(), 6u);

    // These are the marks of an event that no run has looked at yet: new, not flagged for echo,
    // and bound to no program. Event ids grow in the order of insertion.
    const BMIDIInEvent* first = engine->midiInEvents.First();
    const BMIDIInEvent* second = BDoubleChainedArray<BMIDIInEvent>::Next(first);
    EXPECT_TRUE(first->isNew);
    EXPECT_FALSE(first->toMidiOut);
    EXPECT_EQ(first->program, -1);
    EXPECT_EQ(first->targetProgram, -1);
    EXPECT_GT(second->eventId, first->eventId);
}

TEST_F(MIDIIntakeTest, ParameterNumbersAndDataEntry)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> controllers; // (controller, value) of one block
        std::vector<MIDIInRow> atOnce;                // parameter events before the commit
        std::vector<MIDIInRow> committed;             // the further ones the commit adds
    };
    // Controller 6 supplies the upper seven bits of a value and 38 the lower seven, so {6, 2}
    // gives 2 << 7 = 256. The number is built the same way: 99 = 1 and 98 = 2 select (1 << 7) | 2
    // = 130. In the merging case, the entries 3 and 1 become one event of (3 << 7) | 1 = 385.
    const Case cases[] = {
        {"the first data entry after a new number goes at once, the next one at commit",
         {{101, 0}, {100, 0}, {6, 2}, {38, 0}},
         {{kRPN, 0, 0, 256, 0}},
         {{kRPN, 0, 0, 256, 0}}},
        {"controllers 98 and 99 select an NRPN",
         {{99, 1}, {98, 2}, {6, 5}},
         {{kNRPN, 0, 130, 640, 0}},
         {}},
        {"a lone number LSB takes MSB 127",
         {{100, 5}, {6, 1}},
         {{kRPN, 0, (127 << 7) | 5, 128, 0}},
         {}},
        {"entries without a number change merge into the commit",
         {{101, 0}, {100, 0}, {6, 2}, {6, 3}, {38, 1}},
         {{kRPN, 0, 0, 256, 0}},
         {{kRPN, 0, 0, (3 << 7) | 1, 0}}},
        {"data entry without a number makes no parameter event", {{6, 2}, {38, 9}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearQueues();
        // A selected parameter number outlives the block. Without this reset, the last case would
        // still find the number chosen by an earlier one and its data entry would produce an
        // event.
        engine->midiIntake[0] = BEngine::MIDIIntakeChannel{};
        for (auto [controller, value] : c.controllers)
            receive(kCC, controller, value);
        EXPECT_EQ(parameterEvents(), c.atOnce);
        commit();
        // The commit adds behind what is already queued, so the full list is the immediate events
        // followed by the committed ones.
        std::vector<MIDIInRow> expected = c.atOnce;
        expected.insert(expected.end(), c.committed.begin(), c.committed.end());
        EXPECT_EQ(parameterEvents(), expected);
    }

    // Every one of those controllers is also a plain controller event, in ascending order.
    clearQueues();
    engine->midiIntake[0] = BEngine::MIDIIntakeChannel{};
    for (auto [controller, value] : {std::pair{101, 0}, {100, 0}, {6, 2}, {38, 0}})
        receive(kCC, controller, value);
    commit();
    std::vector<int> plain;
    for (const MIDIInRow& r : midiIn())
        if (std::get<0>(r) == kCC)
            plain.push_back(std::get<2>(r));
    // The controllers arrived as 101, 100, 6, 38 and come out sorted by number. Taking part in a
    // parameter number does not remove them from the ordinary controller stream.
    EXPECT_EQ(plain, (std::vector<int>{6, 38, 100, 101}));
}

TEST_F(MIDIIntakeTest, ParameterNumberPersistsUntilTheNullMessage)
{
    receive(kCC | 3, 101, 0);
    receive(kCC | 3, 100, 7);
    receive(kCC | 3, 6, 1);
    commit();
    // Clears the events only. RPN 7 stays selected on channel index 3, and the next block depends
    // on that.
    clearQueues();

    receive(kCC | 3, 6, 2, 0, 5 * kUnit); // a later block, same parameter
    commit();
    // The block holds a lone data entry, yet it still addresses parameter 7 with 2 << 7 = 256. The
    // event takes the time of that data entry.
    EXPECT_EQ(parameterEvents(), (std::vector<MIDIInRow>{{kRPN, 3, 7, 256, 5 * kUnit}}));
    clearQueues();

    // Deselects the number on this channel, so the following data entry has no parameter to belong
    // to and yields only a plain controller event.
    engine->ResetParameterNumber(3);
    receive(kCC | 3, 6, 3);
    commit();
    EXPECT_TRUE(parameterEvents().empty());
}

// ---- the MIDI-in event run -----------------------------------------------------------------------

TEST_F(MIDIIntakeTest, RunHandsOnDueEventsAndMovesLaterOnesCloser)
{
    receive(kNoteOn, 60, 100, 0, 100 * kUnit);
    receive(kNoteOn, 61, 100, 0, 300 * kUnit);
    run(256);
    // The run covers 256 frames. The note at frame 100 is due and keeps its time, while the one at
    // frame 300 stays queued with 300 - 256 = 44 frames left and loses its new mark.
    EXPECT_EQ(notes(), (std::vector<NoteRow>{{0, 0, 60, 100, 100 * kUnit}}));
    EXPECT_EQ(midiIn(), (std::vector<MIDIInRow>{{kNoteOn, 0, 61, 100, 44 * kUnit}}));
    EXPECT_FALSE(engine->midiInEvents.First()->isNew);

    // A held event is handled once and stays.
    engine->midiInEvents.First()->holdCount = 1;
    run(256);
    run(256);
    EXPECT_EQ(notes().size(), 2u);
    EXPECT_EQ(midiIn().size(), 1u);
    EXPECT_TRUE(engine->midiInEvents.First()->handled);
    EXPECT_EQ(engine->midiInRuns, 3u);
}

TEST_F(MIDIIntakeTest, FlaggedEventsAreEchoedAtTheirFrameOfTheHostBlock)
{
    // The extra 3 units are a fraction of frame 40. The echo reports whole frames, so they vanish
    // from the expected result.
    receive(kCC | 5, 7, 99, 0, 40 * kUnit + 3);
    commit();
    // The note is received only after this line, so the committed controller is the one event in
    // the queue and First() is certain to flag it.
    engine->midiInEvents.First()->toMidiOut = true;
    receive(kNoteOn, 60, 100); // not flagged
    // Places the sub-block at frame 1024 of the host block. The echo adds the event's own frame to
    // it: 1024 + 40 = 1064.
    engine->subBlockFramePosition = 1024;
    run(256);
    ASSERT_EQ(engine->numSent, 1);
    EXPECT_EQ(engine->sent[0].status, kCC | 5);
    EXPECT_EQ(engine->sent[0].data1, 7);
    EXPECT_EQ(engine->sent[0].data2, 99);
    EXPECT_EQ(engine->sent[0].frame, 1064u);
}

// Multi scripts see every MIDI-in event first, from the slot after the one that made it.
struct MultiScriptLog {
    BEngine* engine = nullptr;
    BBank* bank = nullptr;
    std::vector<std::pair<int, int>> calls; // (script slot, note)
};

void multiScriptHandler(void* context, BScriptParser& parser, int callback, void* event)
{
    auto& log = *static_cast<MultiScriptLog*>(context);
    auto& e = *static_cast<BMIDIInEvent*>(event);
    // The callback is given the parser and not its slot, so the slot is found by comparing
    // pointers. The loop has no upper bound and relies on the handler being installed only on
    // parsers of this bank.
    int slot = 0;
    while (log.bank->scriptParsers[slot] != &parser)
        ++slot;
    EXPECT_EQ(callback, BScriptParser::kOnMIDI);
    log.calls.emplace_back(slot, e.data1);
    // Setting the ignore mark ends the handling of the event: the later script slots are not
    // called and no note is made.
    if (e.data1 == 61 && slot == 4)
        e.ignoreMark = slot;
    // This call is made in the middle of the MIDI-in run, which already executes on the audio
    // side. It therefore goes straight to the engine and not through the fixture's receive().
    if (e.data1 == 62 && slot == 4) // a script that plays a further note
        log.engine->ReceiveMIDI(kNoteOn, 63, 90, 0, 0, -1, -1);
}

TEST_F(MIDIIntakeTest, MultiScriptsRunFirstAndMayIgnoreOrAddEvents)
{
    MultiScriptLog log{engine.get(), bank, {}};
    log.calls.reserve(64); // the handler runs under the real-time guard
    for (int s = 0; s < BBank::kNumScriptSlots; ++s)
        bank->scriptParsers[s]->SetCallbackHandler(multiScriptHandler, &log);
    // A bypassed script is passed over, which is why slot 6 appears nowhere in the expected calls.
    bank->scriptPars[6].bypass = true;

    receive(kNoteOn, 61, 100);
    receive(kNoteOn, 62, 100);
    // The first queued event is note 61. Marked as made by slot 2, it starts at slot 3, so a
    // script does not get its own event back. Notes 62 and 63 carry no such mark and start at slot
    // 0.
    engine->midiInEvents.First()->scriptSlot = 2;
    run();
    using Calls = std::vector<std::pair<int, int>>;
    // Note 61 stops at slot 4, where it is ignored. Note 62 passes all seven active slots, and
    // note 63, added while 62 was in slot 4, starts only after 62 has finished.
    EXPECT_EQ(log.calls, (Calls{{3, 61}, {4, 61}, {0, 62}, {1, 62}, {2, 62}, {3, 62}, {4, 62}, {5, 62}, {7, 62},
                                {0, 63}, {1, 63}, {2, 63}, {3, 63}, {4, 63}, {5, 63}, {7, 63}}));
    // Note 61 was ignored; the added note 63 was handled in the same run.
    EXPECT_EQ(notes(), (std::vector<NoteRow>{{0, 0, 62, 100, 0}, {0, 0, 63, 90, 0}}));
    EXPECT_TRUE(midiIn().empty());
}

TEST_F(MIDIIntakeTest, SuspendedEngineLosesMIDI)
{
    receive(kCC, 7, 10); // pending before the suspension
    receive(kNoteOn, 60, 100);
    engine->suspendCount = 1;
    receive(kNoteOn, 61, 100);
    receive(kCC, 8, 10);
    commit();
    run();
    // Note 61 was refused while the engine was suspended. Note 60 was queued before that and waits
    // unhandled, because the run does nothing during a suspension.
    EXPECT_EQ(midiIn(), (std::vector<MIDIInRow>{{kNoteOn, 0, 60, 100, 0}}));
    EXPECT_FALSE(engine->midiInEvents.First()->handled);
    // MIDIIn() itself also refuses to work while suspended: it returns true, but no note event
    // comes of it.
    EXPECT_TRUE(engine->MIDIIn(engine->midiInEvents.First()));
    EXPECT_TRUE(notes().empty());

    engine->suspendCount = 0;
    commit();
    run();
    EXPECT_EQ(notes(), (std::vector<NoteRow>{{0, 0, 60, 100, 0}}));
    // Controller 7 was pending before the suspension and survived the commit made during it, so it
    // is delivered now. Controller 8 arrived while suspended and is lost.
    EXPECT_EQ(controllers(), (std::vector<ControllerRow>{{0, 0, kCC, 7, 10, 0}}));
}

TEST_F(MIDIIntakeTest, FullPoolsDropSilently)
{
    // The loop bound is inclusive, so one note more than the pool can hold is sent. The committed
    // controller then meets the full pool as well.
    for (int i = 0; i <= engine->midiInEvents.Capacity(); ++i)
        receive(kNoteOn, 60, 100);
    receive(kCC, 7, 1);
    commit();
    EXPECT_EQ(engine->midiInEvents.Count(), engine->midiInEvents.Capacity());
    engine->midiInEvents.Clear();

    // A full note pool skips instruments; a full release pool ends the walk.
    bank->midiChannels[1] = 0;
    // Takes every free note event, so the note-on below has none left for either accepting slot.
    // The held count of 0 shows that nothing was linked into the program without an event behind
    // it.
    while (engine->InsertNoteEvent() != nullptr) {
    }
    audioSide([&] { engine->ExternalNoteOn({0, -1, -1, 0}, 60, 100, 0, 0, 0, 0, 0); });
    EXPECT_EQ(program->numHeldNotes, 0);
    // Every event in the pool is turned into a held note 60 of program 0, so that the one note-off
    // matches them all and asks for a release each time.
    for (BNoteEvent* e = engine->noteEvents.First(); e != nullptr; e = BDoubleChainedArray<BNoteEvent>::Next(e)) {
        e->channel = 0;
        e->note = 60;
        e->program = 0;
    }
    ASSERT_NE(engine->InsertReleaseEvent(), nullptr); // the pool fills before the walk ends
    audioSide([&] { engine->ExternalNoteOff({0, -1, -1, 0}, 60, 64, 0); });
    EXPECT_EQ(engine->releaseEvents.Count(), engine->releaseEvents.Capacity());
}

// ---- routing -----------------------------------------------------------------------------------

TEST_F(MIDIIntakeTest, ChannelRoutingAcceptsOmniTheSlotsChannelAndListeningGroups)
{
    bank->midiChannels[0] = 18; // channel index 17
    bank->midiChannels[1] = 0;  // omni
    bank->midiChannels[2] = 17; // channel index 16, but a group listens on 17
    bank->midiChannels[3] = 17;
    // A program's mask tells which channels its groups listen on. Program 256 gets the bit of
    // channel index 17 and program 384 the next one, so of these two slots, both set to index 16,
    // only the first hears the message.
    std::uint64_t bit = 0;
    ASSERT_TRUE(BEngine::MIDIChannelBit(17, bit));
    engine->GetProgram(256)->midiChannelMask = bit;
    engine->GetProgram(384)->midiChannelMask = bit << 1;

    receive(kNoteOn | 1, 60, 100, 1); // port 1, MIDI channel 2: channel index 17
    receive(kCC | 1, 1, 64, 1);
    commit();
    run();
    EXPECT_EQ(notes(), (std::vector<NoteRow>{{0, 17, 60, 100, 0}, {128, 17, 60, 100, 0}, {256, 17, 60, 100, 0}}));
    EXPECT_EQ(controllers(), (std::vector<ControllerRow>{
                                 {0, 17, kCC, 1, 64, 0}, {128, 17, kCC, 1, 64, 0}, {256, 17, kCC, 1, 64, 0}}));

    // Suspended slots are skipped.
    clearQueues();
    // Suspending container 1 removes program 128 from the result, although its slot is omni and
    // would accept the channel.
    engine->GetContainer(1)->suspendCount = 1;
    receive(kNoteOn | 1, 61, 100, 1);
    run();
    engine->GetContainer(1)->suspendCount = 0;
    EXPECT_EQ(notes(), (std::vector<NoteRow>{{0, 17, 61, 100, 0}, {256, 17, 61, 100, 0}}));
}

TEST_F(MIDIIntakeTest, AddressedEventsTakeTheSlotsChannel)
{
    bank->midiChannels[1] = 0;
    bank->midiChannels[2] = 5;
    audioSide([&] {
        // An address is channel, program, group and a mark for the on-screen keyboard. With a
        // program given, channel 9 plays no part in the routing, and the event takes its channel
        // from the slot.
        engine->ExternalNoteOn({9, 128, 2, 0}, 60, 100, 0, 1, 2, 3, 4);
        engine->ExternalNoteOn({9, 256, -1, 0}, 61, 100, 0, 0, 0, 0, 0);
        engine->ExternalNoteOn({9, 200, -1, 0}, 62, 100, 0, 0, 0, 0, 0); // no instrument there
        engine->ExternalExtModulation({9, 128, -1, 0}, kCC, 1, 2, 0);
        engine->ExternalExtModulation({9, 256, -1, 0}, kCC, 1, 2, 0);
    });
    // Slot 2 is set to 5, which gives channel index 4 for both kinds of event. An omni slot has no
    // channel of its own: the note gets -1 and the controller gets 0. Index 200 has no instrument
    // and leaves no event.
    EXPECT_EQ(notes(), (std::vector<NoteRow>{{128, -1, 60, 100, 0}, {256, 4, 61, 100, 0}}));
    EXPECT_EQ(controllers(), (std::vector<ControllerRow>{{128, 0, kCC, 1, 2, 0}, {256, 4, kCC, 1, 2, 0}}));
    const BNoteEvent* first = engine->noteEvents.First();
    EXPECT_EQ(first->group, 2);
    EXPECT_EQ(first->customPars[0], 1);
    EXPECT_EQ(first->customPars[3], 4);
    EXPECT_EQ(engine->GetProgram(128)->heldNotesHead, first);
    EXPECT_EQ(engine->GetProgram(128)->numHeldNotes, 1);
}

TEST_F(MIDIIntakeTest, NoteEventsAreListedNewestFirstAndEchoByTheOutputMode)
{
    struct Case {
        int mode;
        bool notes, controllers;
    };
    // Bit 0x10 of the mode flags notes and their releases for echo and bit 0x08 flags controllers.
    // The mark is set when the event is made, so the mode must be in place before the calls.
    for (const Case c : {Case{0x10, true, false}, Case{0x08, false, true}, Case{0, false, false}}) {
        clearQueues();
        BOptions::midiOutMode = c.mode;
        audioSide([&] {
            engine->ExternalNoteOn({0, -1, -1, 0}, 60, 100, 0, 0, 0, 0, 0);
            engine->ExternalNoteOn({0, -1, -1, 0}, 64, 100, 0, 0, 0, 0, 0);
            engine->ExternalNoteOff({0, -1, -1, 0}, 60, 30, 0);
            engine->ExternalExtModulation({0, -1, -1, 0}, kCC, 1, 2, 0);
        });
        EXPECT_EQ(engine->noteEvents.First()->toMidiOut, c.notes) << c.mode;
        EXPECT_EQ(engine->releaseEvents.First()->toMidiOut, c.notes) << c.mode;
        EXPECT_EQ(engine->controllerEvents.First()->toMidiOut, c.controllers) << c.mode;
    }
    // The queues were cleared before the last case, so two notes are held and not six. The
    // note-off gave note 60 a release event but did not take it out of the held list.
    ASSERT_EQ(program->numHeldNotes, 2);
    EXPECT_EQ(program->heldNotesHead->note, 64);
    EXPECT_EQ(program->heldNotesHead->programNext->note, 60);
    EXPECT_EQ(program->heldNotesHead->programNext->programPrev, program->heldNotesHead);
}

TEST_F(MIDIIntakeTest, PolyPressureOutsideTheKeyRangeDoesNotReachTheInstrument)
{
    bank->midiChannels[1] = 1;
    // Slots 0 and 1 now share channel index 0, but only the instrument in slot 0 ends at key 60.
    // Pressure on key 70 therefore reaches program 128 alone, and pressure on key 60, the last key
    // inside the range, reaches both.
    program->highKey = 60;
    receive(kPolyPressure, 70, 50);
    receive(kPolyPressure, 60, 51);
    run();
    EXPECT_EQ(controllers(), (std::vector<ControllerRow>{
                                 {128, 0, kPolyPressure, 70, 50, 0}, {0, 0, kPolyPressure, 60, 51, 0},
                                 {128, 0, kPolyPressure, 60, 51, 0}}));
}

TEST_F(MIDIIntakeTest, ProgramChangeSelectsInBanksOfTheChannelOnly)
{
    ASSERT_EQ(bank->NewProgramContainer(4), BBank::Result::ok);
    ASSERT_EQ(bank->NewProgramContainer(5), BBank::Result::ok);
    // Slots 0 and 4 are omni and slot 5 listens on channel index 1. The program change comes in on
    // index 0, so slot 5 is passed over for its channel and slot 0 for holding a single
    // instrument.
    bank->midiChannels[0] = 0;
    bank->midiChannels[4] = 0;
    bank->midiChannels[5] = 2;
    receive(0xC0, 5, 0);
    run();
    EXPECT_EQ(engine->GetContainer(4)->curProgramChangeNum, 5);
    EXPECT_EQ(engine->GetContainer(5)->curProgramChangeNum, 0);
    EXPECT_EQ(engine->GetContainer(0)->curProgramChangeNum, 0); // single instrument
    // An empty position of a bank takes no note.
    receive(kNoteOn, 60, 100);
    run();
    // Slot 4 accepts the channel too, but its bank now points at position 5, where no instrument
    // is loaded. Only slot 0 plays.
    EXPECT_EQ(notes(), (std::vector<NoteRow>{{0, 0, 60, 100, 0}}));
}

// ---- releases ----------------------------------------------------------------------------------

TEST_F(MIDIIntakeTest, NoteOnOfVelocityZeroReleasesWithVelocity100)
{
    bank->midiChannels[1] = 0;
    receive(kNoteOn, 60, 90);
    receive(kNoteOn, 60, 0, 0, 8 * kUnit);
    run();
    ASSERT_EQ(notes().size(), 2u);
    // Slot 0 accepts by channel and slot 1 as omni, so the one message makes a release for each of
    // their notes.
    ASSERT_EQ(engine->releaseEvents.Count(), 2); // one per accepting slot
    for (const BReleaseEvent* r = engine->releaseEvents.First(); r != nullptr;
         r = BDoubleChainedArray<BReleaseEvent>::Next(r)) {
        EXPECT_EQ(r->releaseVelocity, 100);
        EXPECT_EQ(r->note, 60);
        EXPECT_EQ(r->time, 8 * kUnit);
        ASSERT_NE(r->noteEvent, nullptr);
        // Note and release point at each other. The link on the note's side also marks it as
        // released, which is why the second note-off below adds nothing.
        EXPECT_EQ(r->noteEvent->releaseEvent, r);
        EXPECT_EQ(r->noteEvent->releaseVelocity, 100);
    }
    // The release sets only the released mark. The velocity of the key press stays readable in the
    // key state.
    EXPECT_EQ(engine->incomingKeyState[60].velocity, 90);
    EXPECT_EQ(engine->incomingKeyState[60].released, 1);

    // A second note-off finds nothing left to release.
    receive(kNoteOff, 60, 10);
    run();
    EXPECT_EQ(engine->releaseEvents.Count(), 2);
}

TEST_F(MIDIIntakeTest, NoteOffMatchesNotesFromOutsideByChannelOrProgram)
{
    struct Case {
        const char* name;
        int program, channel, note, initialNote, group, scriptSlot;
        BEngine::EventAddress address;
        bool released;
    };
    // Each note-off is for note 60. An initial note of -1 means that the note was not changed, so
    // the current one is compared; otherwise the initial one decides. Note 62 that began as 60
    // matches, and note 60 that began as 61 does not. An address with a program replaces the
    // channel test, and a group in it narrows the match further.
    const Case cases[] = {
        {"same channel", 0, 0, 60, -1, -1, -1, {0, -1, -1, 0}, true},
        {"another channel", 0, 1, 60, -1, -1, -1, {0, -1, -1, 0}, false},
        {"a script changed the note", 0, 0, 62, 60, -1, -1, {0, -1, -1, 0}, true},
        {"matched by its first note only", 0, 0, 60, 61, -1, -1, {0, -1, -1, 0}, false},
        {"addressed to its program", 0, 5, 60, -1, 3, -1, {9, 0, -1, 0}, true},
        {"addressed to another program", 128, 0, 60, -1, -1, -1, {0, 0, -1, 0}, false},
        {"addressed to its group", 0, 5, 60, -1, 3, -1, {9, 0, 3, 0}, true},
        {"addressed to another group", 0, 5, 60, -1, 2, -1, {9, 0, 3, 0}, false},
        {"made by a script", 0, 0, 60, -1, -1, 2, {0, -1, -1, 0}, false},
    };
    for (const Case& c : cases) {
        clearQueues();
        BNoteEvent* e = engine->InsertNoteEvent();
        ASSERT_NE(e, nullptr);
        e->program = c.program;
        e->channel = c.channel;
        e->note = c.note;
        e->initialNote = c.initialNote;
        e->group = c.group;
        e->scriptSlot = c.scriptSlot;
        audioSide([&] { engine->ExternalNoteOff(c.address, 60, 40, 0); });
        // A note counts as released once it has its release event. The pool count beside it shows
        // that a note that did not match used up no release.
        EXPECT_EQ(e->releaseEvent != nullptr, c.released) << c.name;
        EXPECT_EQ(engine->releaseEvents.Count(), c.released ? 1 : 0) << c.name;
    }

    // Notes of a suspended slot stay.
    clearQueues();
    BNoteEvent* e = engine->InsertNoteEvent();
    e->program = 0;
    e->channel = 0;
    e->note = 60;
    // The note would match by channel and key. The suspension of its slot is the one thing that
    // keeps it from being released.
    engine->GetContainer(0)->suspendCount = 1;
    audioSide([&] { engine->ExternalNoteOff({0, -1, -1, 0}, 60, 40, 0); });
    engine->GetContainer(0)->suspendCount = 0;
    EXPECT_EQ(e->releaseEvent, nullptr);
}

TEST_F(MIDIIntakeTest, KeyStatesFollowTheShownInstrument)
{
    // Key states are kept for the shown program alone, so the note for program 0 leaves no trace
    // in them.
    bank->keyboardProgramIdx = 128;
    bank->midiChannels[1] = 0;
    audioSide([&] {
        engine->ExternalNoteOn({0, 0, -1, 0}, 60, 70, 0, 0, 0, 0, 0);   // not shown
        engine->ExternalNoteOn({0, 128, -1, 0}, 61, 71, 0, 0, 0, 0, 0); // from outside
        engine->ExternalNoteOn({0, 128, -1, 1}, 62, 72, 0, 0, 0, 0, 0); // on-screen keyboard
    });
    // Notes from outside and notes from the on-screen keyboard go to separate arrays. Note 62
    // therefore appears in playedKeyState and not in incomingKeyState.
    EXPECT_EQ(engine->incomingKeyState[60].velocity, 0);
    EXPECT_EQ(engine->incomingKeyState[61].velocity, 71);
    EXPECT_EQ(engine->playedKeyState[62].velocity, 72);
    EXPECT_EQ(engine->incomingKeyState[62].velocity, 0);
}

// ---- controller delivery requests ----------------------------------------------------------------

TEST_F(MIDIIntakeTest, PendingDeliveryRequestsAreServedOnceEach)
{
    // Slots 0 and 1 listen elsewhere, slot 2 takes the pedal by channel, slot 3 asked nothing.
    bank->midiChannels[0] = 4;
    bank->midiChannels[1] = 5;
    bank->midiChannels[2] = 0;
    bank->midiChannels[3] = 8;
    for (int p : {0, 128, 256, 0})
        engine->ScriptInsertCCDeliveryRequest(p, 64);
    // The count is still 3 after four requests, because program 0 asked twice for the same
    // controller.
    EXPECT_EQ(engine->ccDeliveryRequests[64].Count(), 3); // the duplicate is ignored

    receive(kCC, 64, 127);
    commit();
    run();
    // Channel routing comes first and serves slot 2, whose own request does not deliver a second
    // time. The remaining requests follow in the order they were made, each on the channel of its
    // slot: 4 gives index 3 and 5 gives index 4.
    EXPECT_EQ(controllers(), (std::vector<ControllerRow>{
                                 {256, 0, kCC, 64, 127, 0}, {0, 3, kCC, 64, 127, 0}, {128, 4, kCC, 64, 127, 0}}));
    EXPECT_EQ(engine->ccDeliveryRequests[64].Count(), 0);

    // Served requests are gone: the next pedal follows the channels again.
    clearQueues();
    receive(kCC, 64, 0);
    commit();
    run();
    EXPECT_EQ(controllers(), (std::vector<ControllerRow>{{256, 0, kCC, 64, 0, 0}}));
}

// ---- latency compensation ----------------------------------------------------------------------

TEST_F(MIDIIntakeTest, EventsForInstrumentsWithLessLatencyAreDelayed)
{
    bank->midiChannels[1] = 0;
    BInsertBus* bus = engine->GetProgram(128)->GetInsertBus(0);
    ASSERT_NE(bus, nullptr);
    bus->latency = 100;
    // The delays come from this calculation, so it has to run after a bus latency is changed and
    // before events are routed.
    engine->CalculateOverallLatency();

    receive(kNoteOn, 60, 100, 0, 5 * kUnit);
    receive(kCC, 1, 2, 0, 5 * kUnit + 1);
    receive(kNoteOff, 60, 30, 0, 9 * kUnit);
    commit();
    run();
    // Program 128 has 100 frames of latency and program 0 has none. Events for program 0 are held
    // back by the difference, 5 + 100 = 105 frames, so both instruments sound together.
    EXPECT_EQ(notes(), (std::vector<NoteRow>{{0, 0, 60, 100, 105 * kUnit}, {128, 0, 60, 100, 5 * kUnit}}));
    EXPECT_EQ(controllers(), (std::vector<ControllerRow>{{0, 0, kCC, 1, 2, 105 * kUnit + 1},
                                                         {128, 0, kCC, 1, 2, 5 * kUnit + 1}}));
    // The time of arrival is kept apart from the delayed start time.
    EXPECT_EQ(engine->noteEvents.First()->receivedTime, 5 * kUnit);
    const BReleaseEvent* release = engine->releaseEvents.First();
    ASSERT_NE(release, nullptr);
    // The release is delayed by the same 100 frames as its note, 9 + 100 = 109, so the length of
    // the note does not change.
    EXPECT_EQ(release->time, 109 * kUnit);
    EXPECT_EQ(BDoubleChainedArray<BReleaseEvent>::Next(release)->time, 9 * kUnit);
}

// ---- external modulation -----------------------------------------------------------------------

TEST_F(MIDIIntakeTest, ControllerEventsSetTheChannelStateScriptsRead)
{
    BControllerEvent events[] = {
        controllerEvent(kPolyPressure, 60, 99, 3), controllerEvent(kCC, 7, 100, 3),
        controllerEvent(kPressure, 55, 0, 3),      controllerEvent(kBend, 0x7F, 0x7F, 3),
        controllerEvent(kCC, 9, 1, 3),             controllerEvent(kRPN, 9, 2, 3),
    };
    events[4].source = 2; // made by a script: not learned
    audioSide([&] {
        for (BControllerEvent& e : events)
            engine->ExtModulation(&e);
    });
    const BEngine::MIDIChannelState& state = engine->midiChannelState[3];
    EXPECT_EQ(state.polyPressure[60], 99);
    EXPECT_EQ(state.controllers[7], 100);
    EXPECT_EQ(state.controllers[9], 1);
    // The first word has a bit for each of the controllers 0 to 63. The RPN event with number 9
    // neither set a bit of its own nor replaced the value 1 of controller 9.
    EXPECT_EQ(state.touchedControllers[0], (1ull << 7) | (1ull << 9));
    EXPECT_EQ(state.pressure, 55);
    EXPECT_TRUE(state.pressureTouched);
    // The bend is centred on zero: two data bytes of 127 make (127 << 7) | 127 = 16383, and taking
    // off 8192 leaves 8191.
    EXPECT_EQ(state.pitchBend, 8191);
    EXPECT_TRUE(state.pitchBendTouched);
    // Controller 7 came from outside and is reported as incoming. Number 9 was seen only from a
    // script and as an RPN, and 128 is not a controller number, so both are refused.
    EXPECT_TRUE(engine->IO_MIDIAutComingIn(7));
    EXPECT_FALSE(engine->IO_MIDIAutComingIn(9));
    EXPECT_FALSE(engine->IO_MIDIAutComingIn(128));
    EXPECT_EQ(engine->midiChannelState[2].controllers[7], 0);
}

// Playing voices of a group take a controller in their own modulator copies from the 32-frame
// chunk the event falls into; the walk stops at the first voice that no longer plays.
TEST_F(MIDIIntakeTest, PlayingVoicesTakeTheValueFromTheEventsChunk)
{
    addMod(0, 0, BExternalModSource::midiController, 1);
    BGroup* group = program->GetGroup(0);
    BVoice voices[3];
    // Gives each voice its own copies of the group's modulators. They have to be handed back with
    // ReleaseVoiceObjects() at the end, because the voices are local variables.
    for (BVoice& v : voices)
        ASSERT_TRUE(group->UpdateVoiceFromTemplates(&v));
    voices[0].active = voices[1].active = true;
    voices[0].groupNext = &voices[1];
    voices[1].groupNext = &voices[2]; // ended: it and any after it are left alone
    group->firstVoice = &voices[0];
    auto copy = [](BVoice& v) { return static_cast<BContMod*>(v.objects[BGroup::kNumIntMods]); };
    for (BVoice& v : voices)
        copy(v)->value = -5.0f;

    BControllerEvent later = controllerEvent(kCC, 1, 127);
    // A chunk is 32 frames of 1024 units, or 32768 units. This time lies 5 units into chunk 3, so
    // the value waits as a target until that chunk is reached.
    later.time = 3 * 32 * 1024 + 5;
    audioSide([&] { engine->ExtModulation(&later); });
    for (int i : {0, 1}) {
        EXPECT_EQ(copy(voices[i])->pendingChunk, 3);
        EXPECT_FLOAT_EQ(copy(voices[i])->targetValue, 1.0f);
        EXPECT_FLOAT_EQ(copy(voices[i])->value, -5.0f) << "applies from its chunk on";
        EXPECT_FALSE(copy(voices[i])->settled);
    }
    // The third voice is linked in but not active, so the walk ended there and its target was not
    // written.
    EXPECT_FLOAT_EQ(copy(voices[2])->targetValue, 0.0f);

    BControllerEvent now = controllerEvent(kCC, 1, 0);
    // Time 100 is inside chunk 0, so the value is set at once and no longer waits as a target.
    now.time = 100;
    audioSide([&] { engine->ExtModulation(&now); });
    EXPECT_EQ(copy(voices[0])->pendingChunk, 0);
    EXPECT_FLOAT_EQ(copy(voices[0])->value, 0.0f);
    EXPECT_FLOAT_EQ(copy(voices[2])->value, -5.0f);
    // The list must be unhooked before the local voices go out of scope, otherwise the group would
    // keep a pointer into this function's stack.
    group->firstVoice = nullptr;
    for (BVoice& v : voices)
        engine->ReleaseVoiceObjects(&v);
}

TEST_F(MIDIIntakeTest, MutedOrSuspendedSlotsDropControllerEvents)
{
    BContMod* mod = addMod(0, 0, BExternalModSource::midiController, 1);
    BProgramContainer* slot = engine->GetContainer(0);
    slot->midiActivity = 0;
    BControllerEvent e = controllerEvent(kCC, 1, 127);

    bank->slotFlags[0].effectiveMute = 1;
    audioSide([&] { engine->ExtModulation(&e); });
    bank->slotFlags[0].effectiveMute = 0;
    slot->suspendCount = 1;
    audioSide([&] { engine->ExtModulation(&e); });
    slot->suspendCount = 0;
    EXPECT_FLOAT_EQ(mod->value, -5.0f);
    // A dropped event leaves no trace at all: the modulator, the channel state and the activity
    // mark of the slot are unchanged.
    EXPECT_EQ(engine->midiChannelState[0].controllers[1], 0);
    EXPECT_EQ(slot->midiActivity, 0);

    audioSide([&] { engine->ExtModulation(&e); });
    EXPECT_FLOAT_EQ(mod->value, 1.0f);
    EXPECT_FLOAT_EQ(mod->targetValue, 1.0f);
    // No voice is playing, so the value goes into the group's template object. It applies at once
    // and has no chunk to wait for, hence -1.
    EXPECT_EQ(mod->pendingChunk, -1);
    EXPECT_FALSE(mod->settled);
    EXPECT_EQ(slot->midiActivity, 1);
    slot->midiActivity = 2; // a purged sample was touched: that mark stays
    audioSide([&] { engine->ExtModulation(&e); });
    EXPECT_EQ(slot->midiActivity, 2);
}

// Instrument scripts get the callback of the event's kind, from the slot after the one that made
// the event; an ignoring script ends its handling.
struct InstrumentScriptLog {
    BProgram* program = nullptr;
    std::vector<std::pair<int, int>> calls; // (script slot, callback)
    // The default of -1 matches no slot, so no event is ignored until a test sets one.
    int ignoreInSlot = -1;
};

void instrumentScriptHandler(void* context, BScriptParser& parser, int callback, void* event)
{
    auto& log = *static_cast<InstrumentScriptLog*>(context);
    // Finds the slot by the parser's address, again without a bound, so the handler may be
    // installed only on parsers of log.program.
    int slot = 0;
    while (log.program->GetScriptParser(slot) != &parser)
        ++slot;
    log.calls.emplace_back(slot, callback);
    if (slot == log.ignoreInSlot)
        static_cast<BControllerEvent*>(event)->ignoreMark = slot;
}

TEST_F(MIDIIntakeTest, InstrumentScriptsRunTheCallbackOfTheEventsKind)
{
    InstrumentScriptLog log{program, {}, -1};
    log.calls.reserve(16); // the handler runs under the real-time guard
    // The gaps between the slots show that empty ones are skipped. Slot 5 has a script too, but it
    // is bypassed and so absent from every expected list.
    for (int s : {1, 3, 5}) {
        ASSERT_TRUE(program->SetScriptParser(s, new BScriptParser(engine.get())));
        program->GetScriptParser(s)->SetCallbackHandler(instrumentScriptHandler, &log);
    }
    program->scriptPars[5].bypass = true;

    struct Case {
        int status, callback;
    };
    const Case cases[] = {{kCC, BScriptParser::kOnController},        {kPressure, BScriptParser::kOnController},
                          {kBend, BScriptParser::kOnController},      {kPolyPressure, BScriptParser::kOnPolyPressure},
                          {kRPN, BScriptParser::kOnRPN},              {kNRPN, BScriptParser::kOnNRPN},
                          {0xC0, 0}};
    using Calls = std::vector<std::pair<int, int>>;
    for (const Case& c : cases) {
        log.calls.clear();
        BControllerEvent e = controllerEvent(c.status, 1, 2);
        audioSide([&] { engine->ExtModulation(&e); });
        // A status without a callback of its own, such as 0xC0, must run no script. For the
        // others, slots 1 and 3 run in ascending order.
        EXPECT_EQ(log.calls, c.callback == 0 ? Calls{} : (Calls{{1, c.callback}, {3, c.callback}})) << c.status;
    }

    // Made by script slot 1: only the later slots run. An ignoring script keeps the modulator
    // and the sniffer from seeing the value.
    BContMod* mod = addMod(0, 0, BExternalModSource::midiController, 1);
    // Arms the sniffer of program 0. Without this, its controller number would prove nothing about
    // the ignoring script.
    engine->IO_MIDISnifferArm(0, 0);
    log.calls.clear();
    log.ignoreInSlot = 3;
    BControllerEvent e = controllerEvent(kCC, 1, 127);
    // Handling starts after slot 1, so slot 3 is the only script that sees the event. It ignores
    // it, and neither the modulator nor the sniffer is reached.
    e.scriptSlot = 1;
    audioSide([&] { engine->ExtModulation(&e); });
    EXPECT_EQ(log.calls, (Calls{{3, BScriptParser::kOnController}}));
    EXPECT_FLOAT_EQ(mod->value, -5.0f);
    EXPECT_EQ(program->midiSniffer.controllerNumber, -1);
}

TEST_F(MIDIIntakeTest, SnifferRecordsNotesUpToItsLimitAndTheFirstController)
{
    // The second argument is the number of notes to record. The third note below is over the limit
    // and does not push the first two along.
    engine->IO_MIDISnifferArm(0, 2);
    audioSide([&] {
        for (auto [note, velocity] : {std::pair{60, 10}, {62, 20}, {64, 30}})
            engine->ExternalNoteOn({0, -1, -1, 0}, note, velocity, 0, 0, 0, 0, 0);
    });
    const BProgram::MIDISniffer& sniffer = program->midiSniffer;
    EXPECT_EQ(sniffer.noteCount, 2);
    EXPECT_EQ(std::tuple(sniffer.latestNote, sniffer.latestVelocity), std::tuple(62, 20));
    EXPECT_EQ(std::tuple(sniffer.previousNote, sniffer.previousVelocity), std::tuple(60, 10));

    BControllerEvent first = controllerEvent(kCC, 11, 12);
    BControllerEvent second = controllerEvent(kCC, 13, 14);
    audioSide([&] {
        engine->ExtModulation(&first);
        engine->ExtModulation(&second);
    });
    // The controller is kept on a first come basis, so number 13 does not replace 11. For notes it
    // is the other way round: within the limit, the newest one moves the one before it to the
    // previous place.
    EXPECT_EQ(std::tuple(sniffer.controllerNumber, sniffer.controllerValue), std::tuple(11, 12));
}

TEST_F(MIDIIntakeTest, PolyPressureReachesTheGroupsWithAZoneOnTheNote)
{
    ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    struct ZoneKeys {
        int group, low, high;
    };
    // Group 0 has two zones on note 60, group 1 ends at 40, and group 2 covers the note but will
    // listen on another channel.
    for (const ZoneKeys z : {ZoneKeys{0, 50, 70}, ZoneKeys{0, 60, 60}, ZoneKeys{1, 0, 40}, ZoneKeys{2, 55, 65}}) {
        const int idx = program->AddZone(z.group, nullptr);
        ASSERT_GE(idx, 0);
        program->GetZone(idx)->lowKey = static_cast<std::int16_t>(z.low);
        program->GetZone(idx)->highKey = static_cast<std::int16_t>(z.high);
    }
    // The groups for a note are found in this table, so it must be rebuilt after the key ranges
    // were changed.
    program->CalculateNoteOnLookupTable();
    BContMod* onNote = addMod(0, 0, BExternalModSource::polyAftertouch);
    BContMod* otherKeys = addMod(1, 0, BExternalModSource::polyAftertouch);
    BContMod* otherChannel = addMod(2, 3, BExternalModSource::polyAftertouch);
    BContMod* notPoly = addMod(0, 1, BExternalModSource::channelPressure);
    program->GetGroup(2)->midiChannel = 9;

    BControllerEvent e = controllerEvent(kPolyPressure, 60, 127);
    audioSide([&] { engine->ExtModulation(&e); });
    // Only group 0 has both a zone on note 60 and the right channel. Its channel pressure
    // modulator stays untouched, because the source has to match as well.
    EXPECT_FLOAT_EQ(onNote->value, 1.0f);
    EXPECT_FLOAT_EQ(otherKeys->value, -5.0f);
    EXPECT_FLOAT_EQ(otherChannel->value, -5.0f);
    EXPECT_FLOAT_EQ(notPoly->value, -5.0f);
    EXPECT_EQ(program->noteOnLookupTable.state() & 0x100u, 0u); // the reader left the table

    // A target group needs no channel.
    BControllerEvent targeted = controllerEvent(kPolyPressure, 60, 0);
    // Naming a group sends the event to that group alone. Group 2 takes the value 0 despite its
    // own channel, and group 0 keeps 1.0 although it has zones on the note.
    targeted.group = 2;
    audioSide([&] { engine->ExtModulation(&targeted); });
    EXPECT_FLOAT_EQ(otherChannel->value, 0.0f);
    EXPECT_FLOAT_EQ(onNote->value, 1.0f);
}

} // namespace
