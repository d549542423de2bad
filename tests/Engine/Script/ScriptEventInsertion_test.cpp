// Events that scripts insert and waits they end, with scripts compiled from text on a real engine:
// controller, RPN and NRPN events, MIDI events of the multi scripts and their redirection, CC
// delivery requests, note-offs (down to the voice they end at the output), stopped waits,
// release-trigger counters and times converted by an event's pitch. Everything a script runs
// here runs under the real-time guard, as on the audio thread.

#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BReleaseEvent.h"
#include "Engine/EngineCore/BWaitEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BOptions.h"

#include "../AudioSide.h"
#include "../HostBlock.h"
#include "../SampleWaveFiles.h"
#include "../ScriptWarningLog.h"
#include "../ZonedInstrumentFixture.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using tessora::test::ScriptWarningLog;

// These status bytes carry channel nibble 0, so messages sent through block() land on the first
// MIDI channel. That is why the tests read midiChannelState[0] after them.
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kControllerStatus = 0xB0;
// Frames in one sub-block. The frame numbers passed to block() stay below it, so each message
// falls due within the pass that receives it.
constexpr int kBlock = 64;
// Frame 7 is written 7 * kUnit, and 441 * kUnit + 512 stands for frame 441.5.
constexpr int kUnit = 1024; // event times carry 10 fractional bits
// Default slot for compile(). Being nonzero, it lets a check of scriptSlot tell a recorded slot
// from a plain zero.
constexpr int kSlot = 1;

// The zoned instrument with one zone over every key (root key 60) and scripts compiled into its
// slots, or into the multi's, through the engine's own script command.
class ScriptInsertionTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        // The rate is pinned because expected values depend on it: 441 frames must come out as
        // exactly 10 ms in the release-trigger test.
        engine->sampleRate = 44100.0f;
        addZone(0, 0, 127);
    }
    void TearDownInstrument() override
    {
        // The loop ends only because StopVoice takes the voice out of the list that First() reads.
        // Voices go before the base class tears down the instrument they play.
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
        ZonedInstrumentEngineTest::TearDownInstrument();
    }

    // program 0 for the instrument, -1 for the multi.
    BScriptParser* compile(const std::string& text, int programIdx = 0, int slot = kSlot)
    {
        // A compile rebuilds the scripts of the same owner, so the parser is looked up afterwards,
        // and a pointer returned by an earlier compile() must not be used after a later one.
        engine->IO_SetScript(programIdx, slot, text.c_str(), true);
        BScriptParser* parser = programIdx < 0 ? bank->scriptParsers[slot] : program->GetScriptParser(slot);
        EXPECT_NE(parser, nullptr);
        // EXPECT_NE records the failure without leaving the function, so null has to be handled
        // here. Callers stop on it with ASSERT_NE.
        if (parser == nullptr)
            return nullptr;
        EXPECT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText() << "\n" << text;
        // Reset after the script has been compiled, so that log.count covers only what the test
        // itself runs. The sink receives the address of the member, which is why the log is
        // assigned over and not replaced by another object.
        log = ScriptWarningLog{};
        parser->SetDebugMessageSink(&ScriptWarningLog::Sink, &log);
        return parser;
    }
    static int value(const BScriptParser* parser, const char* name)
    {
        // An unknown variable name yields 0 and a recorded failure, so a test that expects 0
        // cannot pass by a misspelt name.
        int v = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, v)) << name;
        return v;
    }
    // A note event of the instrument, queued as the intake queues one.
    BNoteEvent* note(int key, int channel = 3, std::int32_t time = 7 * kUnit)
    {
        // The event skips MIDI reception and the event pass: no callback has run for it and no
        // voice exists. Tests run the callback themselves or address the event by its id. The
        // default channel 3 and frame 7 are nonzero, so a value taken over from the note can be
        // told from a default.
        BNoteEvent* n = engine->InsertNoteEvent();
        EXPECT_NE(n, nullptr);
        n->eventId = engine->NextEventId();
        n->program = 0;
        n->channel = channel;
        n->note = key;
        n->velocity = 100;
        n->time = time;
        n->receivedTime = time;
        // The program's list chains through the event records themselves. A test that clears
        // engine->noteEvents therefore also sets heldNotesHead to null, or the head would point at
        // a record that has been given back.
        program->insertToList(n);
        return n;
    }
    // One host block: the messages at their frames, the commit, then one sub-block.
    void block(std::initializer_list<std::array<int, 4>> messages = {})
    {
        // Only the engine's processing runs inside the guard. Compiling scripts and reading
        // results stay outside it, as they may allocate.
        audioSide([&] {
            for (const auto& [status, data1, data2, frame] : messages)
                engine->ReceiveMIDI(status, data1, data2, 0, std::int64_t{frame} * kUnit, -1, -1);
            // The order matters: the commit hands over what was received, the MIDI pass runs the
            // multi scripts and turns messages into events, and the event pass then runs the
            // instrument's callbacks. A message can so take its full effect within one call of
            // block().
            engine->CommitReceivedMIDI(-1, -1);
            engine->RunMIDIInEvents(kBlock);
            engine->RunEvents(kBlock);
        });
    }
    // Keys come in list order, which is not the order of arrival by contract. Compare more than
    // one key only after sorting.
    std::vector<int> heldNotes() const
    {
        std::vector<int> keys;
        for (const BNoteEvent* n = program->heldNotesHead; n != nullptr; n = n->programNext)
            keys.push_back(n->note);
        return keys;
    }

    // Holds the count of warnings and the text of the last one, for the script that compile()
    // handled last.
    ScriptWarningLog log;
};

// ---- controllers, RPN and NRPN ------------------------------------------------------------------

TEST_F(ScriptInsertionTest, ControllerStatementsQueueTheEventOfTheirTypeOrWarn)
{
    // The fields number and value are what the queued event must hold, which for pitch bend and
    // pressure differs from the statement's arguments.
    struct Row {
        const char* statement;
        const char* warning; // null: none
        int status;          // -1: no event
        int number;
        int value;
    };
    // Pitch bend is moved up by 8192 and split into 7-bit halves, low part in number, the rest in
    // value. 100 gives 8292 = 64 * 128 + 100, so number 100 and value 64; -8192 gives 0 and 0;
    // 8192 gives 16384, so number 0 and value 128, one above the usual 7-bit range. Channel
    // pressure travels in number and leaves value 0. RPN and NRPN keep both their address and
    // their value whole, up to 16383.
    const Row rows[] = {
        {"set_controller(128, 8192)", nullptr, BControllerEvent::kPitchBend, 0, 128},
        {"set_controller(128, -8192)", nullptr, BControllerEvent::kPitchBend, 0, 0},
        {"set_controller(128, 100)", nullptr, BControllerEvent::kPitchBend, 100, 64},
        {"set_controller(129, 90)", nullptr, BControllerEvent::kChannelPressure, 90, 0},
        {"set_controller(7, 99)", nullptr, BControllerEvent::kController, 7, 99},
        {"set_controller(130, 0)", "set_controller: invalid parameter (controller)", -1, 0, 0},
        {"set_controller(-1, 0)", "set_controller: invalid parameter (controller)", -1, 0, 0},
        {"set_controller(128, 8193)", "set_controller: invalid parameter (value)", -1, 0, 0},
        {"set_controller(7, 128)", "set_controller: invalid parameter (value)", -1, 0, 0},
        {"set_controller(129, -1)", "set_controller: invalid parameter (value)", -1, 0, 0},
        {"set_rpn(5, 16383)", nullptr, BControllerEvent::kRPN, 5, 16383},
        {"set_nrpn(16383, 0)", nullptr, BControllerEvent::kNRPN, 16383, 0},
        {"set_rpn(16384, 0)", "set_rpn / set_nrpn: invalid parameter (controller)", -1, 0, 0},
        {"set_nrpn(3, -1)", "set_rpn / set_nrpn: invalid parameter (value)", -1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statement);
        BScriptParser* parser = compile(std::string("on note\n  ") + row.statement + "\nend on\n");
        ASSERT_NE(parser, nullptr);
        // Events queued by earlier rows are dropped, so the counts below speak of this statement
        // alone.
        engine->controllerEvents.Clear();
        BNoteEvent* n = note(60);
        // An origin of its own, so that the check of c->source proves it was copied from the note.
        n->source = 2;
        audioSide([&] { parser->RunCallback(BScriptParser::kOnNote, n); });
        if (row.warning != nullptr) {
            EXPECT_EQ(log.count, 1);
            EXPECT_STREQ(log.last, row.warning);
        } else {
            EXPECT_EQ(log.count, 0) << log.last;
        }
        // A refused statement must warn and also leave the queue empty; the row ends here because
        // there is no event to inspect.
        if (row.status < 0) {
            EXPECT_EQ(engine->controllerEvents.Count(), 0);
            continue;
        }
        ASSERT_EQ(engine->controllerEvents.Count(), 1);
        const BControllerEvent* c = engine->controllerEvents.First();
        EXPECT_EQ(c->status, row.status);
        EXPECT_EQ(c->number, row.number);
        EXPECT_EQ(c->value, row.value);
        // Channel, origin and time of the note that ran the callback; made by this script.
        EXPECT_EQ(c->channel, 3);
        EXPECT_EQ(c->source, 2);
        EXPECT_EQ(c->time, 7 * kUnit);
        EXPECT_EQ(c->program, 0);
        EXPECT_EQ(c->scriptSlot, kSlot);
        EXPECT_GT(c->eventId, 0);
        EXPECT_TRUE(c->isNew);
    }
}

// The echo to the MIDI output follows the option's "script generated CC's" bit alone.
TEST_F(ScriptInsertionTest, AScriptControllerGoesToMIDIOutByItsOwnOptionBit)
{
    // The option is static and outlives this test, so its value is put back after the loop.
    const int saved = BOptions::midiOutMode;
    // Mode 0 has no bit set, 2 has just the one under test, and 0x1D is binary 11101: the other
    // four of the low five bits, without that one. Only 2 may set toMidiOut.
    for (const int mode : {0, 2, 0x1D}) {
        BOptions::midiOutMode = mode;
        engine->controllerEvents.Clear();
        ASSERT_TRUE(audioSide([&] {
            return engine->ScriptInsertControllerEvent(0, 0, -1, 0, BControllerEvent::kController, 1, 2, -50);
        }));
        EXPECT_EQ(engine->controllerEvents.First()->toMidiOut, mode == 2) << mode;
        EXPECT_EQ(engine->controllerEvents.First()->time, 0) << "a negative time is now";
    }
    BOptions::midiOutMode = saved;
    // The engine's own entry takes the event type separately, so 128 is no alias for pitch bend
    // here as it is in the script statement, but a controller number out of range. RPN addresses
    // end at 16383, and poly pressure is not a type this call inserts.
    EXPECT_FALSE(engine->ScriptInsertControllerEventImpl(0, 0, -1, 0, BControllerEvent::kController, 128, 0, 0));
    EXPECT_FALSE(engine->ScriptInsertControllerEventImpl(0, 0, -1, 0, BControllerEvent::kRPN, 16384, 0, 0));
    EXPECT_FALSE(engine->ScriptInsertControllerEventImpl(0, 0, -1, 0, BControllerEvent::kPolyPressure, 1, 0, 0));
}

// A controller a script sends in its controller callback reaches the scripts after it, and the
// channel state; the sender does not see its own.
TEST_F(ScriptInsertionTest, AScriptControllerReachesTheLaterScriptsAndTheChannelState)
{
    // $seen counts every run of this callback. If the script received its own CC 2, the count
    // would be 2 after a single incoming CC 1.
    compile("on init\n  declare $seen := 0\nend on\n"
            "on controller\n  inc($seen)\n  if ($CC_NUM = 1)\n    set_controller(2, 55)\n  end if\nend on\n",
            0, 0);
    // Number and value are packed into one integer: CC 2 with value 55 gives 2 * 1000 + 55 = 2055.
    // The incoming CC 1 with value 10 would leave 1010, so the result also shows that the inserted
    // controller was handled after the one that caused it.
    compile("on init\n  declare $last := -1\nend on\n"
            "on controller\n  $last := $CC_NUM * 1000 + %CC[$CC_NUM]\nend on\n",
            0, 1);
    // Each compile recompiles the instrument's scripts: the parsers are looked up after both.
    const BScriptParser* first = program->GetScriptParser(0);
    const BScriptParser* second = program->GetScriptParser(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    block({{kControllerStatus, 1, 10, 4}});
    EXPECT_EQ(value(first, "$seen"), 1) << "its own controller does not come back";
    EXPECT_EQ(value(second, "$last"), 2055);
    EXPECT_EQ(engine->midiChannelState[0].controllers[2], 55);
}

// ---- MIDI events of the multi scripts ----------------------------------------------------------

TEST_F(ScriptInsertionTest, SetMidiClampsItsBytesWithTheirWarnings)
{
    // Only the text of the final warning is kept by the log, so rows that clamp several arguments
    // check the others through the warning count and the resulting bytes.
    struct Row {
        const char* statement;
        int warnings;
        const char* last; // the last warning
        int status;       // -1: no event
        int byte1;
        int byte2;
    };
    // Commands are clamped to 0..255, except that 256 and 257 pass and widen both bytes from
    // 0..127 to 0..16383. Arguments are checked in order: set_midi(1, -3, 128, -1) becomes 0, 127,
    // 0 with three warnings, the last about byte2. Channels run from 0 to 63 and are not clamped:
    // a bad one ends the statement at once, so the row with -1 and 300 warns about the channel
    // only and queues nothing.
    const Row rows[] = {
        {"set_midi(1, 300, 5, 6)", 1, "set_midi: invalid parameter (command) - using FFh instead", 255, 5, 6},
        {"set_midi(1, -3, 128, -1)", 3, "set_midi: invalid parameter (byte2) - using 0 instead", 0, 127, 0},
        {"set_midi(1, 144, -1, 200)", 2, "set_midi: invalid parameter (byte2) - using 7Fh instead", 144, 0, 127},
        {"set_midi(1, 176, 200, 3)", 1, "set_midi: invalid parameter (byte1) - using 7Fh instead", 176, 127, 3},
        {"set_midi(1, 256, 16384, 200)", 1, "set_midi: invalid parameter (byte1) - using 3FFFh instead", 256, 16383, 200},
        {"set_midi(1, 257, -1, 99999)", 2, "set_midi: invalid parameter (byte2) - using 3FFFh instead", 257, 0, 16383},
        {"set_midi(1, 256, 3, -2)", 1, "set_midi: invalid parameter (byte2) - using 0 instead", 256, 3, 0},
        {"set_midi(63, 144, 60, 100)", 0, "", 144, 60, 100},
        {"set_midi(64, 144, 60, 100)", 1, "set_midi: invalid parameter (channel)", -1, 0, 0},
        {"set_midi(-1, 300, 60, 100)", 1, "set_midi: invalid parameter (channel)", -1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statement);
        BScriptParser* parser = compile(std::string("on midi_in\n  ") + row.statement + "\nend on\n", -1, 2);
        ASSERT_NE(parser, nullptr);
        engine->midiInEvents.Clear();
        // The triggering event lives on the stack and not in engine->midiInEvents, so the count
        // below covers only what the script inserted.
        BMIDIInEvent in;
        in.channel = 1;
        in.time = 3 * kUnit;
        in.source = 4;
        audioSide([&] { parser->RunCallback(BScriptParser::kOnMIDI, &in); });
        EXPECT_EQ(log.count, row.warnings);
        EXPECT_STREQ(log.last, row.last);
        if (row.status < 0) {
            EXPECT_EQ(engine->midiInEvents.Count(), 0);
            continue;
        }
        ASSERT_EQ(engine->midiInEvents.Count(), 1);
        const BMIDIInEvent* e = engine->midiInEvents.First();
        EXPECT_EQ(e->status, row.status);
        EXPECT_EQ(e->data1, row.byte1);
        EXPECT_EQ(e->data2, row.byte2);
        EXPECT_EQ(e->time, 3 * kUnit);
        EXPECT_EQ(e->scriptSlot, 2);
        // The event that ran the callback had source 4. Unlike set_controller, set_midi takes over
        // the time but not the origin.
        EXPECT_EQ(e->source, -1) << "no origin";
        EXPECT_EQ(e->targetProgram, -1) << "no redirection";
        EXPECT_GT(e->eventId, 0);
    }
}

// A multi script that doubles every note an octave up: its own note does not come back to it
// (it would double again), and the instrument plays both.
TEST_F(ScriptInsertionTest, AMIDIEventOfAMultiScriptPlaysAndSkipsItsOwnScript)
{
    // $seen counts the events this script is given. If its own note came back, 60 would lead to
    // 72, then 84 and so on, and the count would exceed 1.
    BScriptParser* parser = compile("on init\n  declare $seen := 0\nend on\n"
                                    "on midi_in\n  inc($seen)\n  if ($MIDI_COMMAND = 144)\n"
                                    "    set_midi($MIDI_CHANNEL, 144, $MIDI_BYTE_1 + 12, $MIDI_BYTE_2)\n  end if\nend on\n",
                                    -1, 0);
    ASSERT_NE(parser, nullptr);
    block({{kNoteOn, 60, 100, 5}});
    EXPECT_EQ(value(parser, "$seen"), 1);
    // The held list is sorted because the test cares which keys sound, not in what order they were
    // linked.
    std::vector<int> keys = heldNotes();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{60, 72}));
}

// Runs the statement with good and bad targets, checking that just the event named by its id is
// rerouted, then calls the engine function directly for its id rules. A refused target leaves the
// event at -1, its unrouted state.
TEST_F(ScriptInsertionTest, RedirectMidiChecksItsTargetAndRoutesTheEventToIt)
{
    struct Row {
        int slot;
        int index;
        const char* warning;
        int target;
    };
    // Three checks follow one another: slots run from 0 to 63, sub-indices from 0 to 127, and a
    // pair within both ranges must still name something loaded. Only slot 0 with index 0 does so
    // here; 0, 5 and 3, 0 pass the range checks and fail the last one.
    const Row rows[] = {
        {0, 0, nullptr, 0},
        {64, 0, "redirect_midi(): slot index out of bounds!", -1},
        {-1, 0, "redirect_midi(): slot index out of bounds!", -1},
        {0, 128, "redirect_midi(): sub-index out of bounds!", -1},
        {0, 5, "redirect_midi(): target does not exist!", -1},
        {3, 0, "redirect_midi(): target does not exist!", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.slot << ", " << row.index);
        BScriptParser* parser = compile("on midi_in\n  redirect_midi($EVENT_ID, " + std::to_string(row.slot) + ", " +
                                            std::to_string(row.index) + ")\nend on\n",
                                        -1, 2);
        ASSERT_NE(parser, nullptr);
        engine->midiInEvents.Clear();
        // A bystander with an id of its own. Both records are overwritten with a default event, so
        // no routing from the previous row's use of the pool can show up in the checks.
        BMIDIInEvent* other = engine->midiInEvents.Insert(nullptr);
        *other = BMIDIInEvent{};
        other->eventId = engine->NextEventId();
        BMIDIInEvent* e = engine->midiInEvents.Insert(nullptr);
        *e = BMIDIInEvent{};
        e->eventId = engine->NextEventId();
        e->channel = 0;
        // The callback runs on an event that is in the engine's list, because the redirection
        // finds its event there by $EVENT_ID.
        audioSide([&] { parser->RunCallback(BScriptParser::kOnMIDI, e); });
        EXPECT_EQ(log.count, row.warning != nullptr ? 1 : 0);
        if (row.warning != nullptr) {
            EXPECT_STREQ(log.last, row.warning);
        }
        EXPECT_EQ(e->targetProgram, row.target);
        EXPECT_EQ(other->targetProgram, -1) << "another event keeps its routing";
    }
    // -1 takes every event; id 0 those with id 0.
    engine->midiInEvents.Clear();
    // The first event keeps the default id 0 and the second gets 9. Redirecting id 0 to 5 moves
    // only the first, -1 then moves both to 7, and id 10 matches neither, which the call reports
    // as false.
    BMIDIInEvent* a = engine->midiInEvents.Insert(nullptr);
    BMIDIInEvent* b = engine->midiInEvents.Insert(nullptr);
    *a = BMIDIInEvent{};
    *b = BMIDIInEvent{};
    b->eventId = 9;
    EXPECT_TRUE(engine->ScriptRedirectMIDI(0, 5));
    EXPECT_EQ(a->targetProgram, 5);
    EXPECT_EQ(b->targetProgram, -1);
    EXPECT_TRUE(engine->ScriptRedirectMIDI(-1, 7));
    EXPECT_EQ(a->targetProgram, 7);
    EXPECT_EQ(b->targetProgram, 7);
    EXPECT_FALSE(engine->ScriptRedirectMIDI(10, 5));
}

// A note on a channel the slot does not listen to plays once a multi script redirects it there.
TEST_F(ScriptInsertionTest, ARedirectedNoteReachesAnInstrumentOffItsChannel)
{
    // block() sends on the first channel, so the slot ignores the note. The empty list after the
    // first block proves that, before the script is added.
    bank->midiChannels[0] = 6; // MIDI channel 6 only
    block({{kNoteOn, 60, 100, 0}});
    EXPECT_TRUE(heldNotes().empty());
    ASSERT_NE(compile("on midi_in\n  redirect_midi($EVENT_ID, 0, 0)\nend on\n", -1, 0), nullptr);
    // A different key than before, so the single held note can only be the redirected one.
    block({{kNoteOn, 62, 100, 0}});
    EXPECT_EQ(heldNotes(), std::vector<int>{62});
}

// ---- CC delivery requests --------------------------------------------------------------------------

TEST_F(ScriptInsertionTest, CCDeliveryRequestTakesControllers0To127)
{
    struct Row {
        int controller;
        bool warns;
    };
    // Both edges of the range and the first number beyond each: 0 and 127 are taken, -1 and 128
    // refused.
    for (const Row row : {Row{128, true}, Row{-1, true}, Row{64, false}, Row{0, false}, Row{127, false}}) {
        SCOPED_TRACE(row.controller);
        BScriptParser* parser =
            compile("on note\n  cc_delivery_request(" + std::to_string(row.controller) + ")\nend on\n");
        ASSERT_NE(parser, nullptr);
        // There is one list per controller. All are emptied, and later all are counted, so a
        // request filed under the wrong number shows up too.
        for (auto& requests : engine->ccDeliveryRequests)
            requests.Clear();
        BNoteEvent* n = note(60);
        // A refused number warns on both runs, hence two warnings, while a valid one is filed once
        // and its repeat is dropped without a warning.
        for (int i = 0; i < 2; ++i) // the second request is a duplicate
            audioSide([&] { parser->RunCallback(BScriptParser::kOnNote, n); });
        int total = 0;
        for (const auto& requests : engine->ccDeliveryRequests)
            total += requests.Count();
        if (row.warns) {
            EXPECT_EQ(log.count, 2);
            EXPECT_STREQ(log.last, "cc_delivery_request: invalid parameter (controller)");
            EXPECT_EQ(total, 0);
            continue;
        }
        EXPECT_EQ(log.count, 0);
        EXPECT_EQ(total, 1);
        // Reached only for valid numbers, since the warning rows have left the loop; -1 and 128
        // would lie outside the array of lists.
        ASSERT_EQ(engine->ccDeliveryRequests[row.controller].Count(), 1);
        EXPECT_EQ(engine->ccDeliveryRequests[row.controller].First()->program, 0);
    }
}

// Requests rotate through their pool: a new one takes the first free cell after the last one
// taken, also when the list has emptied in between, and a full pool refuses.
TEST_F(ScriptInsertionTest, CCDeliveryRequestsRotateThroughTheirPool)
{
    using Requests = BDoubleChainedArray<BEngine::CCDeliveryRequest>;
    auto& requests = engine->ccDeliveryRequests[20];
    requests.Clear();
    // Clear() empties the list but keeps the search position, so the test sets it to 0 to have
    // known cells to start from.
    requests.searchStart = 0;
    EXPECT_TRUE(engine->ScriptInsertCCDeliveryRequest(0, 20));
    EXPECT_TRUE(engine->ScriptInsertCCDeliveryRequest(128, 20));
    EXPECT_FALSE(engine->ScriptInsertCCDeliveryRequest(0, 20)) << "already waiting";
    EXPECT_EQ(Requests::PoolIndex(requests.First()), 0);
    EXPECT_EQ(Requests::PoolIndex(requests.Last()), 1);
    // Cells 0 and 1 were taken, and the position stays behind them through the clear, so the next
    // request lands in cell 2.
    requests.Clear();
    EXPECT_TRUE(engine->ScriptInsertCCDeliveryRequest(256, 20));
    EXPECT_EQ(Requests::PoolIndex(requests.First()), 2) << "the empty list does not restart at 0";

    const int capacity = requests.Capacity();
    // With cell 2 taken, capacity - 1 further requests fill the cells from 3 to the end and then 0
    // and 1, which leaves the search at 2 again. The programs p * 128 + 1 differ from each other
    // and from 256, so none is turned down as a duplicate.
    for (int p = 1; p < capacity; ++p)
        ASSERT_TRUE(engine->ScriptInsertCCDeliveryRequest(p * 128 + 1, 20)) << p;
    EXPECT_EQ(requests.Count(), capacity);
    EXPECT_EQ(requests.searchStart, 2) << "the search wrapped round once";
    // Program 5 has no request waiting, so this refusal comes from the full pool and not from the
    // check for duplicates.
    EXPECT_FALSE(engine->ScriptInsertCCDeliveryRequest(5, 20)) << "the pool is full";
    EXPECT_FALSE(engine->ScriptInsertCCDeliveryRequest(0, 128));
    EXPECT_FALSE(engine->ScriptInsertCCDeliveryRequest(-1, 20));
    requests.Clear();
}

// ---- note-offs ------------------------------------------------------------------------------------

// What a note-off does to the events it addresses, and that what it cannot address stays
// untouched: ids that do not exist, notes already released, records recycled under a new id.
TEST_F(ScriptInsertionTest, NoteOffReleasesExactlyTheAddressedNotes)
{
    // The flags first and second tell which of the two notes must end up with a release event.
    struct Row {
        const char* name;
        int address; // 1 and 2: the ids of the first and second note; others as they are
        std::int32_t time;
        bool first;
        bool second;
    };
    // An address with the top bit set selects by marks: the remaining bits are a mask tested
    // against each note's marks. The first note has marks 2 and the second 4, so mask 4 hits only
    // the second and mask 6 both. The notes start at frame 7, so a note-off at frame 6 finds
    // nothing to end, even when it addresses every note.
    const Row rows[] = {
        {"the first by id", 1, 8 * kUnit, true, false},
        {"every note", -1, 8 * kUnit, true, true},
        {"by mark 2", static_cast<int>(0x80000000u | 4u), 8 * kUnit, false, true},
        {"by marks 1 or 2", static_cast<int>(0x80000000u | 6u), 8 * kUnit, true, true},
        {"an id that does not exist", 99999, 8 * kUnit, false, false},
        {"before the notes start", -1, 6 * kUnit, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->releaseEvents.Clear();
        BNoteEvent* a = note(60);
        BNoteEvent* b = note(62);
        a->marks = 2;
        b->marks = 4;
        // Set to something other than -1, so the check below can see the note-off write -1 into
        // the notes it addresses.
        a->ignoreMark = b->ignoreMark = 0;
        const int address = row.address == 1 ? a->eventId : row.address == 2 ? b->eventId : row.address;
        // After the program come the origin, the time, whether the call comes from a release
        // callback, the calling script's slot, and whether release callbacks are to be suppressed.
        audioSide([&] { engine->ScriptInsertNoteOff(address, 0, -1, row.time, false, kSlot, false); });
        EXPECT_EQ(a->releaseEvent != nullptr, row.first);
        EXPECT_EQ(b->releaseEvent != nullptr, row.second);
        EXPECT_EQ(engine->releaseEvents.Count(), int{row.first} + int{row.second});
        for (const BNoteEvent* n : {a, b}) {
            if (n->releaseEvent == nullptr)
                continue;
            EXPECT_EQ(n->releaseEvent->noteEvent, n);
            EXPECT_EQ(n->releaseEvent->time, row.time);
            EXPECT_EQ(n->releaseEvent->note, n->note);
            EXPECT_FALSE(n->releaseEvent->scriptFlag);
            EXPECT_EQ(n->ignoreMark, -1) << "an addressed note is no longer ignored";
        }
        EXPECT_EQ(a->flags & BNoteEvent::kReleasedByScript, 0) << "not from a release callback";
        // List head and pool are reset together; the next row must address its own two notes and
        // no leftovers.
        program->heldNotesHead = nullptr;
        engine->noteEvents.Clear();
    }

    // Already released: no second release.
    engine->releaseEvents.Clear();
    // The second note-off is later than the first, so a replaced release event would show as a new
    // pointer, and an added one as a count of 2.
    BNoteEvent* n = note(64);
    audioSide([&] { engine->ScriptInsertNoteOff(n->eventId, 0, -1, 8 * kUnit, false, kSlot, false); });
    BReleaseEvent* first = n->releaseEvent;
    ASSERT_NE(first, nullptr);
    audioSide([&] { engine->ScriptInsertNoteOff(n->eventId, 0, -1, 9 * kUnit, false, kSlot, false); });
    EXPECT_EQ(n->releaseEvent, first);
    EXPECT_EQ(engine->releaseEvents.Count(), 1);

    // Recycled: the record now carries a new id; the old one finds nothing.
    const std::int32_t oldId = n->eventId;
    program->heldNotesHead = nullptr;
    engine->noteEvents.Clear();
    engine->releaseEvents.Clear();
    BNoteEvent* reused = note(65);
    // This secures the premise: only if the very same record is handed out again does the test
    // show that a lookup goes by id and not by record.
    ASSERT_EQ(reused, n) << "the same record";
    ASSERT_NE(reused->eventId, oldId);
    audioSide([&] { engine->ScriptInsertNoteOff(oldId, 0, -1, 8 * kUnit, false, kSlot, false); });
    EXPECT_EQ(reused->releaseEvent, nullptr);
    EXPECT_EQ(engine->releaseEvents.Count(), 0);

    // A program without notes, or none at all.
    audioSide([&] {
        // With -1 as the address these calls ask for every note, of a program that has none and of
        // no program. Both must end without a release event.
        engine->ScriptInsertNoteOff(-1, 7, -1, 0, false, kSlot, false);
        engine->ScriptInsertNoteOff(-1, -1, -1, 0, false, kSlot, false);
    });
    EXPECT_EQ(engine->releaseEvents.Count(), 0);
}

// Three note-offs differ in their flags and in the origin of their notes. They show that
// suppressing release callbacks and being called from one are recorded separately, and that a
// note-off reaches only notes of its own origin.
TEST_F(ScriptInsertionTest, NoteOffFromAReleaseCallbackMarksTheNoteAsReleasedByTheScript)
{
    BNoteEvent* plain = note(60);
    BNoteEvent* fromRelease = note(61);
    BNoteEvent* otherOrigin = note(62);
    plain->source = fromRelease->source = 1;
    otherOrigin->source = 2;
    audioSide([&] {
        // The last argument suppresses the release callbacks and goes into the release event as
        // scriptFlag. The note itself gets no mark, as the call does not come from a release
        // callback.
        engine->ScriptInsertNoteOff(plain->eventId, 0, 1, 8 * kUnit, false, 3, true);
        // Called as from a release callback: the flag and the slot 3 are stored in the note
        // itself, so that the releasing script can be identified from it.
        engine->ScriptInsertNoteOff(fromRelease->eventId, 0, 1, 8 * kUnit, true, 3, false);
        // The id is right, but the call carries origin 1 and the note origin 2, so nothing
        // happens.
        engine->ScriptInsertNoteOff(otherOrigin->eventId, 0, 1, 8 * kUnit, false, 3, false);
    });
    ASSERT_NE(plain->releaseEvent, nullptr);
    EXPECT_TRUE(plain->releaseEvent->scriptFlag) << "no release callbacks";
    EXPECT_EQ(plain->flags & BNoteEvent::kReleasedByScript, 0);
    ASSERT_NE(fromRelease->releaseEvent, nullptr);
    EXPECT_NE(fromRelease->flags & BNoteEvent::kReleasedByScript, 0);
    EXPECT_EQ(fromRelease->scriptSlot, 3);
    EXPECT_EQ(otherOrigin->releaseEvent, nullptr) << "another origin";
}

// note_off runs the release callbacks, note_off_no_cb does not; either way the note's voice is
// released and its key no longer counts as held.
TEST_F(ScriptInsertionTest, NoteOffAndNoteOffNoCbFromAControllerCallback)
{
    for (const char* statement : {"note_off", "note_off_no_cb"}) {
        SCOPED_TRACE(statement);
        const bool callbacks = std::string(statement) == "note_off";
        // The note callback stores its event id in a variable, because the controller callback
        // that ends the note runs for a different event.
        BScriptParser* parser = compile(std::string("on init\n  declare $id := 0\n  declare $released := 0\nend on\n"
                                                    "on note\n  $id := $EVENT_ID\nend on\n"
                                                    "on release\n  inc($released)\nend on\n"
                                                    "on controller\n  ") +
                                        statement + "($id)\nend on\n");
        ASSERT_NE(parser, nullptr);
        block({{kNoteOn, 60, 100, 2}});
        ASSERT_EQ(engine->voices.Count(), 1);
        BVoice* voice = engine->voices.First();
        EXPECT_FALSE(voice->releasePending);
        // Any controller will do, as the callback does not look at its number. The release event
        // is made and handled within this one block, which is why $released and the voice can be
        // checked straight away.
        block({{kControllerStatus, 1, 1, 3}});
        EXPECT_EQ(value(parser, "$released"), callbacks ? 1 : 0);
        EXPECT_TRUE(voice->releasePending) << "the voice is released";
        // The key's own note-off later finds the note released already.
        block({{kNoteOff, 60, 0, 1}});
        EXPECT_EQ(value(parser, "$released"), callbacks ? 1 : 0);
        // The second statement starts from an empty engine: a voice left over would break the
        // check for exactly one voice.
        while (BVoice* v = engine->voices.First())
            engine->StopVoice(v);
        program->heldNotesHead = nullptr;
        engine->noteEvents.Clear();
    }
}

// ---- waits ---------------------------------------------------------------------------------------

// A note's callback waits ten seconds; a controller stops the wait. The run goes on in the next
// event pass; with mode 1 its next wait is passed over.
TEST_F(ScriptInsertionTest, StopWaitResumesTheRunInTheNextPass)
{
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // wait() counts in microseconds, so 10000000 is 441000 frames at this rate. The few blocks
        // of 64 frames run here cannot use that up, so $step moves on only when a wait is stopped.
        BScriptParser* parser = compile("on init\n  declare $run := -1\n  declare $step := 0\nend on\n"
                                        "on note\n  $run := $OV_CALLBACK_ID\n  $step := 1\n  wait(10000000)\n"
                                        "  $step := 2\n  wait(10000000)\n  $step := 3\nend on\n"
                                        "on controller\n  stop_wait($run, $CC_NUM - 20)\nend on\n");
        ASSERT_NE(parser, nullptr);
        block({{kNoteOn, 60, 100, 0}});
        ASSERT_EQ(value(parser, "$step"), 1);
        // The controller number carries the mode into the script: CC 20 gives mode 0 and CC 21
        // mode 1.
        block({{kControllerStatus, 20 + mode, 1, 5}});
        EXPECT_EQ(value(parser, "$step"), 1) << "not in the pass of the controller";
        block();
        // Mode 0 ends only the current wait, so the run stops again at the second one with $step
        // 2. In mode 1 the second wait is skipped and the run reaches 3 in the same pass.
        EXPECT_EQ(value(parser, "$step"), mode == 1 ? 3 : 2);
        block();
        EXPECT_EQ(value(parser, "$step"), mode == 1 ? 3 : 2) << "the second wait holds in mode 0";
        // In mode 0 a wait is still queued here. It belongs to a run of the script that the next
        // round replaces, so it has to go before that compile.
        while (BWaitEvent* w = engine->waitEvents.First())
            engine->waitEvents.Remove(w);
        while (BVoice* v = engine->voices.First())
            engine->StopVoice(v);
        program->heldNotesHead = nullptr;
        engine->noteEvents.Clear();
    }
}

// Works on two hand-made waits with different run ids, without a script behind them, to show which
// fields a stop rewrites and that it reaches no other run.
TEST_F(ScriptInsertionTest, StopWaitTouchesOnlyTheWaitsOfItsRun)
{
    BWaitEvent* mine = engine->InsertWaitEvent();
    BWaitEvent* other = engine->InsertWaitEvent();
    mine->callbackRunId = 5;
    other->callbackRunId = 6;
    // Both are due far in the future, and the first also counts beats, so each field the stop must
    // change starts out with another value.
    mine->time = other->time = 4000 * kUnit;
    mine->beats = 2.0;
    audioSide([&] {
        // An unknown negative id must match nothing. If it were taken as a wildcard, the wait with
        // run id 6 would change too.
        engine->ScriptTerminateWait(-5, 1);
        engine->ScriptTerminateWait(5, 1);
    });
    EXPECT_EQ(mine->time, 0);
    EXPECT_LT(mine->beats, 0.0) << "due by time, not by a beat count";
    // This is the part that mode 1 adds: the resumed run may not wait at its next wait statement.
    EXPECT_FALSE(mine->waitsAllowed);
    EXPECT_EQ(other->time, 4000 * kUnit);
    EXPECT_TRUE(other->waitsAllowed);
    // These waits have no suspended callback to resume, so they must be gone before an event pass
    // could find them due.
    engine->waitEvents.Clear();
}

// ---- release-trigger counters ------------------------------------------------------------------

TEST_F(ScriptInsertionTest, ResetRlsTrigCounterCountsFromTheEventsFrame)
{
    BScriptParser* parser = compile("on init\n  declare $key := 0\nend on\n"
                                    "on note\n  $key := $EVENT_NOTE\n  _reset_rls_trig_counter($key)\nend on\n");
    ASSERT_NE(parser, nullptr);
    // An old value that differs from the expected one, so that the reset shows.
    engine->releaseTriggerCounters[64] = 500.0f;
    // The time lies at frame 441.5 and the fraction is dropped: 441 / 44.1 gives 10 ms, stored as
    // -10. Keeping the half frame would give about -10.011.
    BNoteEvent* n = note(64, 0, 441 * kUnit + 512);
    audioSide([&] { parser->RunCallback(BScriptParser::kOnNote, n); });
    EXPECT_EQ(log.count, 0);
    EXPECT_FLOAT_EQ(engine->releaseTriggerCounters[64], -10.0f) << "441 frames at 44.1 kHz";

    engine->releaseTriggerCounters[0] = 3.0f;
    BNoteEvent* outside = note(60);
    // The key is changed after the event was queued, so the script reads 128 from $EVENT_NOTE, one
    // past the last key. The counters of keys 0 and 64 are compared afterwards to show that the
    // bad number was neither wrapped nor clamped onto a real key.
    outside->note = 128;
    audioSide([&] { parser->RunCallback(BScriptParser::kOnNote, outside); });
    EXPECT_EQ(log.count, 1);
    EXPECT_STREQ(log.last, "wrong note number in _reset_rls_trig_counter()");
    EXPECT_FLOAT_EQ(engine->releaseTriggerCounters[0], 3.0f);
    EXPECT_FLOAT_EQ(engine->releaseTriggerCounters[64], -10.0f);
}

// ---- times converted by an event's pitch ----------------------------------------------------------

// In its note callback a note has no voice yet: the zone its key maps to gives the pitch. Once
// the note plays, its voice does.
TEST_F(ScriptInsertionTest, ChangeTimeWithPitchDividesByThePitchTheEventPlaysAt)
{
    // $t is computed inside the note callback, before a voice exists, and $v later from the stored
    // id, when one plays. Both must give the same time.
    BScriptParser* parser = compile("on init\n  declare $id := 0\n  declare $t := 0\n  declare $v := 0\nend on\n"
                                    "on note\n  $id := $EVENT_ID\n  $t := change_time_with_pitch($EVENT_ID, 1000000)\n"
                                    "end on\n"
                                    "on controller\n  $v := change_time_with_pitch($id, 1000000)\nend on\n");
    ASSERT_NE(parser, nullptr);
    BGroup* group = program->GetGroup(0);
    BZone* zone = program->GetZone(0);
    struct Row {
        int key;
        float groupTune;
        bool keyTracking;
        int expected;
    };
    // The time is divided by 2^((key - 60) / 12) * tune. Key 72 doubles the pitch and halves
    // 1000000 to 500000, key 48 does the opposite. Tune 1.5 gives 666666.67, which is rounded to
    // 666667. Without key tracking the key drops out, so 72 plays at pitch 1 and keeps the time.
    const Row rows[] = {
        {60, 1.0f, true, 1000000}, {72, 1.0f, true, 500000}, {48, 1.0f, true, 2000000},
        {60, 1.5f, true, 666667},  {72, 1.0f, false, 1000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "key " << row.key << ", tune " << row.groupTune);
        group->tune = row.groupTune;
        group->keyTracking = row.keyTracking;
        // One compile serves all rows, so the log is cleared by hand here.
        log = ScriptWarningLog{};
        block({{kNoteOn, row.key, 100, 0}});
        EXPECT_EQ(value(parser, "$t"), row.expected);
        ASSERT_EQ(engine->voices.Count(), 1);
        // A mapping changed under the playing voice is not what it plays.
        zone->rootKey = 30;
        block({{kControllerStatus, 1, 1, 0}});
        zone->rootKey = 60;
        EXPECT_EQ(value(parser, "$v"), row.expected) << "by the voice";
        EXPECT_EQ(log.count, 0) << log.last;
        while (BVoice* v = engine->voices.First())
            engine->StopVoice(v);
        program->heldNotesHead = nullptr;
        engine->noteEvents.Clear();
    }
    group->tune = 1.0f;
    group->keyTracking = true;
}

// When the event cannot be converted, the function warns once and returns the time it was given,
// so the script goes on with a usable number.
TEST_F(ScriptInsertionTest, ChangeTimeWithPitchWarnsAndKeepsTheTime)
{
    struct Row {
        const char* event;
        const char* warning;
    };
    // The first two addresses could stand for several events with different pitches and are
    // refused for that reason alone; the third names one event, but none has that id.
    const Row rows[] = {
        {"-1", "change_time_with_pitch: multiple event adressing not allowed!"},
        {"by_marks($MARK_2)", "change_time_with_pitch: multiple event adressing not allowed!"},
        {"99999", "change_time_with_pitch: no voice available (event not yet dispatched)!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        BScriptParser* parser = compile(std::string("on init\n  declare $t := 0\nend on\n"
                                                    "on note\n  $t := change_time_with_pitch(") +
                                        row.event + ", 1234)\nend on\n");
        ASSERT_NE(parser, nullptr);
        // Key 72 would halve 1234 to 617, so an unchanged result shows that the pitch of the
        // running note was not used in place of the addressed event's.
        BNoteEvent* n = note(72);
        audioSide([&] { parser->RunCallback(BScriptParser::kOnNote, n); });
        EXPECT_EQ(value(parser, "$t"), 1234);
        EXPECT_EQ(log.count, 1);
        EXPECT_STREQ(log.last, row.warning);
    }
}

// ---- a note-off at the output ----------------------------------------------------------------------

constexpr int kRenderRate = 44100;
// One block lasts about 5.8 ms at this rate.
constexpr int kRenderBlock = 256;

// A fresh instrument with a two-second tone on every key, rendered through the host block.
class ScriptNoteOffRenderTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The master tuning is a static option shared with other tests, so it is saved here and
        // restored in TearDownInstrument().
        m_savedTune = BOptions::masterTune;
        BOptions::masterTune = 1.0f;
        BBank& multi = *engine->GetBank();
        // The volume setting and the value already applied are both written, so the level of the
        // first block does not depend on a change from an earlier volume.
        multi.masterVolume = multi.appliedMasterVolume = 1.0f;
        // At 441 Hz a period takes 100 frames, so every block of 256 frames holds more than two
        // full periods. Its peak therefore reflects the level and not the phase at which the block
        // starts.
        const std::string wave =
            tessora::test::waveFile(tessora::test::kWaveFloat, 1, 2 * kRenderRate, kRenderRate, [](int f, int) {
                return 0.5 * std::sin(2.0 * 3.14159265358979323846 * 441.0 * f / kRenderRate);
            });
        const int z = program->AddZone(0, engine->GetJobManager());
        ASSERT_GE(z, 0);
        // Key 60 plays the tone at its own pitch, so that it lasts its two seconds (a new zone's
        // root key is 36: two octaves up it would end after 0.5 s).
        tessora::test::playEveryNote(*program->GetZone(z));
        program->GetZone(z)->rootKey = 60;
        // Notes find their zones through this table, so it is rebuilt after the zone's key range
        // has been changed.
        program->CalculateNoteOnLookupTable();
        ASSERT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("tone.wav", wave)), false, false, nullptr,
                                    engine->GetJobManager(), true),
                  BEngine::kOk);
    }
    void TearDownInstrument() override
    {
        // The job manager is told that audio has stopped before the voices are ended from this
        // side.
        engine->GetJobManager()->AudioProcessingWasStopped();
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
        BOptions::masterTune = m_savedTune;
    }

    // The loudest sample of both host channels in one block, which first receives `midi`.
    float playBlock(std::initializer_list<std::array<int, 3>> midi = {})
    {
        tessora::test::HostChannels host(2, kRenderBlock);
        // The lambda delivers the messages from within the host block, all at time 0 and followed
        // by the commit, so they take effect in the block whose peak is returned.
        tessora::test::runHostBlock(*engine, host.get(), kRenderBlock, {}, [&] {
            for (const auto& [status, data1, data2] : midi)
                engine->ReceiveMIDI(status, data1, data2, 0, 0, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
        });
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (float x : host[c])
                peak = std::max(peak, std::fabs(x));
        return peak;
    }

    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;

private:
    float m_savedTune = 1.0f;
};

// Follows a scripted note-off all the way to the host buffers: the note must sound, keep sounding
// while held, and fall silent with its voice gone after the controller runs note_off.
TEST_F(ScriptNoteOffRenderTest, ANoteOffFromAScriptEndsTheVoiceAtTheOutput)
{
    engine->IO_SetScript(0, 0,
                         "on init\n  declare $id := 0\nend on\n"
                         "on note\n  $id := $EVENT_ID\nend on\n"
                         "on controller\n  note_off($id)\nend on\n",
                         true);
    ASSERT_NE(program->GetScriptParser(0), nullptr);
    ASSERT_EQ(program->GetScriptParser(0)->GetNumErrors(), 0) << program->GetScriptParser(0)->GetFirstErrorText();

    EXPECT_GT(playBlock({{kNoteOn, 60, 100}}), 0.05f);
    // Eight further blocks at full level rule out that the tone fades by itself, so the silence
    // later on can be put down to the note-off.
    for (int b = 0; b < 8; ++b)
        ASSERT_GT(playBlock(), 0.05f) << "the held note sounds on, block " << b;
    // The peak of this block is not checked, since the release only begins in it and the tone may
    // still be heard.
    playBlock({{kControllerStatus, 1, 64}});
    // The release ends the voice within 20 blocks (116 ms); left alone the note sounds for about
    // 330 blocks more.
    float peak = 1.0f;
    // The starting value 1 lets the loop begin. It ends early only when the output is silent and
    // the voice is gone; after 20 blocks the checks below decide.
    for (int b = 0; b < 20 && (peak > 1e-4f || engine->voices.Count() > 0); ++b)
        peak = playBlock();
    EXPECT_LE(peak, 1e-4f);
    EXPECT_EQ(engine->voices.Count(), 0);
}

} // namespace
