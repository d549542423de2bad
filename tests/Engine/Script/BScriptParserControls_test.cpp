/*
 * Checks the script parser's controls, condition set, watch register, messages and control
 * parameters. The cases build a parser, mostly with a null engine, create controls through it,
 * then compare records, status text or error text with expected values. Calls that must work on
 * the audio thread run inside a platform::RealtimeScope block, and the status text is copied into
 * a string after that block ends. The last group shares a fixture whose constructor declares the
 * controls to be read. Line and environment setters have to come before a message, because the
 * message takes its numbers from them.
 */
#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "../MultiTestPool.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace script_ui;

// Script type ids run from 1 to 16 without gaps, while internal ids have holes, so each direction
// is tested with its own outside values. The number 9 shows the difference: as a script type it is
// the slider, as an internal id it maps back to 0.
TEST(ScriptUIControlTypes, ScriptTypeIdsMapToInternalTypesAndBack)
{
    struct Row {
        int scriptType;
        int internalType;
    };
    const Row rows[] = {{1, kButton},    {2, kKnob},       {3, kMenu},         {4, kValueEdit}, {5, kLabel},   {6, kTable},
                        {7, kWaveForm},  {8, kWaveTable},  {9, kSlider},       {10, kTextEdit}, {11, kFileSelector},
                        {12, kSwitch},   {13, kXY},        {14, kLevelMeter},  {15, kMouseArea}, {16, kPanel}};
    for (const Row& row : rows) {
        EXPECT_EQ(BScriptParser::UIControl::translateControlTypesEnum(row.scriptType), row.internalType) << row.scriptType;
        EXPECT_EQ(BScriptParser::UIControl::backTranslateControlTypesEnum(row.internalType), row.scriptType)
            << row.internalType;
    }
    // An id that names no control type translates to 0 instead of failing. 17 is the first number
    // past the last script type.
    for (int outside : {0, -1, 17, 1000})
        EXPECT_EQ(BScriptParser::UIControl::translateControlTypesEnum(outside), 0) << outside;
    for (int outside : {0, 9, 24, 27, 8})
        EXPECT_EQ(BScriptParser::UIControl::backTranslateControlTypesEnum(outside), 0) << outside;
}

TEST(ScriptUIControlInit, RangesSizesAndInitialValues)
{
    BScriptParser::UIKnobControl knob;
    knob.initControl(-20, 80, 10);
    EXPECT_EQ(knob.minimum, -20);
    EXPECT_EQ(knob.maximum, 80);
    EXPECT_EQ(knob.displayRatio, 10);
    // initControl takes no starting value, so value and default both begin at the minimum. This
    // knob starts at -20 even though 0 lies inside its range.
    EXPECT_EQ(knob.defaultValue, -20);
    EXPECT_EQ(knob.value, -20);

    BScriptParser::UISliderControl slider;
    slider.initControl(5, 1000);
    EXPECT_EQ(slider.minimum, 5);
    EXPECT_EQ(slider.maximum, 1000);
    EXPECT_EQ(slider.defaultValue, 5);
    EXPECT_EQ(slider.value, 5);

    struct EditRow {
        int minimum, maximum, ratio;
        int wantMinimum, wantMaximum, wantRatio;
    };
    // Ratio 0 cuts the bounds to 0..127: 10..20 lies inside and stays, -5..300 loses both ends.
    // For 130..200 the maximum drops to 127, below the minimum, so the full 0..127 is used
    // instead.
    const EditRow edits[] = {
        {-5, 300, -3, -5, 300, 1},  // a negative ratio becomes 1 and keeps the range
        {-5, 300, 0, 0, 127, 0},    // note names: the range of MIDI notes
        {130, 200, 0, 0, 127, 0},   // a minimum above the limited maximum gives 0..127
        {10, 20, 0, 10, 20, 0},
        {1, 9, 100, 1, 9, 100},
    };
    for (const EditRow& row : edits) {
        BScriptParser::UIValueEditControl edit;
        edit.initControl(row.minimum, row.maximum, row.ratio);
        EXPECT_EQ(edit.minimum, row.wantMinimum) << row.minimum << "," << row.maximum << "," << row.ratio;
        EXPECT_EQ(edit.maximum, row.wantMaximum);
        EXPECT_EQ(edit.ratio, row.wantRatio);
        EXPECT_EQ(edit.value, row.wantMinimum);
    }

    struct GridRow {
        int width, height;
        int wantWidth, wantHeight;
    };
    // Label sizes are clamped to 1..6 columns and 1..16 rows, so 9 by 40 becomes 6 by 16 and -4
    // columns become 1. The pixel size must follow the clamped grid, not the requested one.
    const GridRow labels[] = {{0, 0, 1, 1}, {3, 8, 3, 8}, {9, 40, 6, 16}, {-4, 16, 1, 16}};
    for (const GridRow& row : labels) {
        BScriptParser::UILabelControl label;
        label.initControl(row.width, row.height);
        EXPECT_EQ(label.gridWidth, row.wantWidth) << row.width;
        EXPECT_EQ(label.gridHeight, row.wantHeight) << row.height;
        EXPECT_EQ(label.width, row.wantWidth * kGridColumnPx);
        EXPECT_EQ(label.height, row.wantHeight * kGridRowPx);
    }
    // Tables need at least 2 columns and take at most 6 by 6. Height is not a plain clamp: 1 is
    // accepted as it is, but 0 gives 2.
    const GridRow tables[] = {{1, 1, 2, 1}, {1, 0, 2, 2}, {7, 3, 6, 3}, {4, 9, 4, 6}};
    for (const GridRow& row : tables) {
        BScriptParser::UITableControl table;
        table.initControl(row.width, row.height, -50);
        EXPECT_EQ(table.gridWidth, row.wantWidth) << row.width;
        EXPECT_EQ(table.gridHeight, row.wantHeight) << row.height;
        // A negative range is kept with its sign.
        EXPECT_EQ(table.range, -50);
    }
    BScriptParser::UIWaveFormControl wave;
    wave.initControl(8, 0);
    EXPECT_EQ(wave.gridWidth, 6);
    EXPECT_EQ(wave.gridHeight, 1);
}

TEST(ScriptUIControlLists, AFreshParserHoldsOnlyTheRootPanel)
{
    BScriptParser parser(nullptr);
    // The range goes past the known types on purpose: a number that names no type must count as 0
    // controls.
    for (int type = 0; type <= 30; ++type)
        EXPECT_EQ(parser.getNumControls(type), type == kPanel ? 1 : 0) << type;
    const BScriptParser::UIControl* root = parser.getControl(kPanel, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->variableId, 0) << "the root panel answers to id 0";
    EXPECT_EQ(parser.getControl(kPanel, 1), nullptr);
    EXPECT_EQ(parser.getControl(kNoControl, 0), nullptr);
    // getUIControl takes the script's type number and getControl the internal one; both must lead
    // to the same record.
    EXPECT_EQ(parser.getUIControl(16, 0), root);
    // Reset must neither lose the root panel nor add a second one.
    parser.Reset();
    EXPECT_EQ(parser.getNumControls(kPanel), 1);
}

TEST(ScriptUIControlLists, MenuEntriesReplaceThePlaceholderAndFontIdsCount)
{
    BScriptParser parser(nullptr);
    BScriptParser::UIMenuControl menu;
    menu.items.push_back({"<empty>", 0, true});
    // The menu is built by hand here, so the test sets the flag that marks its list as holding
    // just the placeholder. The first addMenuEntry then drops "<empty>" and the second appends,
    // which gives 2 items and not 3 or 1.
    menu.refill = true;
    parser.addMenuEntry(menu, "one", 1, true);
    parser.addMenuEntry(menu, "two", 2, false);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].text, "one");
    EXPECT_EQ(menu.items[1].value, 2);
    EXPECT_FALSE(menu.items[1].visible);
    EXPECT_TRUE(parser.controlsChanged);

    // Font ids start at 6789 and grow by one per call. Asking for the same font again yields a new
    // id and a second list entry.
    EXPECT_EQ(parser.addDynamicFont("Sans 12"), 6789);
    EXPECT_EQ(parser.addDynamicFont("Sans 12"), 6790) << "no duplicate check";
    EXPECT_EQ(parser.GetDynamicFonts().size(), 2u);
}

TEST(ScriptConditionSet, DefineAndUndefineWorkOnlyOnAnAttachedSet)
{
    BScriptParser parser(nullptr);
    char name[] = "FAST";
    parser.DefineIFDefSymbol(name); // nothing attached: nothing happens
    EXPECT_FALSE(parser.IsIFDefSymbolDefined("FAST"));

    // The set belongs to the caller; the parser works on it through the pointer, so its changes
    // can be checked directly on this variable.
    BScriptParser::ConditionSet set;
    parser.AttachConditionSet(&set);
    // Repeated names leave a single entry, so these five calls produce three symbols.
    for (const char* n : {"A", "B", "A", "C", "B"})
        parser.DefineIFDefSymbol(n);
    EXPECT_EQ(set, (BScriptParser::ConditionSet{"A", "B", "C"}));
    EXPECT_FALSE(parser.IsIFDefSymbolDefined("a")) << "names compare exactly";
    parser.UnDefIFDefSymbol("A");
    EXPECT_EQ(set, (BScriptParser::ConditionSet{"B", "C"}));
    // Undefining an unknown name leaves the other symbols in place.
    parser.UnDefIFDefSymbol("missing");
    EXPECT_EQ(set.size(), 2u);

    // The slots of one instrument share the set.
    BScriptParser other(nullptr);
    other.AttachConditionSet(&set);
    EXPECT_TRUE(other.IsIFDefSymbolDefined("C"));
    // A syntax-only parse hides the shared symbols without erasing them: after BeginParse(false)
    // the lookup finds "C" again, although nobody defined it a second time.
    other.BeginParse(true);
    EXPECT_FALSE(other.IsIFDefSymbolDefined("C")) << "a syntax-only read defines nothing";
    other.BeginParse(false);
    EXPECT_TRUE(other.IsIFDefSymbolDefined("C"));
    // Reset keeps the attachment, so a recompile goes on using the instrument's shared set.
    parser.Reset();
    EXPECT_EQ(parser.GetConditionSet(), &set);
}

TEST(ScriptWatchingRegister, WholeVariablesAndElements)
{
    BScriptParser parser(nullptr);
    auto& reg = parser.GetVariableWatchingRegister();
    // Watching a whole variable is stored under index -1, as the later query for 32770 with -1
    // shows. 32768 is registered by elements, so the same query for it gives false.
    reg.insertVar(32770);
    // Index 5 goes in twice and out of order. Duplicates collapse, so the size is 3: one whole
    // variable plus elements 2 and 5.
    reg.insertArrayIndex(32768, 5);
    reg.insertArrayIndex(32768, 2);
    reg.insertArrayIndex(32768, 5);
    EXPECT_EQ(reg.size(), 3u);
    {
        // The lookups must be usable on the audio thread, so they run inside the scope. The
        // insertions stay outside it.
        platform::RealtimeScope audio;
        EXPECT_TRUE(reg.isVarWatched(32768));
        EXPECT_TRUE(reg.isVarWatched(32770));
        EXPECT_FALSE(reg.isVarWatched(32769));
        EXPECT_TRUE(reg.isArrayIndexWatched(32768, 2));
        EXPECT_FALSE(reg.isArrayIndexWatched(32768, 3));
        EXPECT_FALSE(reg.isArrayIndexWatched(32768, -1)) << "registered by elements only";
        EXPECT_TRUE(reg.isArrayIndexWatched(32770, -1));
    }
    // The range is a pair of iterators with an exclusive end. It covers the entries of this one
    // variable in ascending index order, hence 2 before 5.
    const auto range = reg.watchedIndicesRange(32768);
    std::vector<int> indices;
    for (auto it = range.first; it != range.second; ++it)
        indices.push_back(it->index);
    EXPECT_EQ(indices, (std::vector<int>{2, 5}));
    // Reset drops the watched variables too, unlike the condition set, which stays attached.
    parser.Reset();
    EXPECT_FALSE(parser.GetVariableWatchingRegister().isVarWatched(32770));
}

// ---- messages ------------------------------------------------------------------------------

struct DebugLog {
    // One message as the sink received it. The text is an owned copy, so an entry stays valid
    // after the sink call returns.
    struct Entry {
        int type;
        int line;
        std::string text;
    };
    std::vector<Entry> entries;
    // The test's own bookkeeping: the real link copies into a fixed-size message.
    static void sink(void* context, const BScriptParser&, int type, int line, const char* text)
    {
        // The sink is called from inside a RealtimeScope, while push_back and the string copy may
        // allocate. Without this pause the log itself would break the rule under test.
        platform::RealtimeScopePause bookkeeping;
        // The context is the pointer handed to SetDebugMessageSink, so the log must stay alive
        // while messages can still arrive.
        static_cast<DebugLog*>(context)->entries.push_back({type, line, text});
    }
};

// Copies the status text into a buffer of the parser's full text size and returns it as a string.
// Building that string can allocate, so the message tests call this after their real-time blocks
// have ended.
std::string statusOf(const BScriptParser& parser)
{
    char buffer[BScriptParser::kStatusTextSize];
    parser.CopyStatusText(buffer, sizeof buffer);
    return buffer;
}

TEST(ScriptMessages, CompileErrorsKeepTheFirstAndTheLast)
{
    BScriptParser parser(nullptr);
    EXPECT_EQ(parser.GetNumErrors(), 0);
    EXPECT_TRUE(parser.GetFirstErrorText().empty());
    parser.SetCurrentLine(4);
    parser.Error("variable name already declared!");
    parser.SetCurrentLine(9);
    parser.Error("too many controls of this type!");
    EXPECT_EQ(parser.GetNumErrors(), 2);
    EXPECT_EQ(parser.GetFirstErrorText(), "ERROR (line 4): variable name already declared!");
    EXPECT_EQ(parser.GetFirstErrorLine(), 4);
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 9): too many controls of this type!");
    EXPECT_EQ(parser.GetLastErrorLine(), 9);
    parser.Reset();
    EXPECT_EQ(parser.GetNumErrors(), 0);
    EXPECT_TRUE(parser.GetErrorText().empty());
    EXPECT_EQ(parser.GetFirstErrorLine(), -1);
}

TEST(ScriptMessages, CompileWarningsFollowTheWarningSwitch)
{
    BScriptParser parser(nullptr);
    // A silenced warning is not stored either, so after the switch is back on, "first" counts as
    // the first warning.
    parser.SetLogSwitch(BScriptParser::kLogWarning, false);
    parser.SetCurrentLine(2);
    parser.Warning("hidden");
    EXPECT_TRUE(parser.GetFirstWarningText().empty());
    parser.SetLogSwitch(BScriptParser::kLogWarning, true);
    parser.SetCurrentLine(3);
    parser.Warning("first");
    parser.Warning("second");
    EXPECT_EQ(parser.GetFirstWarningText(), "WARNING (line 3): first");
    EXPECT_EQ(parser.GetFirstWarningLine(), 3);
    // Warnings are counted apart from errors.
    EXPECT_EQ(parser.GetNumErrors(), 0);
}

TEST(ScriptMessages, RunTimeMessagesFormatWithoutAllocating)
{
    BScriptParser parser(nullptr);
    // The second argument is the script number that appears in the status text as "Script: 3".
    parser.SetEnvironment(0, 3);
    DebugLog log;
    log.entries.reserve(16);
    parser.SetDebugMessageSink(&DebugLog::sink, &log);
    const std::string longText(400, 'x');
    // arrayOutOfBoundsWarning has no line parameter and reports this run line, 41.
    // PrintScriptMessageWarning reports the line it is given, 17 below.
    parser.SetRunLine(41);
    {
        platform::RealtimeScope audio;
        parser.PrintScriptMessageWarning("control ID was not declared!", 17);
    }
    EXPECT_EQ(statusOf(parser), "SCRIPT WARNING (Line: 17, Script: 3):   control ID was not declared!");
    // Taking the flag also clears it, so one message is announced once and the second call gives
    // false.
    EXPECT_TRUE(parser.TakeStatusTextChanged());
    EXPECT_FALSE(parser.TakeStatusTextChanged());
    {
        platform::RealtimeScope audio;
        parser.PrintScriptMessageWarning(longText.c_str(), 1);
    }
    // The warning prefix and the 400 characters together exceed the limit, so the text is cut to
    // 255 characters.
    EXPECT_EQ(statusOf(parser).size(), 255u);
    {
        platform::RealtimeScope audio;
        parser.RuntimeInfoMessage(longText.c_str(), 5);
    }
    // An info message carries no prefix, and its limit is one character higher: 256 of the 400
    // characters remain.
    EXPECT_EQ(statusOf(parser), std::string(256, 'x'));
    {
        platform::RealtimeScope audio;
        // The arguments are the array's name, its size 5, the offending index 7 and whether it was
        // a read. A read falls back to 0, while an assignment is dropped, so the two wordings
        // differ.
        parser.arrayOutOfBoundsWarning("%notes", 5, 7, true);
    }
    EXPECT_EQ(statusOf(parser),
              "SCRIPT WARNING (Line: 41, Script: 3): array index out of bounds (using default value 0)!");
    {
        platform::RealtimeScope audio;
        parser.arrayOutOfBoundsWarning("%notes", 5, -1, false);
    }
    EXPECT_EQ(statusOf(parser),
              "SCRIPT WARNING (Line: 41, Script: 3): array index out of bounds (assignment has no effect)!");

    // Each of the five calls reached the sink once. Type 2 marks a warning and type 1 an info
    // message.
    ASSERT_EQ(log.entries.size(), 5u);
    EXPECT_EQ(log.entries[0].type, 2);
    EXPECT_EQ(log.entries[0].line, 17);
    EXPECT_EQ(log.entries[0].text, "control ID was not declared!");
    EXPECT_EQ(log.entries[2].type, 1);
    // The sink gets the array's name, size and bad index, while the status text holds just the
    // general wording.
    EXPECT_EQ(log.entries[3].text, "Array  \"%notes[5]\"  is out of bounds: index [7] is invalid. Default value 0 is used!");
    EXPECT_EQ(log.entries[3].line, 41);
    EXPECT_EQ(log.entries[4].text,
              "Array  \"%notes[5]\"  is out of bounds: index [-1] is invalid. Assignment has no effect!");
}

TEST(ScriptMessages, StatusTextIsNeverReadHalfWritten)
{
    // The script's thread writes while the interface copies: a copy is one whole text or the other.
    BScriptParser parser(nullptr);
    // The texts differ in both letter and length, so a mixture of the two, or one cut at the
    // other's length, equals neither.
    const std::string a(200, 'a');
    const std::string b(40, 'b');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Odd rounds write a and even rounds write b. The last round is 19999, which is odd, so a
        // must be the final text.
        for (int i = 0; i < 20000; ++i)
            parser.RuntimeInfoMessage((i & 1) != 0 ? a.c_str() : b.c_str(), 1);
        done.store(true);
    });
    int torn = 0;
    while (!done.load()) {
        const std::string text = statusOf(parser);
        // An empty text is accepted because the reader may copy before the writer's first message.
        if (!text.empty() && text != a && text != b)
            ++torn;
    }
    // Joining first guarantees that the last message is in place before the final comparison.
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(statusOf(parser), a);
}

TEST(ScriptMessages, LogSwitchesSilenceTheirMessages)
{
    BScriptParser parser(nullptr);
    parser.SetLogSwitch(BScriptParser::kLogWarning, false);
    parser.PrintScriptMessageWarning("w", 1);
    parser.arrayOutOfBoundsWarning("%a", 1, 2, true);
    EXPECT_FALSE(parser.TakeStatusTextChanged());
    // Info messages have their own switch, so they still come through while warnings are off.
    parser.RuntimeInfoMessage("info", 1);
    EXPECT_EQ(statusOf(parser), "info");
    parser.SetLogSwitch(BScriptParser::kLogMessage, false);
    parser.RuntimeInfoMessage("later", 1);
    // A silenced message leaves the earlier status text standing instead of clearing it.
    EXPECT_EQ(statusOf(parser), "info");
    EXPECT_FALSE(parser.IsLogSwitchOn(7));
    parser.Reset();
    EXPECT_TRUE(parser.IsLogSwitchOn(BScriptParser::kLogWarning)) << "a new compile starts with logging on";
}

// ---- control records made from declarations -----------------------------------------------

TEST(ScriptControlDeclaration, TheVariableNamesTheRecordAndTheRecordItsVariable)
{
    BScriptParser parser(nullptr);
    BScriptParser::UIControl* knob = parser.createControlPointer("$cut/off", kKnob, 0, true);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->type, kKnob);
    EXPECT_EQ(knob->name, "cut/off") << "the record keeps the declared name without its sigil";
    EXPECT_EQ(parser.LookupVariable("$cut_off"), knob->variableId) << "the variable's name has _ for /";
    EXPECT_EQ(parser.LookupVariable("$cut/off"), -1);
    BScriptParser::UIControl* second = parser.createControlPointer("$Reso", kKnob, 0, true);
    ASSERT_NE(second, nullptr);
    // Variable ids are handed out in sequence, so the second declaration gets the next one.
    EXPECT_EQ(second->variableId, knob->variableId + 1);
    EXPECT_EQ(parser.getNumControls(kKnob), 2);
    EXPECT_EQ(parser.getControl(kKnob, 1), second);
    EXPECT_EQ(parser.getUIControl(2, 1), second) << "script type 2 is the knob";
    EXPECT_EQ(parser.getControlById(second->variableId), second) << "the variable's value is the list index";
    int value = -1;
    EXPECT_TRUE(parser.GetVariableValue(second->variableId, -1, value));
    EXPECT_EQ(parser.GetNumErrors(), 0);

    // The slider continues the same id sequence as the knobs: ids are shared by the control types,
    // while list positions are counted per type.
    EXPECT_EQ(parser.createControl("$Gain", kSlider, 0, true), std::optional<int>(second->variableId + 1));
    // Variable names are shared across control types as well, so a switch cannot reuse the
    // slider's name.
    EXPECT_EQ(parser.createControl("$gain", kSwitch, 0, true), std::nullopt) << "names compare without case";
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 0): variable name already declared!");
    EXPECT_EQ(parser.getNumControls(kSwitch), 0) << "no record without its variable";
    EXPECT_EQ(parser.createControlPointer("$none", kNoControl, 0, true), nullptr);
    // 9 is one of the holes among the internal type ids, so it is refused just like kNoControl.
    EXPECT_EQ(parser.createControlPointer("$none", 9, 0, true), nullptr);

    parser.Reset();
    EXPECT_EQ(parser.getNumControls(kKnob), 0);
    EXPECT_EQ(parser.LookupVariable("$reso"), -1);
    EXPECT_EQ(parser.getNumControls(kPanel), 1) << "the root panel again";
    // Reset frees the names, so the same control can be declared again.
    EXPECT_NE(parser.createControlPointer("$Reso", kKnob, 0, true), nullptr);
}

TEST(ScriptControlDeclaration, OutsideTheInitCallbackOnlyForcedDeclarationsCount)
{
    BScriptParser parser(nullptr);
    parser.SetCurrentCallbackKind(1); // note
    // The last argument, which forces a declaration, is left out here, so the current callback
    // kind decides.
    EXPECT_EQ(parser.createControlPointer("$knob", kKnob, 0), nullptr);
    EXPECT_EQ(parser.GetNumErrors(), 0) << "refused without a message";
    parser.SetCurrentCallbackKind(5); // init
    EXPECT_NE(parser.createControlPointer("$knob", kKnob, 0), nullptr);
}

TEST(ScriptControlDeclaration, TablesXYPadsAndMenusTakeTheirSize)
{
    struct Row {
        int type;
        int size;
        int want;
        const char* error; // null: none
    };
    // A bad size reports an error but still yields a usable control. Tables go to the nearest
    // bound, 1 to 2 and 200 to 128, whereas an XY pad falls back to 2 in both directions, for 0
    // and for 40.
    const Row rows[] = {
        {kTable, 1, 2, "UI table size must be >= 2 !!"},
        {kTable, -7, 2, "UI table size must be >= 2 !!"},
        {kTable, 2, 2, nullptr},
        {kTable, 128, 128, nullptr},
        {kTable, 200, 128, "UI table size must be <= 128 !!"},
        {kXY, 0, 2, "The maximum size of the XY-Pad array is 32 !!"},
        {kXY, 1, 1, nullptr},
        {kXY, 32, 32, nullptr},
        {kXY, 40, 2, "The maximum size of the XY-Pad array is 32 !!"},
    };
    for (const Row& row : rows) {
        BScriptParser parser(nullptr);
        parser.SetCurrentLine(3);
        BScriptParser::UIControl* control = parser.createControlPointer("%pad", row.type, row.size, true);
        ASSERT_NE(control, nullptr) << row.size;
        // The row's type decides which record class the pointer may be cast to, because the size
        // is held in a different field in each.
        const int got = row.type == kTable ? static_cast<BScriptParser::UITableControl*>(control)->columns
                                           : static_cast<BScriptParser::UIXYControl*>(control)->count;
        EXPECT_EQ(got, row.want) << row.type << " size " << row.size;
        if (row.error != nullptr) {
            EXPECT_EQ(parser.GetErrorText(), std::string("ERROR (line 3): ") + row.error) << row.size;
        } else {
            EXPECT_EQ(parser.GetNumErrors(), 0) << row.size;
        }
    }

    BScriptParser parser(nullptr);
    auto* menu = static_cast<BScriptParser::UIMenuControl*>(parser.createControlPointer("$menu", kMenu, 0, true));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items[0].text, "<empty>");
    EXPECT_EQ(menu->items[0].value, 0);
    parser.addMenuEntry(*menu, "first", 4, true);
    ASSERT_EQ(menu->items.size(), 1u) << "the placeholder went";
    EXPECT_EQ(menu->items[0].value, 4);
    auto* files = static_cast<BScriptParser::UIFileSelectorControl*>(
        parser.createControlPointer("$files", kFileSelector, 0, true));
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->basePath.empty() && files->filePath.empty() && files->fileName.empty());
}

TEST(ScriptControlDeclaration, At512ControlsOfATypeTheNextIsRefused)
{
    BScriptParser parser(nullptr);
    // Names must differ from each other, or the duplicate-name check would refuse a control before
    // the limit of 512 is reached.
    for (int i = 0; i < BScriptParser::kMaxControlsPerType; ++i)
        ASSERT_NE(parser.createControlPointer(("$k" + std::to_string(i)).c_str(), kKnob, 0, true), nullptr) << i;
    EXPECT_EQ(parser.createControlPointer("$k512", kKnob, 0, true), nullptr);
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 0): too many controls of this type!");
    EXPECT_EQ(parser.LookupVariable("$k512"), -1) << "nothing declared";
    EXPECT_NE(parser.createControlPointer("$s0", kSlider, 0, true), nullptr) << "other types are counted apart";
}

TEST(ScriptControlDeclaration, AParserTakesItsControlsHelpTextsAlongWhenItGoes)
{
    tessora::test::EnsureGlobalPool();
    BEngine engine;
    auto help = [](int program, int slot, const char* text) {
        BScriptControlHelp entry;
        entry.programIdx = program;
        entry.scriptSlot = slot;
        entry.text = text;
        return entry;
    };
    // Just the first and the last entry match both program 0 and slot 2. The other two each differ
    // in one of the numbers, so removal by slot alone or by program alone would show.
    engine.scriptControlHelpStrings = {help(0, 2, "mine"), help(0, 3, "other slot"), help(1, 2, "other instrument"),
                                       help(0, 2, "mine too")};
    {
        // The inner block ends the parser's life before the strings are counted, because its
        // destruction, not Reset, removes them.
        BScriptParser parser(&engine);
        parser.SetEnvironment(0, 2);
        ASSERT_NE(parser.createControlPointer("$knob", kKnob, 0, true), nullptr);
        parser.Reset();
        EXPECT_EQ(engine.scriptControlHelpStrings.size(), 4u) << "a reset keeps them";
    }
    std::vector<std::string> left;
    for (const BScriptControlHelp& entry : engine.scriptControlHelpStrings)
        left.emplace_back(entry.text.c_str());
    // The entries that remain keep their order.
    EXPECT_EQ(left, (std::vector<std::string>{"other slot", "other instrument"}));
}

// ---- control parameters --------------------------------------------------------------------

class ScriptControlParsTest : public ::testing::Test {
protected:
    // Gives each control values that differ from its defaults, so that a read from the wrong field
    // or element shows up in the expected numbers.
    ScriptControlParsTest()
    {
        parser.SetEnvironment(0, 2);
        knob = static_cast<BScriptParser::UIKnobControl*>(parser.createControlPointer("$knob", kKnob, 0, true));
        knob->initControl(-10, 90, 5);
        knob->unit = 3;
        knob->x = 40;
        knob->gridX = 2;
        knob->hide = 16;
        knob->zLayer = -1;
        // Properties are indexed by the parameter number, so this is the value that parameter 25
        // reads back.
        knob->properties[25] = 0x112233;
        edit = static_cast<BScriptParser::UIValueEditControl*>(parser.createControlPointer("$edit", kValueEdit, 0, true));
        edit->initControl(1, 8, 1);
        table = static_cast<BScriptParser::UITableControl*>(parser.createControlPointer("%table", kTable, 4, true));
        table->values[0] = 11;
        table->values[3] = 7;
        xy = static_cast<BScriptParser::UIXYControl*>(parser.createControlPointer("?xy", kXY, 4, true));
        xy->values[0] = 0.25;
        xy->values[1] = 0.75;
        xy->automationIds[1] = 33;
        menu = static_cast<BScriptParser::UIMenuControl*>(parser.createControlPointer("$menu", kMenu, 0, true));
        // The first entry replaces the "<empty>" placeholder, so the menu ends up with exactly
        // these two items.
        parser.addMenuEntry(*menu, "a", 10, true);
        parser.addMenuEntry(*menu, "b", 20, false);
        menu->selectedIndex = 1;
        // An ordinary integer without a control record, used to check that such an id is refused
        // as a control.
        plain = parser.DeclareVar("$plain", 0, 5, true);
    }

    std::string status() const { return statusOf(parser); }

    BScriptParser parser{nullptr};
    // These pointers are borrowed: the records are made by the parser, and the fixture does not
    // delete them.
    BScriptParser::UIKnobControl* knob = nullptr;
    BScriptParser::UIValueEditControl* edit = nullptr;
    BScriptParser::UITableControl* table = nullptr;
    BScriptParser::UIXYControl* xy = nullptr;
    BScriptParser::UIMenuControl* menu = nullptr;
    int plain = -1;
};

TEST_F(ScriptControlParsTest, ParametersReadTheRecords)
{
    struct Row {
        const char* what;
        BScriptParser::UIControl* control;
        int par;
        std::optional<int> index;
        int want;
    };
    // Several values are converted on reading. Grid column 2 is reported as 3, the cursor value
    // 0.75 is truncated to 0, and an item with visible false reads as hidden, 1. An index past a
    // table's columns falls back to values[0], here 11, while an XY automation id past the count
    // gives 0.
    const Row rows[] = {
        {"knob x", knob, 1, std::nullopt, 40},
        {"knob grid column", knob, 5, std::nullopt, 3},
        {"knob hide", knob, 9, std::nullopt, 16},
        {"knob minimum", knob, 10, std::nullopt, -10},
        {"knob maximum", knob, 11, std::nullopt, 90},
        {"knob value", knob, 12, std::nullopt, -10},
        {"knob default", knob, 13, std::nullopt, -10},
        {"knob unit", knob, 18, std::nullopt, 3},
        {"knob background colour", knob, 25, std::nullopt, 0x112233},
        {"knob z layer", knob, 54, std::nullopt, -1},
        {"knob automatable (a boolean)", knob, 34, std::nullopt, 1},
        {"knob text (a text)", knob, 15, std::nullopt, 0},
        {"knob index on a kind without elements", knob, 10, 3, -10},
        {"value edit arrows (a boolean)", edit, 24, std::nullopt, 1},
        {"value edit has no default", edit, 13, std::nullopt, 0},
        {"table column 3", table, 12, 3, 7},
        {"table beyond its columns: the plain value", table, 12, 4, 11},
        {"xy cursor value 1 truncated", xy, 12, 1, 0},
        {"xy automation id of cursor 1", xy, 29, 1, 33},
        {"xy beyond its count", xy, 29, 5, 0},
        {"menu selected index", menu, 38, std::nullopt, 1},
        {"menu items", menu, 39, std::nullopt, 2},
        {"menu item 1 value", menu, 12, 1, 20},
        {"menu item 1 hidden", menu, 9, 1, 1},
        {"menu a negative index reads the plain value", menu, 12, -1, 0},
    };
    platform::RealtimeScope audio;
    for (const Row& row : rows)
        EXPECT_EQ(parser.DoGetControlPar(row.control->variableId, row.par, row.index), row.want) << row.what;
    EXPECT_FALSE(parser.TakeStatusTextChanged()) << "no warnings";
}

TEST_F(ScriptControlParsTest, UndeclaredIdsAndBadParametersWarnAndGiveZero)
{
    parser.SetRunLine(12);
    struct Row {
        const char* what;
        int id;
        int par;
        const char* warning; // null: no warning
    };
    // An id of 0 stands for the knob, whose real id is known only at run time. The last four rows
    // name no declared control, yet they give 0 without a warning.
    const Row rows[] = {
        {"beyond the table", 32768 + 100, 1, "control ID was not declared!"},
        {"a built-in id", 5, 1, "control ID was not declared!"},
        {"a plain integer", plain, 1, "control ID was not declared!"},
        {"parameter 104", 0, 104, "control parameter type is not valid!"},
        {"parameter -1", 0, -1, "control parameter type is not valid!"},
        {"the icon pseudo id", 16385, 1, nullptr},
        {"the performance view's width", 16391, 3, nullptr},
        {"the performance view's height", 16391, 4, nullptr},
        {"the performance view's x", 16391, 1, nullptr},
    };
    for (const Row& row : rows) {
        const int id = row.id == 0 ? knob->variableId : row.id;
        {
            platform::RealtimeScope audio;
            EXPECT_EQ(parser.DoGetControlPar(id, row.par), 0) << row.what;
        }
        // Taking the flag here also clears it, so a warning from one row cannot count for the
        // next.
        EXPECT_EQ(parser.TakeStatusTextChanged(), row.warning != nullptr) << row.what;
        if (row.warning != nullptr) {
            EXPECT_EQ(status(), std::string("SCRIPT WARNING (Line: 12, Script: 2):   ") + row.warning) << row.what;
        }
    }
}

TEST_F(ScriptControlParsTest, AnAliasReadsTheControlItStandsFor)
{
    // An alias holds the target's id as an offset from the first user variable, so that base has
    // to be subtracted here.
    const int alias = parser.DeclareVar("$knobAlias", 2, knob->variableId - BScriptParser::kFirstUserVariableId, true);
    // 5000 lies far beyond the few variables the fixture declares, so following this alias finds
    // no control.
    const int dangling = parser.DeclareVar("$nowhere", 2, 5000, true);
    platform::RealtimeScope audio;
    EXPECT_EQ(parser.DoGetControlPar(alias, 11), 90);
    EXPECT_EQ(parser.DoGetControlPar(alias, 1), 40);
    EXPECT_EQ(parser.DoGetControlPar(dangling, 1), 0);
    EXPECT_TRUE(parser.TakeStatusTextChanged()) << "an alias leading nowhere names no control";
}

TEST_F(ScriptControlParsTest, MovesFromOutsideSetTheValue)
{
    // The arguments are the script type, the position in that type's list, the value and the
    // element. A knob has no elements and is set with -1.
    parser.setValueFromUIControl(2, 0, 42, -1);
    EXPECT_EQ(knob->value, 42);
    parser.setValueFromUIControl(13, 0, 0.5, 2);
    EXPECT_EQ(xy->values[2], 0.5);
    parser.setValueFromUIControl(13, 0, 7.0, 3);
    EXPECT_EQ(xy->values[3], 1.0) << "clamped to 0..1";
    parser.setValueFromUIControl(13, 0, 0.5, 4);
    EXPECT_EQ(xy->values[3], 1.0) << "beyond the count: nothing";
    // NaN compares false with both bounds, so clamping by comparison would not catch it. The
    // earlier 0.5 has to survive.
    parser.setValueFromUIControl(13, 0, std::nan(""), 2);
    EXPECT_EQ(xy->values[2], 0.5) << "no number: nothing";
    parser.setValueFromUIControl(2, 0, 0.25, 0);
    EXPECT_EQ(knob->value, 42) << "a knob takes no real value";
    // There is no record to compare for these two calls; the test asks only that they return
    // normally.
    parser.setValueFromUIControl(2, 9, 1, -1); // no such knob
    parser.setValueFromUIControl(0, 0, 1, -1); // no such type
}

} // namespace
