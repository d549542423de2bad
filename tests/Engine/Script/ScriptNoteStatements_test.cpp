// The note, group and listener statements of scripts compiled from source, run on a real engine
// with the zoned instrument under the real-time guard: the notes play_note makes (their fields,
// release and warnings), notes that end with the note that triggered them, the note pool running
// dry, event ids wrapping, allowed and disallowed groups (on the mask and at the voices), ignored
// controllers and MIDI messages, sorting, user zones, listeners, messages and the script timer.
// A note with a duration is rendered to show its voice released at the frame the duration gives.

#include "Engine/Script/BScriptParser.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BReleaseEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"
#include "../HostBlock.h"
#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kScriptSlot = 1;
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kController = 0xB0;
constexpr int kBlock = 64;
constexpr int kUnitsPerFrame = 1024;

// Every message the script sends over its debugging link (1 information, 2 warning), in fixed
// buffers so that the capture allocates nothing on the audio side.
struct MessageLog {
    static constexpr int kMax = 8;
    int count = 0;
    int types[kMax] = {};
    char texts[kMax][320] = {};

    static void Sink(void* context, const BScriptParser&, int type, int, const char* text)
    {
        auto* log = static_cast<MessageLog*>(context);
        if (log->count < kMax) {
            log->types[log->count] = type;
            std::strncpy(log->texts[log->count], text, sizeof log->texts[0] - 1);
        }
        ++log->count;
    }
    std::vector<std::string> Of(int type) const
    {
        std::vector<std::string> out;
        for (int i = 0; i < count && i < kMax; ++i)
            if (types[i] == type)
                out.emplace_back(texts[i]);
        return out;
    }
    std::vector<std::string> Warnings() const { return Of(2); }
    void Clear() { count = 0; }
};

class ScriptNoteStatementsTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        NewParser();
        // The end of init updates the MIDI mapping, which recompiles the instrument (and drops
        // this parser, its slot having no text) when the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
    }
    // A fresh script in the slot (the previous one is deleted).
    void NewParser()
    {
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        program->SetScriptParser(kScriptSlot, parser);
        parser->SetDebugMessageSink(&MessageLog::Sink, &log);
    }
    // A fresh script compiled from `text`, its init not run yet.
    void Read(const std::string& text)
    {
        NewParser();
        ASSERT_EQ(parser->ReadScript(text.c_str(), false, false), 0);
        ASSERT_EQ(parser->GetFirstErrorLine(), -1) << parser->GetFirstErrorText();
        log.Clear();
    }
    // Compiles `text` and runs its init callback (on the control side, as the engine does).
    void Compile(const std::string& text)
    {
        Read(text);
        parser->RunCallback(MPrsCallback::kInit, nullptr);
        log.Clear();
    }
    int Value(const char* name)
    {
        const int id = parser->LookupVariable(name);
        EXPECT_GE(id, BScriptParser::kFirstUserVariableId) << name;
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValue(id, -1, value)) << name;
        return value;
    }
    // The controller callback on controller `number` due at `time` (1/1024 frame), under the guard.
    int Controller(int number = 1, int value = 0, std::int32_t time = 0)
    {
        controller = BControllerEvent{};
        controller.status = BControllerEvent::kController;
        controller.number = number;
        controller.value = value;
        controller.time = time;
        controller.program = 0;
        controller.channel = 2;
        return audioSide([&] { return parser->RunCallback(BScriptParser::kOnController, &controller); });
    }
    // A note event of the instrument as note-on processing hands it to the note callback.
    BNoteEvent* Note(int key = 60)
    {
        BNoteEvent* n = engine->InsertNoteEvent();
        EXPECT_NE(n, nullptr);
        n->program = 0;
        n->channel = 0;
        n->note = key;
        n->velocity = 100;
        n->eventId = engine->NextEventId();
        n->disallowedGroups.reset();
        n->flags |= BNoteEvent::kSounding;
        return n;
    }
    BNoteEvent* FindNote(int id) const
    {
        for (BNoteEvent* n = engine->noteEvents.First(); n != nullptr; n = BDoubleChainedArray<BNoteEvent>::Next(n))
            if (n->eventId == id)
                return n;
        return nullptr;
    }
    // Takes every record of the note pool with every group disallowed and gives them back, so
    // that a note made next starts from a record that still carries a full mask.
    void DirtyNotePool()
    {
        std::vector<BNoteEvent*> taken;
        while (BNoteEvent* n = engine->InsertNoteEvent()) {
            n->disallowedGroups.set();
            taken.push_back(n);
        }
        for (BNoteEvent* n : taken)
            engine->noteEvents.Remove(n);
    }
    // One host block with MIDI at their frames, rendered as the instrument's block entry does it
    // (under the real-time guard).
    void Block(std::initializer_list<std::array<int, 4>> messages = {})
    {
        tessora::test::HostChannels host(2, kBlock);
        tessora::test::runHostBlock(*engine, host.get(), kBlock, {}, [&] {
            for (const auto& [status, data1, data2, frame] : messages)
                engine->ReceiveMIDI(status, data1, data2, 0, std::int64_t{frame} * kUnitsPerFrame, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
        });
    }
    std::vector<const BVoice*> VoicesOf(int key) const
    {
        std::vector<const BVoice*> out;
        for (const BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
            if (v->note == key)
                out.push_back(v);
        return out;
    }

    BScriptParser* parser = nullptr;
    MessageLog log;
    BControllerEvent controller;
};

// ---- play_note ----------------------------------------------------------------------------------

struct PlayNoteCase {
    const char* name;
    const char* args;
    int note, velocity, offset;
    bool held;               // held until a note-off, no release
    std::int32_t delay;      // release delay in 1/1024 frame, -1 none
    std::vector<const char*> warnings;
};

// The controller event is due at frame 3; the release delay is one unit short of the duration
// (seconds in single precision times 1024 x 44100), and a duration too long for 32 bits gives
// the longest delay.
TEST_F(ScriptNoteStatementsTest, PlayNoteMakesTheNoteItsOperandsDescribe)
{
    const std::int32_t kTime = 3 * kUnitsPerFrame;
    const PlayNoteCase cases[] = {
        {"held", "60, 100, 0, 0", 60, 100, 0, true, -1, {}},
        {"negative duration outside a note callback", "60, 100, 0, -1", 60, 100, 0, true, -1, {}},
        {"clamped", "200, 0, -10, 500000", 127, 1, 0, false, 22579199,
         {"play_note: 'velocity' parameter out of range!", "play_note: 'note' parameter out of range!"}},
        {"below -1", "-5, 128, 7, 1", -1, 127, 7, false, 44,
         {"play_note: 'velocity' parameter out of range!", "play_note: 'note' parameter out of range!"}},
        {"none stays none", "-1, -1, 250, 10000", -1, -1, 250, false, 451582, {}},
        {"note 0 is a note", "0, 1, 0, 20000", 0, 1, 0, false, 903166, {}},
        {"too long for 32 bits", "64, 90, 0, 2147483647", 64, 90, 0, false, 1999999999, {}},
    };
    for (const PlayNoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Compile(std::string("on init\n  declare $id := -7\nend on\non controller\n  $id := play_note(") + c.args +
                ")\nend on\n");
        DirtyNotePool();
        const int flags = Controller(1, 0, kTime);
        EXPECT_NE(flags & static_cast<int>(BScriptParser::kRunPlayedNote), 0);
        const BNoteEvent* n = FindNote(Value("$id"));
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->note, c.note);
        EXPECT_EQ(n->velocity, c.velocity);
        EXPECT_EQ(n->sampleOffset, c.offset);
        EXPECT_EQ(n->time, kTime);
        EXPECT_EQ(n->receivedTime, kTime);
        EXPECT_EQ(n->program, 0);
        EXPECT_EQ(n->scriptSlot, kScriptSlot);
        EXPECT_EQ(n->channel, 2) << "the event's channel";
        EXPECT_EQ(n->parentId, 0);
        EXPECT_EQ(n->syncReleaseId, 0);
        EXPECT_TRUE(n->disallowedGroups.none()) << "outside note callbacks every group is allowed";
        EXPECT_EQ((n->flags & BNoteEvent::kNoteOffDone) != 0, c.held);
        EXPECT_EQ(program->heldNotesHead, n) << "the note is in the instrument's list";
        if (c.delay < 0) {
            EXPECT_EQ(n->releaseEvent, nullptr);
        } else {
            ASSERT_NE(n->releaseEvent, nullptr);
            EXPECT_EQ(n->releaseEvent->time, kTime + c.delay);
            EXPECT_EQ(n->releaseEvent->noteEvent, n);
            EXPECT_EQ(n->releaseEvent->note, c.note);
            EXPECT_FALSE(n->releaseEvent->scriptFlag) << "its release runs the release callbacks";
        }
        ASSERT_EQ(log.Warnings().size(), c.warnings.size());
        for (std::size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_EQ(log.Warnings()[i], c.warnings[i]);
    }
}

TEST_F(ScriptNoteStatementsTest, PlayNoteWarningsReachTheStatusTextWithTheirLine)
{
    Compile("on controller\n"
            "  play_note(60, 100, 0, 0)\n"
            "  play_note(300, 100, 0, 0)\n"
            "end on\n");
    Controller();
    char status[BScriptParser::kStatusTextSize] = {};
    parser->CopyStatusText(status, sizeof status);
    EXPECT_STREQ(status, "SCRIPT WARNING (Line: 3, Script: 1):   play_note: 'note' parameter out of range!");
}

// The compiler keeps play_note out of init callbacks; a statement that still runs there (a tree
// made by hand; init runs on the control side) is refused at run time and creates nothing.
TEST_F(ScriptNoteStatementsTest, PlayNoteOutsideItsCallbacksIsRefused)
{
    auto* statement = new MPrsStatement();
    statement->kind = 78;
    statement->op1 = parser->MakeFromIntVal(60);
    statement->op2 = parser->MakeFromIntVal(100);
    statement->op3 = parser->MakeFromIntVal(0);
    statement->op4 = parser->MakeFromIntVal(0);
    parser->AppendNode(statement);
    MPrsCallback* init = MPrsFinalizeCallback(parser, MPrsMakeCallback(parser, 105, nullptr), statement);
    MPrsAppendCallback(parser, init);
    parser->ReleaseParseNodes();
    const int before = engine->noteEvents.Count();
    const int flags = parser->RunCallback(MPrsCallback::kInit, nullptr);
    EXPECT_EQ(engine->noteEvents.Count(), before);
    EXPECT_EQ(flags & static_cast<int>(BScriptParser::kRunPlayedNote), 0);
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{"play_note is not allowed in this context!"});
}

TEST_F(ScriptNoteStatementsTest, ANoteWithoutTimeStartsAtTheBlockStartWithAWarning)
{
    Compile("on controller\n  play_note(60, 100, 0, 0)\nend on\n");
    Controller(1, 0, -5);
    const BNoteEvent* n = program->heldNotesHead;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->time, 0);
    EXPECT_EQ(n->receivedTime, -5);
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{"faulty time parameter [2] passed to play_note()"});
}

// In a note callback the new note descends from the note played, inherits its groups and, with a
// negative duration, lasts while that note is held: its note-off ends both. A note released
// before the statement runs gets nothing.
TEST_F(ScriptNoteStatementsTest, ANegativeDurationFollowsTheTriggeringNote)
{
    addZone(0, 60, 72);
    Compile("on init\n"
            "  declare $child := -7\n"
            "end on\n"
            "on note\n"
            "  if ($EVENT_NOTE = 60)\n"
            "    disallow_group(1)\n"
            "    wait(2000)\n"
            "    $child := play_note(72, 90, 0, -1)\n"
            "  end if\n"
            "end on\n");
    // Held through the wait (88 frames at 44.1 kHz).
    Block({{kNoteOn, 60, 100, 0}});
    const BNoteEvent* parent = program->heldNotesHead;
    ASSERT_NE(parent, nullptr);
    const int parentId = parent->eventId;
    EXPECT_EQ(Value("$child"), -7) << "still waiting";
    Block();
    const BNoteEvent* child = FindNote(Value("$child"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parentId, parentId);
    EXPECT_EQ(child->syncReleaseId, parentId);
    EXPECT_TRUE(child->disallowedGroups.test(1));
    EXPECT_EQ(child->disallowedGroups.count(), 1u);
    EXPECT_EQ(child->flags & BNoteEvent::kNoteOffDone, 0) << "no hold: it ends with its parent";
    EXPECT_EQ(child->releaseEvent, nullptr);
    ASSERT_EQ(VoicesOf(72).size(), 1u);
    EXPECT_TRUE(VoicesOf(72)[0]->keyDown);

    Block({{kNoteOff, 60, 0, 5}});
    for (const BVoice* v : VoicesOf(72))
        EXPECT_TRUE(v->terminationPending || v->released) << "the parent's note-off released it";
    EXPECT_EQ(child->flags & BNoteEvent::kSounding, 0);

    // Released during the wait: nothing is played.
    const int lastId = engine->eventIdCounter;
    Block({{kNoteOn, 60, 100, 0}, {kNoteOff, 60, 0, 10}});
    Block();
    EXPECT_EQ(Value("$child"), 0) << "no value";
    for (const BNoteEvent* n = engine->noteEvents.First(); n != nullptr; n = BDoubleChainedArray<BNoteEvent>::Next(n))
        EXPECT_FALSE(n->note == 72 && n->eventId > lastId) << "a note was played for a released key";
    for (const BVoice* v : VoicesOf(72))
        EXPECT_LE(v->eventId, lastId);
}

// A note played in a release callback shows where it came from and keeps the released note's
// groups; parent ids are taken in note callbacks only.
TEST_F(ScriptNoteStatementsTest, ANoteFromAReleaseCallbackIsMarkedAndKeepsItsGroups)
{
    Compile("on init\n  declare $id\nend on\non release\n  $id := play_note(64, 80, 0, -1)\nend on\n");
    BNoteEvent* released = Note();
    released->disallowedGroups.set(1);
    released->parentId = 5;
    audioSide([&] { return parser->RunCallback(BScriptParser::kOnRelease, released); });
    const BNoteEvent* n = FindNote(Value("$id"));
    ASSERT_NE(n, nullptr);
    EXPECT_NE(n->flags & BNoteEvent::kReleasedByScript, 0);
    EXPECT_TRUE(n->disallowedGroups.test(1));
    EXPECT_EQ(n->disallowedGroups.count(), 1u);
    EXPECT_EQ(n->parentId, 0);
    EXPECT_EQ(n->syncReleaseId, 0);
    EXPECT_NE(n->flags & BNoteEvent::kNoteOffDone, 0) << "a negative duration outside note callbacks holds";
}

// The controller callback's statements after a play_note that finds the pool empty do not run.
TEST_F(ScriptNoteStatementsTest, AnEmptyNotePoolEndsTheRun)
{
    Compile("on init\n"
            "  declare $after := 0\n"
            "  declare $id := -7\n"
            "end on\n"
            "on controller\n"
            "  if ($CC_NUM = 1)\n"
            "    play_note(60, 100, 0, 0)\n"
            "  else\n"
            "    $id := play_note(60, 100, 0, 0)\n"
            "  end if\n"
            "  $after := 1\n"
            "end on\n");
    std::vector<BNoteEvent*> taken;
    while (BNoteEvent* n = engine->InsertNoteEvent())
        taken.push_back(n);
    for (int number : {1, 2}) {
        SCOPED_TRACE(number == 1 ? "as a statement" : "for its value");
        Controller(number);
        EXPECT_EQ(Value("$after"), 0);
    }
    EXPECT_EQ(Value("$id"), 0);
    for (BNoteEvent* n : taken)
        engine->noteEvents.Remove(n);
    Controller(1);
    EXPECT_EQ(Value("$after"), 1);
}

TEST_F(ScriptNoteStatementsTest, EventIdsRunToTheLargestAndContinueAtOne)
{
    Compile("on init\n"
            "  declare %ids[2]\n"
            "end on\n"
            "on controller\n"
            "  %ids[0] := play_note(60, 100, 0, 0)\n"
            "  %ids[1] := play_note(61, 100, 0, 0)\n"
            "end on\n");
    engine->eventIdCounter = INT32_MAX - 1;
    Controller();
    std::vector<int> ids;
    ASSERT_TRUE(parser->getArrayValues("%ids", ids));
    EXPECT_EQ(ids, (std::vector<int>{INT32_MAX, 1}));
    EXPECT_EQ(engine->NextEventId(), 2) << "one counter for the engine's events";
}

// ---- groups -------------------------------------------------------------------------------------

TEST_F(ScriptNoteStatementsTest, AllowAndDisallowGroupEditTheMaskOfTheNoteInTheCallback)
{
    while (program->GetNumGroups() < 5)
        ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    struct Case {
        const char* name;
        const char* body;
        std::vector<int> allowed; // groups 0..4 left allowed
        bool lastDisallowed;      // the mask's last bit, which only -1 reaches
        const char* warning;
    };
    const Case cases[] = {
        {"all off, one back", "disallow_group(-1)\n  allow_group(3)", {3}, true, nullptr},
        {"one off", "disallow_group(4)", {0, 1, 2, 3}, false, nullptr},
        {"all off, all back", "disallow_group($ALL_GROUPS)\n  allow_group($ALL_GROUPS)", {0, 1, 2, 3, 4}, false,
         nullptr},
        {"allow past the last", "disallow_group(-1)\n  allow_group(5)", {}, true, "wrong group index in allow_group!"},
        {"disallow below -1", "disallow_group(-2)", {0, 1, 2, 3, 4}, false, "wrong group index in disallow_group!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compile(std::string("on note\n  ") + c.body + "\nend on\n");
        BNoteEvent* n = Note();
        audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, n); });
        std::vector<int> allowed;
        for (int g = 0; g < 5; ++g)
            if (!n->disallowedGroups.test(static_cast<std::size_t>(g)))
                allowed.push_back(g);
        EXPECT_EQ(allowed, c.allowed);
        EXPECT_EQ(n->disallowedGroups.test(BNoteEvent::kNumGroups - 1), c.lastDisallowed);
        if (c.warning != nullptr)
            EXPECT_EQ(log.Warnings(), std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(log.Warnings().empty());
        engine->noteEvents.Remove(n);
    }
}

// Notes played after the script starts disallowing group 1 sound in group 0 only; the note
// already playing keeps its voice in group 1.
TEST_F(ScriptNoteStatementsTest, ADisallowedGroupKeepsNewNotesOutAndLeavesPlayingOnes)
{
    addZone(0, 60, 64);
    addZone(1, 60, 64);
    Compile("on init\n"
            "  declare $block := 0\n"
            "end on\n"
            "on controller\n"
            "  $block := %CC[1]\n"
            "end on\n"
            "on note\n"
            "  if ($block > 0)\n"
            "    disallow_group(1)\n"
            "  end if\n"
            "end on\n");
    Block({{kNoteOn, 60, 100, 0}});
    ASSERT_EQ(VoicesOf(60).size(), 2u);
    Block({{kController, 1, 127, 0}, {kNoteOn, 61, 100, 4}});
    const auto fresh = VoicesOf(61);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->groupIdx, 0);
    const auto playing = VoicesOf(60);
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_NE(playing[0]->groupIdx, playing[1]->groupIdx);
    for (const BVoice* v : playing)
        EXPECT_FALSE(v->released);
}

// ---- ignored events -----------------------------------------------------------------------------

TEST_F(ScriptNoteStatementsTest, AnIgnoredControllerGoesNoFurther)
{
    Compile("on controller\n"
            "  if ($CC_NUM = 1)\n"
            "    ignore_controller\n"
            "  end if\n"
            "end on\n");
    program->midiSniffer.controllerNumber = -1; // armed: records the next controller that passes
    Block({{kController, 1, 90, 0}});
    EXPECT_EQ(program->midiSniffer.controllerNumber, -1);
    Block({{kController, 2, 90, 0}});
    EXPECT_EQ(program->midiSniffer.controllerNumber, 2);
}

TEST_F(ScriptNoteStatementsTest, AMultiScriptThatIgnoresANoteKeepsItFromTheInstrument)
{
    addZone(0, 60, 64);
    BScriptParser* multi = engine->GetBank()->scriptParsers[0];
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->ReadScript("on midi_in\n"
                                "  if ($MIDI_BYTE_1 = 61)\n"
                                "    ignore_midi\n"
                                "  end if\n"
                                "end on\n",
                                false, false),
              0);
    ASSERT_EQ(multi->GetFirstErrorLine(), -1) << multi->GetErrorText();
    Block({{kNoteOn, 60, 100, 0}, {kNoteOn, 61, 100, 0}});
    EXPECT_EQ(VoicesOf(60).size(), 1u);
    EXPECT_TRUE(VoicesOf(61).empty());
}

// ---- sort ---------------------------------------------------------------------------------------

// The table's columns are set from here: the declaration's size and range are not applied to
// the control yet.
TEST_F(ScriptNoteStatementsTest, SortOrdersTablesAndArraysBothWays)
{
    for (int direction : {0, 1, -3}) {
        SCOPED_TRACE(direction);
        const std::string d = std::to_string(direction);
        Compile("on init\n"
                "  declare ui_table %t[3](2, 2, 100)\n"
                "  declare %a[4] := (3, -1, 4, 2)\n"
                "  declare ?r[3] := (1.5, 0.5, 3.0)\n"
                "  declare %reals[3]\n"
                "end on\n"
                "on controller\n"
                "  sort(%t, " + d + ")\n"
                "  sort(%a, " + d + ")\n"
                "  sort(?r, " + d + ")\n"
                "  %reals[0] := real_to_int(?r[0] * 10.0)\n"
                "  %reals[1] := real_to_int(?r[1] * 10.0)\n"
                "  %reals[2] := real_to_int(?r[2] * 10.0)\n"
                "end on\n");
        const auto* variable =
            static_cast<const BScriptParser::Variable*>(parser->GetVariable(parser->LookupVariable("%t")));
        ASSERT_NE(variable, nullptr);
        auto* table =
            static_cast<BScriptParser::UITableControl*>(parser->getControl(script_ui::kTable, variable->value));
        ASSERT_NE(table, nullptr);
        table->columns = 3;
        table->values[0] = 3;
        table->values[1] = 1;
        table->values[2] = 2;
        table->values[3] = -9; // past the columns: untouched
        parser->uiValuesChanged = false;
        Controller();
        const bool up = direction == 0;
        EXPECT_EQ((std::vector<int>{table->values[0], table->values[1], table->values[2], table->values[3]}),
                  up ? (std::vector<int>{1, 2, 3, -9}) : (std::vector<int>{3, 2, 1, -9}));
        EXPECT_TRUE(parser->uiValuesChanged) << "the table shows its new order";
        std::vector<int> a;
        ASSERT_TRUE(parser->getArrayValues("%a", a));
        EXPECT_EQ(a, up ? (std::vector<int>{-1, 2, 3, 4}) : (std::vector<int>{4, 3, 2, -1}));
        std::vector<int> reals;
        ASSERT_TRUE(parser->getArrayValues("%reals", reals));
        EXPECT_EQ(reals, up ? (std::vector<int>{5, 15, 30}) : (std::vector<int>{30, 15, 5}));
    }
}

// ---- user zones ---------------------------------------------------------------------------------

// Each init first makes 3 user zones, then asks for the number of the row.
TEST_F(ScriptNoteStatementsTest, SetNumUserZonesMakesAtMost512)
{
    struct Case {
        int asked;
        int zones;
        const char* warning;
    };
    const Case cases[] = {
        {5, 5, nullptr},
        {512, 512, nullptr},
        {513, 3, "You cannot have more than 512 user zones."},
        {-4, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::string text =
            "on init\n  set_num_user_zones(3)\n  set_num_user_zones(" + std::to_string(c.asked) + ")\nend on\n";
        Read(text);
        parser->RunCallback(MPrsCallback::kInit, nullptr);
        std::vector<int> ids;
        program->getUserZoneIds(kScriptSlot, ids);
        EXPECT_EQ(static_cast<int>(ids.size()), c.zones);
        EXPECT_EQ(parser->GetNumUserZoneIds(), c.zones) << "the script addresses the zones it has";
        if (c.warning != nullptr)
            EXPECT_EQ(log.Warnings(), std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(log.Warnings().empty());
    }
}

// ---- listeners ----------------------------------------------------------------------------------

TEST_F(ScriptNoteStatementsTest, SetListenerChecksTypeAndValue)
{
    struct Case {
        const char* args;
        int type;           // the entry made, 0 none
        int value;
        const char* warning;
    };
    const Case cases[] = {
        {"4, 16", 4, 16, nullptr},
        {"4, 0", 4, 0, nullptr},
        {"4, 5", 0, 0, "Beat timer divisor is not valid!"},
        {"4, 32", 0, 0, "Beat timer divisor is not valid!"},
        {"4, -2", 0, 0, "Beat timer divisor is not valid!"},
        {"3, 1000000", 3, 44100, nullptr},
        {"3, 250", 3, 11, nullptr},
        {"3, 1", 3, 0, nullptr},
        {"3, 0", 3, 0, nullptr},
        {"1, 7", 1, 7, nullptr},
        {"0, 1", 0, 0, "The signal type is not valid!"},
        {"5, 1", 0, 0, "The signal type is not valid!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        engine->deleteListenerItems(0, kScriptSlot);
        Read(std::string("on init\n  set_listener(") + c.args + ")\nend on\n");
        parser->RunCallback(MPrsCallback::kInit, nullptr);
        const auto& items = engine->listenerItems();
        if (c.type == 0) {
            EXPECT_TRUE(items.empty());
        } else {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].program, 0);
            EXPECT_EQ(items[0].scriptSlot, kScriptSlot);
            EXPECT_EQ(items[0].signalType, c.type);
            EXPECT_EQ(items[0].value, c.value);
        }
        if (c.warning != nullptr)
            EXPECT_EQ(log.Warnings(), std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(log.Warnings().empty());
    }
}

TEST_F(ScriptNoteStatementsTest, ChangeListenerParChangesTheScriptsEntryOnTheAudioSide)
{
    Compile("on init\n"
            "  set_listener($OV_SIGNAL_TIMER_BEAT, 4)\n"
            "  set_listener($OV_SIGNAL_TIMER_BEAT, 8)\n"
            "end on\n"
            "on controller\n"
            "  change_listener_par($OV_SIGNAL_TIMER_BEAT, $CC_NUM)\n"
            "end on\n");
    ASSERT_EQ(engine->listenerItems().size(), 1u) << "installed twice, kept once";
    EXPECT_EQ(engine->listenerItems()[0].value, 4);
    Controller(24);
    EXPECT_EQ(engine->listenerItems()[0].value, 24);
    Controller(7);
    EXPECT_EQ(engine->listenerItems()[0].value, 24) << "a divisor that does not divide 96 changes nothing";
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{"Beat timer divisor is not valid!"});
}

// ---- message and the timer ----------------------------------------------------------------------

TEST_F(ScriptNoteStatementsTest, MessageShowsItsTextAsTheStatusText)
{
    Compile("on init\n"
            "  declare $n := 42\n"
            "  declare @long\n"
            "  declare $i := 0\n"
            "end on\n"
            "on controller\n"
            "  if ($CC_NUM = 1)\n"
            "    message(\"level \" & $n & \" reached\")\n"
            "  else\n"
            "    while ($i < 30)\n"
            "      @long := @long & \"0123456789\"\n"
            "      inc($i)\n"
            "    end while\n"
            "    message(@long)\n"
            "  end if\n"
            "end on\n");
    Controller(1);
    EXPECT_EQ(log.Of(1), std::vector<std::string>{"level 42 reached"});
    char status[BScriptParser::kStatusTextSize] = {};
    parser->CopyStatusText(status, sizeof status);
    EXPECT_STREQ(status, "level 42 reached");

    log.Clear();
    Controller(2);
    const auto shown = log.Of(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].size(), 255u) << "a text of 300 characters is cut to its buffer";
    EXPECT_EQ(shown[0].substr(0, 20), "01234567890123456789");
}

TEST_F(ScriptNoteStatementsTest, ResetTspTimerRestartsTheScriptTimer)
{
    Compile("on init\n"
            "  declare $before := 0\n"
            "  declare $after := 0\n"
            "end on\n"
            "on controller\n"
            "  $before := $TSP_TIMER\n"
            "  reset_tsp_timer\n"
            "  $after := $TSP_TIMER\n"
            "end on\n");
    // The timer runs from the script's creation; a few milliseconds pass first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
    while (std::chrono::steady_clock::now() < until) {
    }
    Controller();
    EXPECT_GE(Value("$before"), 3000);
    EXPECT_LT(Value("$after"), Value("$before"));
}

// ---- a note with a duration, rendered -----------------------------------------------------------

constexpr int kRenderBlock = 512;
constexpr int kLevelFrames = 44100;

// One zone of group 0 over every key playing a constant level of a second, mono to both channels.
class PlayNoteRenderTest : public ScriptNoteStatementsTest {
protected:
    void SetUpInstrument() override
    {
        ScriptNoteStatementsTest::SetUpInstrument();
        PlayStereoFromEveryChannel();
        BBank& multi = *engine->GetBank();
        multi.masterVolume = multi.appliedMasterVolume = 1.0f;
        level = std::make_unique<BSample>(BFileName());
        const std::vector<float> audio(kLevelFrames, 0.5f);
        ASSERT_TRUE(level->SetAudioF32(audio.data(), kLevelFrames, 1, tessora::test::kZonedRate));
        addZone(0, 0, 127, 1, 127, level.get());
        BGroup* group = program->GetGroup(0);
        group->baseChannelCount = 1;
        group->InitializeRouting();
    }
    // Renders `blocks` host blocks with a controller at `frame` of the first; the left channel.
    std::vector<float> Render(int blocks, int frame)
    {
        std::vector<float> left;
        tessora::test::HostChannels host(2, kRenderBlock);
        for (int b = 0; b < blocks; ++b) {
            tessora::test::runHostBlock(*engine, host.get(), kRenderBlock, {}, [&] {
                if (b == 0) {
                    engine->ReceiveMIDI(kController, 1, 100, 0, std::int64_t{frame} * kUnitsPerFrame, -1, -1);
                    engine->CommitReceivedMIDI(-1, -1);
                }
            });
            left.insert(left.end(), host[0].begin(), host[0].end());
        }
        return left;
    }

    std::unique_ptr<BSample> level;
};

// The voice starts at the controller's frame at full level and falls from the release frame on,
// which lies one 1/1024 frame short of the duration (44.1 kHz): 5 ms from frame 10 release at
// frame 230, 10 ms at 450, 20 ms (in the second block) at 891. It has ended soon after.
TEST_F(PlayNoteRenderTest, ANoteWithADurationIsReleasedAtTheFrameItStates)
{
    struct Case {
        int micros;
        int releaseFrame;
    };
    for (const Case c : {Case{5000, 230}, Case{10000, 450}, Case{20000, 891}}) {
        SCOPED_TRACE(c.micros);
        Compile("on controller\n  play_note(60, 100, 0, " + std::to_string(c.micros) + ")\nend on\n");
        constexpr int kStart = 10;
        const std::vector<float> left = Render(6, kStart);
        ASSERT_EQ(left[kStart - 1], 0.0f);
        const float full = left[kStart];
        ASSERT_GT(full, 0.0f) << "the voice starts at the controller's frame";
        int firstFalling = -1;
        for (int i = kStart; i < static_cast<int>(left.size()); ++i) {
            if (left[static_cast<std::size_t>(i)] < full * 0.9999f) {
                firstFalling = i;
                break;
            }
        }
        EXPECT_EQ(firstFalling, c.releaseFrame + 1) << "full level up to the release frame, falling after it";
        EXPECT_EQ(left.back(), 0.0f) << "ended";
        EXPECT_EQ(engine->voices.Count(), 0);
    }
}

} // namespace
