// Script texts compiled by ReadScript and run: the benchmark's programs compile cleanly and their
// note callback computes what its C++ twin does (on the audio thread's guard); persistent values
// survive a recompile as the savers carry them; and a script bound to an instrument is driven by
// MIDI bytes through the engine's intake and event runs, under the real-time guard as on the
// audio thread.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptVariables.h"
#include "platform/RealtimeScope.h"

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "../MultiTestPool.h"
#include "ScriptCompileTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace texts = tessora::test::compile_texts;
using V = BScriptParser::VariableBase;

// Compiles script texts against a real engine and runs their callbacks directly through
// RunCallback, without MIDI input.
class ScriptCompileEndToEnd : public ::testing::Test {
protected:
    // Runs once, before the first test's fixture and therefore its engine member are constructed.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // An instrument script (slot 1 of program 0): note callbacks are its own.
    std::unique_ptr<BScriptParser> makeParser()
    {
        auto parser = std::make_unique<BScriptParser>(&engine);
        parser->SetEnvironment(0, 1);
        return parser;
    }
    // A return value of 0 does not mean that the script is free of errors: the test for refused
    // persistence marks gets 0 here and still finds an error text. Callers have to check the
    // errors themselves.
    std::unique_ptr<BScriptParser> compile(const std::string& text)
    {
        auto parser = makeParser();
        EXPECT_EQ(parser->ReadScript(text.c_str(), false, false), 0);
        return parser;
    }
    // Converts the lines to std::string so that whole vectors can be compared with literals. With
    // snapshot set, values marked by make_instr_persistent are left out, as the "~gain" line shows
    // below.
    static std::vector<std::string> exported(const BScriptParser& parser, bool snapshot)
    {
        std::vector<BString> lines;
        parser.ExportPersistentVariables(lines, snapshot);
        std::vector<std::string> out;
        for (const BString& line : lines)
            out.emplace_back(line.c_str());
        return out;
    }
    // A failed lookup marks the test as failed but still returns 0, so an expected value of 0 is
    // never accepted silently for a misspelt name.
    static int valueOf(const BScriptParser& parser, const char* name, int index = 0)
    {
        int value = 0;
        EXPECT_TRUE(parser.GetVariableValueI(name, index, value)) << name;
        return value;
    }

    // Parsers hold a pointer to this engine. They are locals of the test bodies, so they are gone
    // before the fixture destroys it.
    BEngine engine;
};

TEST_F(ScriptCompileEndToEnd, TheLargeBenchmarkScriptCompilesCleanly)
{
    const auto parser = compile(texts::LargeScript());
    EXPECT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText();
    int functions = 0;
    // Functions have no counter to ask, so the list of that kind is walked and its length compared
    // with the number the text generator states.
    for (MPrsCallback* f = parser->GetFirstCallback(MPrsCallback::kFunction); f != nullptr; f = f->NextInList())
        ++functions;
    EXPECT_EQ(functions, texts::kFunctions);
    ASSERT_NE(parser->GetFirstCallback(MPrsCallback::kInit), nullptr);
}

TEST_F(ScriptCompileEndToEnd, TheBenchmarkNoteCallbackComputesWhatItsCppTwinDoes)
{
    const auto parser = compile(texts::NoteScript());
    ASSERT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText();
    // Compiling does not run init; the variables get their starting state from this call, so it
    // has to come before the first note.
    parser->RunCallback(MPrsCallback::kInit, nullptr);
    texts::NoteLogic reference;
    // Looked up once by name; inside the loop the id is enough to read the value of a given slot.
    const int velId = parser->LookupVariable("$vel");
    for (int n = 0; n < texts::kNotesPerPass; ++n) {
        const texts::NoteInput in = texts::NoteAt(n);
        BNoteEvent note;
        note.eventId = n + 1;
        note.note = in.note;
        note.velocity = in.velocity;
        // The slot selects which cell of a polyphonic variable the callback uses. The same number
        // is used below to read "$vel" back and to index the reference.
        note.poolSlot = in.slot;
        int flags = 0;
        {
            // The guard covers the callback alone. The inner block ends it before the checks,
            // which build strings and may allocate.
            platform::RealtimeScope realtime;
            flags = parser->RunCallback(MPrsCallback::kNote, &note);
        }
        reference.OnNote(in.note, in.velocity, in.slot);
        // The result is a set of bits, so only this one is tested and others may be set beside it.
        EXPECT_EQ(flags & static_cast<int>(BScriptParser::kRunToEnd), static_cast<int>(BScriptParser::kRunToEnd));
        // The sum carries over from note to note, so one difference would spoil the later ones
        // too; the test stops at the first note that deviates.
        ASSERT_EQ(valueOf(*parser, "$sum"), reference.sum) << "note " << n;
        int vel = -1;
        EXPECT_TRUE(parser->GetVariableValue(velId, in.slot, vel));
        EXPECT_EQ(vel, reference.vel[static_cast<std::size_t>(in.slot)]) << "the polyphonic value of slot " << in.slot;
    }
    std::vector<int> layer;
    ASSERT_TRUE(parser->getArrayValues("%layer", layer));
    EXPECT_EQ(layer, std::vector<int>(reference.layer.begin(), reference.layer.end()));
}

// The values a running script holds go into the stored lines; the next compile of the script
// takes them back at the end of its init callback.
TEST_F(ScriptCompileEndToEnd, PersistentValuesSurviveARecompile)
{
    // Uses one persistent variable of each type, plus "$plain", which is left unmarked as a
    // control. The values are assigned in the note callback, so a parser that has run only init
    // can have got them solely from the stored lines.
    const std::string script = "on init\n"
                               "  declare $count\n"
                               "  declare %steps[5]\n"
                               "  declare ~gain\n"
                               "  declare @name\n"
                               "  declare $plain\n"
                               "  make_persistent($count)\n"
                               "  make_persistent(%steps)\n"
                               "  make_instr_persistent(~gain)\n"
                               "  make_persistent(@name)\n"
                               "end on\n"
                               "on note\n"
                               "  $count := 42\n"
                               "  %steps[1] := 7\n"
                               "  %steps[2] := 7\n"
                               "  ~gain := 0.25\n"
                               "  @name := \"two words\"\n"
                               "  $plain := 9\n"
                               "end on\n";
    const auto first = compile(script);
    ASSERT_EQ(first->GetNumErrors(), 0) << first->GetFirstErrorText();
    first->RunCallback(MPrsCallback::kInit, nullptr);
    BNoteEvent note;
    note.note = 60;
    note.velocity = 100;
    first->RunCallback(MPrsCallback::kNote, &note);

    const std::vector<std::string> saved = exported(*first, false);
    // "%steps" holds 0 7 7 0 0 but is stored as 0 7 7 0: the repeated value at the end is written
    // once, while the repeated 7 in the middle is kept. "$plain" has no line because it was never
    // marked.
    EXPECT_EQ(saved, (std::vector<std::string>{"$count 42", "%steps 0 7 7 0", "~gain 0.25", "@name two words"}));
    // The same state exported as a snapshot lacks the "~gain" line, the one variable marked by
    // make_instr_persistent.
    EXPECT_EQ(exported(*first, true), (std::vector<std::string>{"$count 42", "%steps 0 7 7 0", "@name two words"}));

    // Built without the compile helper because the saved lines must be queued before the script is
    // read and its init callback runs.
    const auto second = makeParser();
    for (const std::string& line : saved)
        second->PendingPersistenceLines().emplace_back(line.c_str());
    second->ReadScript(script.c_str(), false, false);
    ASSERT_EQ(second->GetNumErrors(), 0) << second->GetFirstErrorText();
    // The end of init assigns what is pending.
    second->RunCallback(MPrsCallback::kInit, nullptr);

    EXPECT_EQ(valueOf(*second, "$count"), 42);
    std::vector<int> steps;
    ASSERT_TRUE(second->getArrayValues("%steps", steps));
    // Four stored values meet five cells: the first four are copied, and the fifth repeats the
    // final 0. This is what lets the export shorten a run at the end.
    EXPECT_EQ(steps, (std::vector<int>{0, 7, 7, 0, 0})) << "the last cell takes the last value written";
    double gain = 0.0;
    EXPECT_TRUE(second->GetVariableValueD("~gain", 0, gain));
    EXPECT_EQ(gain, 0.25);
    std::string name;
    EXPECT_TRUE(second->GetVariableValueS("@name", 0, name));
    EXPECT_EQ(name, "two words");
    EXPECT_EQ(valueOf(*second, "$plain"), 0) << "an unmarked variable starts as declared";
    // The lines are consumed when they are assigned, so a later init cannot apply them again.
    EXPECT_TRUE(second->PendingPersistenceLines().empty());
}

// Covers two refusals: a variable that holds a value per voice, and a call made outside the init
// callback.
TEST_F(ScriptCompileEndToEnd, MarkingAPolyphonicVariableStopsTheCompile)
{
    const auto parser = compile("on init\n"
                                "  declare polyphonic $voice\n"
                                "  make_persistent($voice)\n"
                                "end on\n");
    EXPECT_THAT(parser->GetFirstErrorText(),
                ::testing::HasSubstr("polyphonic variable \"$voice\" cannot be made persistent"));
    const auto note = compile("on init\n"
                              "  declare $value\n"
                              "end on\n"
                              "on note\n"
                              "  make_persistent($value)\n"
                              "end on\n");
    EXPECT_THAT(note->GetFirstErrorText(), ::testing::HasSubstr("make_persistent() is not allowed in this callback type!"));
    // The variable can still be looked up after the failed compile, which makes it possible to
    // check that the refused call left its persistence mark unset.
    const int id = note->LookupVariable("$value");
    ASSERT_NE(note->GetVariable(id), nullptr);
    EXPECT_EQ(note->GetVariable(id)->persistence, V::kNotPersistent);
}

// MIDI status bytes with the channel nibble at 0, so the messages arrive on the first channel.
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kController = 0xB0;
constexpr int kScriptSlot = 0;
// Frames handled by one engine run. It also sets how far the test's clock moves with each block.
constexpr int kBlock = 64;

// The wait is given in microseconds, so 500000 is half a second. "$lastController" starts at -1,
// which no MIDI data byte can equal, so a controller callback that has run cannot be mistaken for
// one that has not.
const char kScript[] = R"(
{ counts what reaches the script and when a note's wait ends }
on init
    declare $notes := 0
    declare $afterWait := 0
    declare $released := 0
    declare $lastController := -1
end on

on note
    inc($notes)
    wait(500000)
    $afterWait := $EVENT_NOTE
end on

on release
    $released := $EVENT_NOTE
end on

on controller
    $lastController := %CC[$CC_NUM]
end on
)";

// ---- from MIDI bytes ----

class ScriptCompileFromMIDI : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        for (auto& setting : engine->GetBank()->midiChannels)
            setting = 0; // every channel
        // The program takes over this parser through SetScriptParser; the fixture keeps a plain
        // pointer and must not delete it.
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        program->SetScriptParser(kScriptSlot, parser);
        // The end of init updates the MIDI mapping, which recompiles the instrument (and drops
        // this parser, its slot having no text) when the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
    }

    // The id check makes a misspelt or built-in name fail the test instead of quietly yielding 0.
    int Value(const char* name)
    {
        const int id = parser->LookupVariable(name);
        EXPECT_GE(id, BScriptParser::kFirstUserVariableId) << name;
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValue(id, -1, value)) << name;
        return value;
    }

    // One host block: the messages at their frames, the commit, then one sub-block.
    void Block(std::initializer_list<std::array<int, 4>> messages = {})
    {
        audioSide([&] {
            // Event times count 1024 steps per frame, so frame 10 is passed as 10240. The frame is
            // widened to 64 bits before the multiplication.
            for (const auto& [status, data1, data2, frame] : messages)
                engine->ReceiveMIDI(status, data1, data2, 0, std::int64_t{frame} * 1024, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
            // The order matters: the committed messages are turned into events first, and
            // RunEvents then handles them, so a message takes effect within the block that
            // delivers it.
            engine->RunMIDIInEvents(kBlock);
            engine->RunEvents(kBlock);
        });
        blockStart += kBlock;
    }

    BScriptParser* parser = nullptr;
    std::int64_t blockStart = 0; // the frame at which the next block starts
};

TEST_F(ScriptCompileFromMIDI, NoteReleaseAndControllerCallbacksRunFromMIDIBytes)
{
    ASSERT_EQ(parser->ReadScript(kScript, false, false), 0);
    ASSERT_EQ(parser->GetFirstErrorLine(), -1) << parser->GetErrorText();
    for (int kind : {MPrsCallback::kInit, MPrsCallback::kNote, MPrsCallback::kRelease, MPrsCallback::kController})
        ASSERT_NE(parser->GetFirstCallback(kind), nullptr) << kind;
    // Compared for equality here, not by mask: init must finish without setting another flag.
    ASSERT_EQ(parser->RunCallback(MPrsCallback::kInit, nullptr), static_cast<int>(BScriptParser::kRunToEnd));
    EXPECT_EQ(Value("$lastController"), -1);

    constexpr int kNoteFrame = 10;
    Block({{kNoteOn, 60, 100, kNoteFrame}});
    EXPECT_EQ(Value("$notes"), 1);
    EXPECT_EQ(Value("$afterWait"), 0) << "suspended in its wait";
    // The waiting note stays in the engine's event list. The pointer is kept because its time is
    // read again after the callback resumes.
    BNoteEvent* note = engine->noteEvents.First();
    ASSERT_NE(note, nullptr);

    // 500 ms at 44.1 kHz: the statement after the wait runs at frame kNoteFrame + 22050, with the
    // note's time set to that frame.
    constexpr std::int64_t kResumeFrame = kNoteFrame + 22050;
    // The first block has moved the clock to 64. The loop runs blocks that end at or before frame
    // 22060, the last of them starting at 21952, and leaves the clock at 22016, the start of the
    // block that contains the resume frame.
    while (blockStart + kBlock <= kResumeFrame) {
        Block();
        ASSERT_EQ(Value("$afterWait"), 0) << "resumed early, in the block from frame " << blockStart - kBlock;
    }
    const std::int64_t resumeBlock = blockStart;
    Block();
    EXPECT_EQ(Value("$afterWait"), 60);
    // The note's time counts from the start of the block in which it resumes: 22016 plus an offset
    // of 44 frames gives 22060.
    EXPECT_EQ(resumeBlock + note->time / 1024, kResumeFrame);

    Block({{kController, 1, 77, 3}});
    EXPECT_EQ(Value("$lastController"), 77);
    Block({{kNoteOff, 60, 0, 5}});
    // The release callback sees the number of the note that was let go. The unchanged count below
    // shows that the note-off did not start the note callback a second time.
    EXPECT_EQ(Value("$released"), 60);
    EXPECT_EQ(Value("$notes"), 1);
}

} // namespace
