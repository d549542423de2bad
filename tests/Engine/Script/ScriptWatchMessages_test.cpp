// Watch messages of watched script variables: their texts by kind, their fields and times, the
// messages after init and for changes from the user interface (the three forms of
// setValueFromUIControl and the engine commands that call them), the real-time path of running
// statements under the real-time guard, and a text set from the user interface while the audio
// thread runs callbacks that read it.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"
#include "MoldariIntegration/TessoraDebugging/MessageFixedSize.h"
#include "platform/RealtimeScope.h"

#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using ov::moldari::tessora_debugging::Message;
using ov::moldari::tessora_debugging::MessageFixedSize;

// The line value of a message no statement caused. It is what -1 becomes when converted to the
// unsigned line field, so it cannot collide with a real line or with the 0 that messages after
// init carry.
constexpr std::uint64_t kFromUI = std::numeric_limits<std::uint64_t>::max();
constexpr int kSlot = 1;

// Script control type ids.
constexpr int kButton = 1, kKnob = 2, kMenu = 3, kValueEdit = 4, kTable = 6, kWaveForm = 7, kSlider = 9,
              kTextEdit = 10, kFileSelector = 11, kSwitch = 12, kXY = 13;

// Installs a parser by hand and records what the debugging hooks receive. Messages from the
// control thread land in sent, those from running statements in sentRT, so a test can tell by the
// vector which path was taken. Both vectors accumulate, so a test clears them before the step it
// measures.
class ScriptWatchMessages : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // A message's programName is filled from this name when it is converted with toMessage,
        // and the tests compare against it.
        program->name = "Watched";
        // The end of init updates the MIDI mapping, which recompiles the instrument (and drops the
        // parser these tests install by hand, its slot having no text) unless the system scripts
        // are written already.
        engine->GenerateSysScript(0, false);
        // The real-time hook runs under the guard: its log never grows there.
        sentRT.reserve(64);
        auto& hooks = engine->scriptDebugging;
        // Counts the questions as well as answering them, so a test can show that silence came
        // from this answer and not from a path that never asked.
        hooks.isDebugging = [this] {
            ++debuggingAsked;
            return attached;
        };
        // Copies into a vector that may grow, which is acceptable only off the real-time path.
        hooks.send = [this](const Message& m) { sent.push_back(m); };
        hooks.sendFromRT = [this](const MessageFixedSize& m) {
            sentRT.push_back(m);
            return true;
        };
    }

    // Compiles "on init\n<init>end on\n<rest>" into slot 1 of the instrument and runs its init.
    BScriptParser& Compile(const std::string& init, const std::string& rest = "")
    {
        // Nothing here deletes the parser once it is handed to the program. The reference returned
        // below is good only while the slot keeps this parser.
        auto* fresh = new BScriptParser(engine.get());
        EXPECT_TRUE(program->SetScriptParser(kSlot, fresh));
        // Program 0 and this slot are what the parser later writes into its messages as
        // programIndex and scriptSlot.
        fresh->SetEnvironment(0, kSlot);
        const std::string text = "on init\n" + init + "end on\n" + rest;
        fresh->SetScriptText(text);
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning
        // void and this one returns a reference. A script that fails to compile therefore still
        // goes on to its init run.
        EXPECT_EQ(fresh->ReadScript(text.c_str(), false, false), 0);
        EXPECT_EQ(fresh->GetNumErrors(), 0) << fresh->GetFirstErrorText();
        // With a debugger attached, the end of this callback already sends one round of messages
        // for everything watched. Tests interested in later changes clear sent after Compile for
        // that reason.
        fresh->RunCallback(MPrsCallback::kInit, nullptr);
        return *fresh;
    }
    // The declarations' ranges and the menu's entries (the statements that set them do not run
    // in these tests).
    static void SetRanges(BScriptParser& p)
    {
        // The casts are unchecked, so the type id and the class must agree, and the script must
        // declare one control of each of the four kinds. The knob's range runs backwards, from 100
        // down to 0, and the knob then stands at 100.
        static_cast<BScriptParser::UIKnobControl*>(p.getUIControl(kKnob, 0))->initControl(100, 0, 1);
        static_cast<BScriptParser::UIValueEditControl*>(p.getUIControl(kValueEdit, 0))->initControl(0, 10, 1);
        static_cast<BScriptParser::UISliderControl*>(p.getUIControl(kSlider, 0))->initControl(0, 50);
        auto* menu = static_cast<BScriptParser::UIMenuControl*>(p.getUIControl(kMenu, 0));
        // Each entry's value equals its index, so choosing entry 1 gives both value 1 and
        // selectedIndex 1. Without entries every menu index would be out of range and ignored.
        p.addMenuEntry(*menu, "one", 0, true);
        p.addMenuEntry(*menu, "two", 1, true);
    }
    // Texts in the order of sending, from the control thread's hook only; sentRT is not included.
    std::vector<std::string> SentTexts() const
    {
        std::vector<std::string> texts;
        for (const Message& m : sent)
            texts.push_back(m.text);
        return texts;
    }
    int Id(const BScriptParser& parser, const char* name) const { return parser.LookupVariable(name); }

    // Read by the hook at each question, so a test can attach or detach the debugger midway
    // without installing the hooks again.
    bool attached = true;
    int debuggingAsked = 0;
    std::vector<Message> sent;
    std::vector<MessageFixedSize> sentRT;
};

// One control of each kind, so index 0 addresses each of them. Of the two array controls only
// table step 2 and cursor value 1 are watched, which leaves their other elements for checking that
// an unwatched change is stored without a message.
const char* const kControls = "declare ui_button $btn\n"
                              "declare ui_knob $k(100, 0, 1)\n"
                              "declare ui_menu $m\n"
                              "declare ui_value_edit $ve(0, 10, 1)\n"
                              "declare ui_table %t[4](2, 2, 100)\n"
                              "declare ui_waveform $wf(1, 1)\n"
                              "declare ui_slider $sl(0, 50)\n"
                              "declare ui_switch $sw\n"
                              "declare ui_xy ?xy[2]\n"
                              "watch_var($btn)\nwatch_var($k)\nwatch_var($m)\nwatch_var($ve)\n"
                              "watch_array_idx(%t, 2)\nwatch_var($wf)\nwatch_var($sl)\nwatch_var($sw)\n"
                              "watch_array_idx(?xy, 1)\n";

// ---- changes from the user interface ----------------------------------------------------------

TEST_F(ScriptWatchMessages, IntegerChangesAreSetByKindAndReportedOnlyWhenTheyChangeSomething)
{
    BScriptParser& p = Compile(kControls);
    SetRanges(p);
    sent.clear();
    struct Row {
        const char* what;
        int type;
        int arrayIndex;
        int value;
        const char* message; // null: ignored or unchanged, nothing sent
    };
    // The rows build on each other and their order matters: every change starts from the value the
    // row before left. The button goes from 0 to 1 with input 7, so input 3, which also becomes 1,
    // is no change. The knob passes through 50 and 100 before -3 takes it to 0.
    const Row rows[] = {
        {"a button takes value != 0 as 1", kButton, -1, 7, "$btn: 1"},
        {"a button set to 1 again changes nothing", kButton, -1, 3, nullptr},
        {"a switch as a button", kSwitch, -1, -4, "$sw: 1"},
        {"a knob inside its range", kKnob, -1, 50, "$k: 50"},
        {"a knob with minimum 100 and maximum 0 clamps 150 to 100", kKnob, -1, 150, "$k: 100"},
        {"a knob clamps below as well", kKnob, -1, -3, "$k: 0"},
        {"a value edit clamps", kValueEdit, -1, 99, "$ve: 10"},
        {"a slider clamps", kSlider, -1, 51, "$sl: 50"},
        {"a menu entry index below the entry count", kMenu, -1, 1, "$m: 1"},
        {"a menu index equal to the entry count is ignored", kMenu, -1, 2, nullptr},
        {"a negative menu index is ignored", kMenu, -1, -1, nullptr},
        {"a watched table step", kTable, 2, 5, "%t[2]: 5"},
        {"a step that is not watched is set silently", kTable, 1, 6, nullptr},
        {"a table step index equal to the step count is ignored", kTable, 4, 9, nullptr},
        {"a waveform's value at index 256", kWaveForm, 256, 1, "$wf: 1"},
        {"a waveform's property entry reports the whole control", kWaveForm, 255, 8, "$wf: 1"},
        {"another waveform index is ignored", kWaveForm, 257, 0, nullptr},
    };
    for (const Row& row : rows) {
        sent.clear();
        // An int value selects the integer form of the overloaded method; the XY test passes
        // doubles to reach the real form.
        p.setValueFromUIControl(row.type, 0, row.value, row.arrayIndex);
        if (row.message == nullptr) {
            EXPECT_TRUE(sent.empty()) << row.what;
            continue;
        }
        // Fatal on purpose: the lines below index sent[0], which must exist.
        ASSERT_EQ(sent.size(), 1u) << row.what;
        EXPECT_EQ(sent[0].text, row.message) << row.what;
        EXPECT_EQ(sent[0].line, kFromUI) << row.what;
        EXPECT_EQ(sent[0].programName, "Watched");
        EXPECT_EQ(sent[0].scriptSlot, kSlot);
        EXPECT_EQ(sent[0].type, Message::kWatch);
    }
    const auto* table = static_cast<const BScriptParser::UITableControl*>(p.getUIControl(kTable, 0));
    // Step 1 took its 6 although nothing was sent, while index 4, one past the last step, left the
    // last step alone.
    EXPECT_EQ(table->values[1], 6);
    EXPECT_EQ(table->values[3], 0) << "the ignored step changed no other";
    // The property entry was stored under its own index, yet its message showed the control's
    // value, still 1 from the row before.
    EXPECT_EQ(static_cast<const BScriptParser::UIWaveFormControl*>(p.getUIControl(kWaveForm, 0))->propertyValues[255], 8);
    const auto* menu = static_cast<const BScriptParser::UIMenuControl*>(p.getUIControl(kMenu, 0));
    EXPECT_EQ(menu->value, 1);
    EXPECT_EQ(menu->selectedIndex, 1);
    EXPECT_EQ(p.getUIControl(kKnob, 0)->value, 0);

    // The knob stands at 0 and 20 lies within its range, so a call that wrongly reached it would
    // both move it and send "$k: 20".
    sent.clear();
    p.setValueFromUIControl(kKnob, 1, 20, -1);
    p.setValueFromUIControl(17, 0, 20, -1);
    p.setValueFromUIControl(kKnob, -1, 20, -1);
    EXPECT_TRUE(sent.empty()) << "no second knob, no such type, no negative index";
    EXPECT_EQ(p.getUIControl(kKnob, 0)->value, 0);
}

TEST_F(ScriptWatchMessages, AnXYCursorIsClampedAndTheSameValueAgainSendsNothing)
{
    BScriptParser& p = Compile(kControls);
    SetRanges(p);
    sent.clear();
    const auto* xy = static_cast<const BScriptParser::UIXYControl*>(p.getUIControl(kXY, 0));
    // 1.5 is clamped to the upper limit 1.0, and the message shows the stored value, not the one
    // passed in.
    p.setValueFromUIControl(kXY, 0, 1.5, 1);
    EXPECT_EQ(xy->values[1], 1.0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "?xy[1]: 1.000000");
    EXPECT_EQ(sent[0].variableId.arrayIndex, 1);
    // 1.0 equals the stored value directly, 2.0 only after clamping, so the comparison has to use
    // the clamped value. sent is not cleared in between; the count of 1 is still the first
    // message.
    p.setValueFromUIControl(kXY, 0, 1.0, 1);
    p.setValueFromUIControl(kXY, 0, 2.0, 1);
    EXPECT_EQ(sent.size(), 1u) << "the stored value again: nothing";
    p.setValueFromUIControl(kXY, 0, 0.25, 0);
    EXPECT_EQ(xy->values[0], 0.25);
    EXPECT_EQ(sent.size(), 1u) << "cursor value 0 is not watched";
    // A cursor has values 0 and 1, so index 2 is out of range. The real form does not convert for
    // other kinds either: the knob keeps the 100 that SetRanges left.
    p.setValueFromUIControl(kXY, 0, 0.5, 2);
    p.setValueFromUIControl(kKnob, 0, 0.5, -1);
    EXPECT_EQ(sent.size(), 1u) << "beyond the cursor values, or no XY pad: ignored";
    EXPECT_EQ(p.getUIControl(kKnob, 0)->value, 100);
}

TEST_F(ScriptWatchMessages, ATextChangeIsSentEvenWhenTheTextIsTheSame)
{
    BScriptParser& p = Compile("declare ui_text_edit @te\ndeclare ui_file_selector $fs\n"
                               "watch_var(@te)\nwatch_var($fs)\n");
    sent.clear();
    // Unlike numbers, texts are not compared with the stored one, so setting "hello" twice gives
    // two messages.
    engine->IO_SetScriptUIControlStringValue(0, kSlot, kTextEdit, 0, "hello", 0);
    engine->IO_SetScriptUIControlStringValue(0, kSlot, kTextEdit, 0, "hello", 0);
    EXPECT_EQ(SentTexts(), (std::vector<std::string>{"@te: hello", "@te: hello"}));
    EXPECT_EQ(p.getUIControl(kTextEdit, 0)->text, "hello");

    sent.clear();
    const auto* fs = static_cast<const BScriptParser::UIFileSelectorControl*>(p.getUIControl(kFileSelector, 0));
    // For a file selector the last argument picks the text to replace: 0 the path, 1 the file
    // name, 2 the name without extension. With 3 nothing is stored and nothing sent.
    engine->IO_SetScriptUIControlStringValue(0, kSlot, kFileSelector, 0, "/lib/a.wav", 0);
    engine->IO_SetScriptUIControlStringValue(0, kSlot, kFileSelector, 0, "a.wav", 1);
    engine->IO_SetScriptUIControlStringValue(0, kSlot, kFileSelector, 0, "a", 2);
    engine->IO_SetScriptUIControlStringValue(0, kSlot, kFileSelector, 0, "x", 3);
    EXPECT_EQ(fs->filePath, "/lib/a.wav");
    EXPECT_EQ(fs->fileName, "a.wav");
    EXPECT_EQ(fs->fileNameWithoutExtension, "a");
    EXPECT_EQ(sent.size(), 3u) << "a fourth text does not exist";
    // The message is sent all the same, so a receiver has to cope with an empty text.
    EXPECT_EQ(sent[0].text, "") << "a file selector has no watch text";

    sent.clear();
    engine->IO_SetScriptUIControlStringValue(0, kSlot, kTextEdit, 1, "x", 0);
    engine->IO_SetScriptUIControlStringValue(0, 2, kTextEdit, 0, "x", 0);
    EXPECT_TRUE(sent.empty()) << "no such control, no script in the slot";
}

TEST_F(ScriptWatchMessages, TheEngineCommandsAndHostParametersTakeTheirForms)
{
    BScriptParser& p = Compile(kControls);
    SetRanges(p);
    sent.clear();
    // 40 is an int and goes to the knob through the integer command; the XY pad needs the real
    // command, as its values are fractions.
    engine->IO_SetScriptUIControlValue(0, kSlot, kKnob, 0, 40, -1);
    engine->IO_SetScriptUIControlRealValue(0, kSlot, kXY, 0, 0.75, 1);
    EXPECT_EQ(SentTexts(), (std::vector<std::string>{"$k: 40", "?xy[1]: 0.750000"}));

    // Host parameters of knobs (unity 0..1 over the range) and switches go through the integer
    // form: the knob's clamp holds, and a change there is reported too.
    sent.clear();
    // The tag is the base of this control kind plus one slot's worth of parameters for each slot
    // before this one. Control 0 adds nothing further.
    const auto knobTag = static_cast<BParTag>(BParProperties::kScriptControlKinds[0].base +
                                              BParProperties::kScriptControlsPerSlot * kSlot);
    // Unity 0.25 over the reversed range gives 100 + 0.25 * (0 - 100) = 75. The knob stood at 40,
    // so this counts as a change and is reported.
    engine->IO_SetEnginePar(0, knobTag, BParProperties::repUnity, BParVal(0.25f), kSlot, -1, -1, false, false, false);
    EXPECT_EQ(p.getUIControl(kKnob, 0)->value, 75);
    EXPECT_EQ(SentTexts(), (std::vector<std::string>{"$k: 75"}));
}

// ---- watch texts -------------------------------------------------------------------------------

TEST_F(ScriptWatchMessages, WatchTextsFollowTheVariablesKind)
{
    BScriptParser& p = Compile("declare $v := 5\ndeclare ~r := 0.5\ndeclare %a[3]\n%a[1] := 7\n"
                               "declare ?ra[2]\n?ra[0] := 0.25\ndeclare @s\n@s := \"abc\"\n"
                               "declare !sa[2]\n!sa[0] := \"x\"\ndeclare ui_text_edit @te\n"
                               "declare ui_table %t[4](2, 2, 100)\ndeclare ui_xy ?xy[2]\ndeclare ui_label $l(1, 1)\n"
                               "declare ui_wavetable $wt\n");
    // The reference holds its target as an offset from kFirstUserVariableId, not as an id, hence
    // the subtraction. The script must be compiled first, or @s has no id to refer to.
    const int alias = p.DeclareVar("$toS", 2, Id(p, "@s") - BScriptParser::kFirstUserVariableId, true);
    struct Row {
        const char* name;
        int index;
        const char* text;
    };
    // An array element within bounds shows its value. Index -1 and an index equal to the size both
    // fall back to "changed", so a bad index never reads past the array. Labels and wavetables
    // give no text at all.
    const Row rows[] = {
        {"$v", -1, "$v: 5"},
        {"~r", -1, "~r: 0.500000"},
        {"%a", -1, "%a changed"},
        {"%a", 1, "%a[1]: 7"},
        {"%a", 3, "%a changed"},
        {"?ra", 0, "?ra[0]: 0.250000"},
        {"?ra", -1, "?ra changed"},
        {"@s", -1, "@s: abc"},
        {"!sa", 0, "!sa[0]: x"},
        {"!sa", -1, "!sa changed"},
        {"@te", -1, "@te: "},
        {"%t", 3, "%t[3]: 0"},
        {"%t", 4, "%t changed"},
        {"?xy", 1, "?xy[1]: 0.000000"},
        {"?xy", 2, "?xy changed"},
        {"$l", -1, ""},
        {"$wt", -1, ""},
    };
    for (const Row& row : rows) {
        // Builds the message directly, without asking the hook or the watching register, so none
        // of these variables needs a watch.
        const MessageFixedSize m = p.constructWatchVarMessage(Id(p, row.name), row.index, 12);
        EXPECT_STREQ(m.text, row.text) << row.name << "[" << row.index << "]";
        EXPECT_EQ(m.variableId.id, Id(p, row.name));
        // The index is kept as it was asked for, even when out of range: "%a" with 3 has the text
        // "%a changed" but still carries arrayIndex 3.
        EXPECT_EQ(m.variableId.arrayIndex.has_value(), row.index >= 0);
        EXPECT_EQ(m.line, 12u);
    }
    const MessageFixedSize followed = p.constructWatchVarMessage(alias, -1, 0);
    EXPECT_STREQ(followed.text, "@s: abc") << "a reference names the variable it stands for";
    // Only the text follows the reference; the id stays that of the reference itself, so a
    // receiver can match the message to the variable it asked about.
    EXPECT_EQ(followed.variableId.id, alias);
    EXPECT_STREQ(p.constructWatchVarMessage(-1, -1, 0).text, "") << "no variable";
    EXPECT_FALSE(p.constructWatchVarMessage(-1, -1, 0).variableId.id.has_value());
}

TEST_F(ScriptWatchMessages, LongTextsAreCutToTheCompositionBufferAndTimesFollowTheBlock)
{
    BScriptParser& p = Compile("declare @s\n");
    const std::string longText(300, 'x');
    auto* s = static_cast<BScriptParser::VariableString*>(p.GetVariable(Id(p, "@s")));
    s->text = longText.c_str();
    const MessageFixedSize m = p.constructWatchVarMessage(Id(p, "@s"), -1, -1);
    // The buffer holds the prefix and the terminator too: 1 place goes to the terminator and 4 to
    // "@s: ", the rest to the text.
    EXPECT_EQ(std::string(m.text), "@s: " + longText.substr(0, BScriptParser::kWatchTextBufferSize - 1 - 4));
    EXPECT_EQ(m.line, kFromUI);

    // ((event time / 1024, whole frames) + block position) / rate, microseconds, rounded.
    engine->sampleRate = 48000.0f;
    // 48000 frames at 48000 Hz are exactly one second, so the block alone contributes 1000000
    // microseconds.
    engine->subBlockFramePosition = 48000;
    BNoteEvent note;
    // 24 whole frames and 1023/1024 of another. The fraction is dropped before the division: 24 /
    // 48000 s is 500 microseconds, giving 1000500. Keeping it would give about 521 and fail the
    // check.
    note.time = 24 * 1024 + 1023;
    EXPECT_EQ(p.constructWatchVarMessage(Id(p, "@s"), -1, 3, &note).engineTime, 1000500);
    EXPECT_EQ(p.constructWatchVarMessage(Id(p, "@s"), -1, 3, nullptr).engineTime, 1000000);
    const std::int64_t before = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const std::int64_t wall = p.constructWatchVarMessage(Id(p, "@s"), -1, 3).wallTime;
    EXPECT_GE(wall, before);
    // The wide bound tolerates a slow machine yet still catches a wrong unit, as milliseconds or
    // nanoseconds since the epoch would be far outside it.
    EXPECT_LT(wall - before, 60 * 1000000);
}

// ---- occasions ---------------------------------------------------------------------------------

TEST_F(ScriptWatchMessages, WithoutADebuggerNoMessageIsBuilt)
{
    // Set before Compile, so the round of messages at the end of init is covered by the emptiness
    // check as well.
    attached = false;
    BScriptParser& p = Compile(kControls + std::string("declare @s\n@s := \"abc\"\nwatch_var(@s)\n"));
    SetRanges(p);
    p.setValueFromUIControl(kKnob, 0, 50, -1);
    p.setValueFromUIControl(kXY, 0, 0.5, 1);
    engine->IO_SetScriptUIControlStringValue(0, kSlot, kTextEdit, 0, "t", 0);
    p.sendAllWatchedVarMessages();
    p.sendWatchVarMessage(Id(p, "@s"), -1, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_GT(debuggingAsked, 0) << "the hook was asked";
    EXPECT_EQ(p.getUIControl(kKnob, 0)->value, 50) << "the change itself stands";

    attached = true;
    // A switch of the parser, separate from the hook: the debugger is attached again and 50 to 60
    // is a real change, so only this flag can hold the message back.
    p.watchingEnabled = false;
    p.sendAllWatchedVarMessages();
    p.setValueFromUIControl(kKnob, 0, 60, -1);
    EXPECT_TRUE(sent.empty()) << "watch messages disabled";

    // Unset hooks are no debugger.
    p.watchingEnabled = true;
    // Clears all the hooks at once. The parser has to notice an unset hook before calling it, and
    // the knob must still take its value.
    engine->scriptDebugging = {};
    p.setValueFromUIControl(kKnob, 0, 70, -1);
    p.sendAllWatchedVarMessages();
    EXPECT_EQ(p.getUIControl(kKnob, 0)->value, 70);
}

TEST_F(ScriptWatchMessages, AllWatchedVariablesAreSentInAscendingIdOrderAfterInit)
{
    // Watched in another order than declared; the array by two elements.
    BScriptParser& p = Compile("declare $first := 1\ndeclare %arr[4]\ndeclare @s\n@s := \"abc\"\n"
                               "declare $last := 9\ndeclare %whole[2]\n"
                               "watch_var($last)\nwatch_array_idx(%arr, 3)\nwatch_var(@s)\n"
                               "watch_array_idx(%arr, 1)\nwatch_var($first)\n");
    // Ids rise in order of declaration, so $first leads although it was watched last. Elements are
    // sorted too: %arr[1] precedes %arr[3], which was registered earlier.
    const std::vector<std::string> expected{"$first: 1", "%arr[1]: 0", "%arr[3]: 0", "@s: abc", "$last: 9"};
    // sent was not cleared after Compile, so these are the messages of the init run itself.
    EXPECT_EQ(SentTexts(), expected) << "the init callback's end sends them";
    for (const Message& m : sent)
        EXPECT_EQ(m.line, 0u);
    sent.clear();
    // Sending does not use up the registrations; a second round gives the same list.
    p.sendAllWatchedVarMessages();
    EXPECT_EQ(SentTexts(), expected);

    // An array registered without elements is watched whole: one message for all of it.
    p.GetVariableWatchingRegister().insertVar(Id(p, "%whole"));
    sent.clear();
    // With an id given, only that variable is sent, so the five others stay out of the list.
    p.sendAllWatchedVarMessages(Id(p, "%whole"));
    EXPECT_EQ(SentTexts(), (std::vector<std::string>{"%whole changed"}));
}

TEST_F(ScriptWatchMessages, AMessageOfAnInstrumentThatIsGoneIsEmpty)
{
    // The fixed-size message carries only a program index; the name is looked up on conversion.
    // The engine may have lost the instrument by then, as with index 5 here, and the result is an
    // empty message.
    const MessageFixedSize gone(5, 0, 0, Message::kWatch, 1, 2, "$v: 1", {7, {}});
    EXPECT_TRUE(gone.toMessage(*engine).empty());
    const MessageFixedSize ours(0, 2, kFromUI, Message::kWatch, 1, 2, "$v: 1", {7, 3});
    const Message full = ours.toMessage(*engine);
    EXPECT_EQ(full.programName, "Watched");
    EXPECT_EQ(full.scriptSlot, 2);
    EXPECT_EQ(full.line, kFromUI);
    EXPECT_EQ(full.time, 1);
    EXPECT_EQ(full.engineTime, 2);
    EXPECT_EQ(full.text, "$v: 1");
    EXPECT_EQ(full.variableId.id, 7);
    EXPECT_EQ(full.variableId.arrayIndex, 3);
    // Index -1 stands for the multi script, so the missing instrument must not be taken for a lost
    // one. The message survives with an empty program name.
    const Message multi = MessageFixedSize(-1, 0, 0, Message::kWatch, 0, 0, "$v: 1", {7, {}}).toMessage(*engine);
    EXPECT_FALSE(multi.empty()) << "a multi script has no instrument to lose";
    EXPECT_EQ(multi.programName, "");

    const std::string longText(400, 'y');
    // This limit belongs to the message's own text field and applies to any text passed in, with
    // one place kept for the terminator.
    const MessageFixedSize cut(0, 0, 0, Message::kWatch, 0, 0, longText.c_str());
    EXPECT_EQ(std::string(cut.text), longText.substr(0, MessageFixedSize::kTextSize - 1));
}

// ---- the real-time path ------------------------------------------------------------------------

TEST_F(ScriptWatchMessages, RunningStatementsSendThroughTheRealTimeHookUnderTheGuard)
{
    BScriptParser& p = Compile("declare $v\ndeclare @s\nwatch_var($v)\nwatch_var(@s)\n",
                               "on note\n"
                               "  $v := 5\n"
                               "  @s := \"a text longer than the inline room of a pool string\"\n"
                               "end on\n");
    // Init has already sent both variables through the control thread's hook; without this the
    // emptiness check at the end of the first run would fail.
    sent.clear();
    BNoteEvent note;
    note.eventId = 1;
    note.note = 60;
    note.velocity = 100;
    {
        // The braces end the guard before the assertions, which may allocate when they report a
        // failure.
        platform::RealtimeScope realtime;
        p.RunCallback(BScriptParser::kOnNote, &note);
    }
    ASSERT_EQ(sentRT.size(), 2u);
    EXPECT_STREQ(sentRT[0].text, "$v: 5");
    EXPECT_GT(sentRT[0].line, 7u) << "a line of the note callback";
    EXPECT_NE(sentRT[0].line, kFromUI);
    EXPECT_EQ(sentRT[0].programIndex, 0);
    EXPECT_EQ(sentRT[0].scriptSlot, kSlot);
    EXPECT_STREQ(sentRT[1].text, "@s: a text longer than the inline room of a pool string");
    EXPECT_TRUE(sent.empty()) << "nothing through the control thread's hook";

    attached = false;
    // Clearing keeps the reserved capacity, so a message arriving in the next run would still not
    // make the vector allocate under the guard.
    sentRT.clear();
    {
        platform::RealtimeScope realtime;
        p.RunCallback(BScriptParser::kOnNote, &note);
    }
    EXPECT_TRUE(sentRT.empty());
}

// ---- the text hand-over ------------------------------------------------------------------------

// A text written from the user interface replaced the control's text in place while a callback on
// the audio thread copied it: the callback could read a text half replaced (a data race).
TEST_F(ScriptWatchMessages, ATextSetFromTheUserInterfaceNeverRacesACallbackReadingIt)
{
    attached = false;
    BScriptParser& p = Compile("declare ui_text_edit @te\ndeclare @copy\n", "on note\n  @copy := @te\nend on\n");
    // The texts differ in both length and letter, so a mixture matches neither: 40 b's followed by
    // a's, or a's cut off after 40, would count as torn.
    const std::string texts[2] = {std::string(200, 'a'), std::string(40, 'b')};
    // Atomic because the audio thread writes them while this thread is running. The callback only
    // counts; the verdict is given afterwards on the test's thread.
    std::atomic<int> torn{0};
    std::atomic<int> runs{0};
    BNoteEvent note;
    note.eventId = 1;
    // Looked up once before the audio thread starts, so the callback needs no search by name.
    const int copyId = Id(p, "@copy");
    {
        // The lambda refers to the locals above, so they must outlive the runner. The inner block
        // ensures that and also ends the runner before the counters are judged.
        tessora::test::AudioThreadRunner audio(*engine, [&] {
            platform::RealtimeScope realtime;
            p.RunCallback(BScriptParser::kOnNote, &note);
            // @copy is written and read on this same thread; @te is the text that crosses between
            // threads.
            const auto* copy = static_cast<const BScriptParser::VariableString*>(p.GetVariable(copyId));
            // A string_view must not be built from a null pointer, so a missing text is read as
            // empty. Empty counts as whole, since callbacks may run before the first text is set.
            const std::string_view read = copy->text.c_str() != nullptr ? copy->text.c_str() : "";
            const bool whole = read.empty() || read == texts[0] || read == texts[1];
            if (!whole)
                torn.fetch_add(1);
            runs.fetch_add(1);
        });
        // Even turns write the 200 a's, odd ones the 40 b's. The last turn, 1999, is odd, which is
        // why the control must end with texts[1].
        for (int i = 0; i < 2000; ++i)
            engine->IO_SetScriptUIControlStringValue(0, kSlot, kTextEdit, 0, texts[i % 2].c_str(), 0);
        // The loop may finish before the audio thread has done much; waiting for blocks makes sure
        // the callback gets to run.
        audio.AwaitBlocks(2);
    }
    // Without this check, a callback that never ran would let the zero count of torn texts pass
    // for nothing.
    EXPECT_GT(runs.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(p.getUIControl(kTextEdit, 0)->text, texts[1]);
}

} // namespace
