#include "Engine/Script/BScriptParser.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace script_ui;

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
    const GridRow labels[] = {{0, 0, 1, 1}, {3, 8, 3, 8}, {9, 40, 6, 16}, {-4, 16, 1, 16}};
    for (const GridRow& row : labels) {
        BScriptParser::UILabelControl label;
        label.initControl(row.width, row.height);
        EXPECT_EQ(label.gridWidth, row.wantWidth) << row.width;
        EXPECT_EQ(label.gridHeight, row.wantHeight) << row.height;
        EXPECT_EQ(label.width, row.wantWidth * kGridColumnPx);
        EXPECT_EQ(label.height, row.wantHeight * kGridRowPx);
    }
    const GridRow tables[] = {{1, 1, 2, 1}, {1, 0, 2, 2}, {7, 3, 6, 3}, {4, 9, 4, 6}};
    for (const GridRow& row : tables) {
        BScriptParser::UITableControl table;
        table.initControl(row.width, row.height, -50);
        EXPECT_EQ(table.gridWidth, row.wantWidth) << row.width;
        EXPECT_EQ(table.gridHeight, row.wantHeight) << row.height;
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
    for (int type = 0; type <= 30; ++type)
        EXPECT_EQ(parser.getNumControls(type), type == kPanel ? 1 : 0) << type;
    const BScriptParser::UIControl* root = parser.getControl(kPanel, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->variableId, 0) << "the root panel answers to id 0";
    EXPECT_EQ(parser.getControl(kPanel, 1), nullptr);
    EXPECT_EQ(parser.getControl(kNoControl, 0), nullptr);
    EXPECT_EQ(parser.getUIControl(16, 0), root);
    parser.Reset();
    EXPECT_EQ(parser.getNumControls(kPanel), 1);
}

TEST(ScriptUIControlLists, MenuEntriesReplaceThePlaceholderAndFontIdsCount)
{
    BScriptParser parser(nullptr);
    BScriptParser::UIMenuControl menu;
    menu.items.push_back({"<empty>", 0, true});
    menu.refill = true;
    parser.addMenuEntry(menu, "one", 1, true);
    parser.addMenuEntry(menu, "two", 2, false);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].text, "one");
    EXPECT_EQ(menu.items[1].value, 2);
    EXPECT_FALSE(menu.items[1].visible);
    EXPECT_TRUE(parser.controlsChanged);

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

    BScriptParser::ConditionSet set;
    parser.AttachConditionSet(&set);
    for (const char* n : {"A", "B", "A", "C", "B"})
        parser.DefineIFDefSymbol(n);
    EXPECT_EQ(set, (BScriptParser::ConditionSet{"A", "B", "C"}));
    EXPECT_FALSE(parser.IsIFDefSymbolDefined("a")) << "names compare exactly";
    parser.UnDefIFDefSymbol("A");
    EXPECT_EQ(set, (BScriptParser::ConditionSet{"B", "C"}));
    parser.UnDefIFDefSymbol("missing");
    EXPECT_EQ(set.size(), 2u);

    // The slots of one instrument share the set.
    BScriptParser other(nullptr);
    other.AttachConditionSet(&set);
    EXPECT_TRUE(other.IsIFDefSymbolDefined("C"));
    parser.Reset();
    EXPECT_EQ(parser.GetConditionSet(), &set);
}

TEST(ScriptWatchingRegister, WholeVariablesAndElements)
{
    BScriptParser parser(nullptr);
    auto& reg = parser.GetWatchingRegister();
    reg.insertVar(32770);
    reg.insertArrayIndex(32768, 5);
    reg.insertArrayIndex(32768, 2);
    reg.insertArrayIndex(32768, 5);
    EXPECT_EQ(reg.size(), 3u);
    {
        platform::RealtimeScope audio;
        EXPECT_TRUE(reg.isVarWatched(32768));
        EXPECT_TRUE(reg.isVarWatched(32770));
        EXPECT_FALSE(reg.isVarWatched(32769));
        EXPECT_TRUE(reg.isArrayIndexWatched(32768, 2));
        EXPECT_FALSE(reg.isArrayIndexWatched(32768, 3));
        EXPECT_FALSE(reg.isArrayIndexWatched(32768, -1)) << "registered by elements only";
        EXPECT_TRUE(reg.isArrayIndexWatched(32770, -1));
    }
    const auto range = reg.watchedIndicesRange(32768);
    std::vector<int> indices;
    for (auto it = range.first; it != range.second; ++it)
        indices.push_back(it->index);
    EXPECT_EQ(indices, (std::vector<int>{2, 5}));
    parser.Reset();
    EXPECT_FALSE(parser.GetWatchingRegister().isVarWatched(32770));
}

// ---- messages ------------------------------------------------------------------------------

struct DebugLog {
    struct Entry {
        int type;
        int line;
        std::string text;
    };
    std::vector<Entry> entries;
    // The test's own bookkeeping: the real link copies into a fixed-size message.
    static void sink(void* context, const BScriptParser&, int type, int line, const char* text)
    {
        platform::RealtimeScopePause bookkeeping;
        static_cast<DebugLog*>(context)->entries.push_back({type, line, text});
    }
};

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
    EXPECT_EQ(parser.GetNumErrors(), 0);
}

TEST(ScriptMessages, RunTimeMessagesFormatWithoutAllocating)
{
    BScriptParser parser(nullptr);
    parser.SetEnvironment(0, 3);
    DebugLog log;
    log.entries.reserve(16);
    parser.SetDebugMessageSink(&DebugLog::sink, &log);
    const std::string longText(400, 'x');
    parser.SetRunLine(41);
    {
        platform::RealtimeScope audio;
        parser.PrintScriptMessageWarning("control ID was not declared!", 17);
    }
    EXPECT_EQ(statusOf(parser), "SCRIPT WARNING (Line: 17, Script: 3):   control ID was not declared!");
    EXPECT_TRUE(parser.TakeStatusTextChanged());
    EXPECT_FALSE(parser.TakeStatusTextChanged());
    {
        platform::RealtimeScope audio;
        parser.PrintScriptMessageWarning(longText.c_str(), 1);
    }
    EXPECT_EQ(statusOf(parser).size(), 255u);
    {
        platform::RealtimeScope audio;
        parser.RuntimeInfoMessage(longText.c_str(), 5);
    }
    EXPECT_EQ(statusOf(parser), std::string(256, 'x'));
    {
        platform::RealtimeScope audio;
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

    ASSERT_EQ(log.entries.size(), 5u);
    EXPECT_EQ(log.entries[0].type, 2);
    EXPECT_EQ(log.entries[0].line, 17);
    EXPECT_EQ(log.entries[0].text, "control ID was not declared!");
    EXPECT_EQ(log.entries[2].type, 1);
    EXPECT_EQ(log.entries[3].text, "Array  \"%notes[5]\"  is out of bounds: index [7] is invalid. Default value 0 is used!");
    EXPECT_EQ(log.entries[3].line, 41);
    EXPECT_EQ(log.entries[4].text,
              "Array  \"%notes[5]\"  is out of bounds: index [-1] is invalid. Assignment has no effect!");
}

TEST(ScriptMessages, LogSwitchesSilenceTheirMessages)
{
    BScriptParser parser(nullptr);
    parser.SetLogSwitch(BScriptParser::kLogWarning, false);
    parser.PrintScriptMessageWarning("w", 1);
    parser.arrayOutOfBoundsWarning("%a", 1, 2, true);
    EXPECT_FALSE(parser.TakeStatusTextChanged());
    parser.RuntimeInfoMessage("info", 1);
    EXPECT_EQ(statusOf(parser), "info");
    parser.SetLogSwitch(BScriptParser::kLogMessage, false);
    parser.RuntimeInfoMessage("later", 1);
    EXPECT_EQ(statusOf(parser), "info");
    EXPECT_FALSE(parser.IsLogSwitchOn(7));
    parser.Reset();
    EXPECT_TRUE(parser.IsLogSwitchOn(BScriptParser::kLogWarning)) << "a new compile starts with logging on";
}

} // namespace
