// The UI statements of scripts: control declarations, menus, labels, units, defaults, table steps,
// placement, the view's size, help texts, titles, zones and level meters bound to controls. Scripts
// are compiled from text on a real engine; the statements that may run outside the init callback
// run in a note (or ui_control) callback under the real-time guard, as on the audio thread.

#include "../AudioSide.h"
#include "../ZonedInstrumentFixture.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BUIControlEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using P = BScriptParser;

// The slot the fixture installs its scripts in. The parser's environment, the engine calls and the
// program's per-slot arrays must agree on it, or the checks read another slot's state.
constexpr int kScriptSlot = 1;

// Every warning of a run, in order (fixed storage: the capture runs under the real-time guard).
struct Warnings {
    // A ninth warning before the next clear() is dropped. The rows expect two at most, so a run
    // that warns too often still shows up as a longer list.
    static constexpr int kMax = 8;
    int count = 0;
    char texts[kMax][256] = {};

    // Static, because the parser takes a plain function and a context pointer; the context is the
    // fixture's Warnings object. It runs inside the guarded callback, so it must not allocate.
    static void Sink(void* context, const BScriptParser&, int type, int, const char* text)
    {
        auto* w = static_cast<Warnings*>(context);
        // Messages of other types take no slot, so they neither count as warnings nor push one
        // out.
        if (type != 2 || w->count >= kMax)
            return;
        // Copies at most 255 characters, so a longer text is cut. strncpy fills the rest with
        // zeros, which wipes a longer text left from an earlier run; the last byte is never
        // written and keeps its initial zero as the terminator.
        std::strncpy(w->texts[w->count++], text, sizeof w->texts[0] - 1);
    }
    // The old texts stay in place: list() stops at count, and the next warning overwrites its
    // whole slot.
    void clear() { count = 0; }
    // Allocates, so call it after the guarded run, not within it. The two pointers step over whole
    // rows of 256 characters, so the braces select the iterator-range constructor and a row
    // becomes a string up to its terminator.
    std::vector<std::string> list() const { return {texts, texts + count}; }
};

// The warnings of a row that expects one (or none for null).
std::vector<std::string> Only(const char* warning)
{
    // Null becomes an empty list rather than a skipped check, so a row that expects no warning
    // fails when one arrives.
    return warning != nullptr ? std::vector<std::string>{warning} : std::vector<std::string>{};
}

// Compiles small scripts into one slot of a real instrument and reads the results back from the
// parser, the program and the engine. Compile() makes a new parser, so controls and variables
// start afresh for a table row, while the engine, the program and the Warnings object carry over
// between rows and are reset where a row depends on them. A control reference taken before a new
// Compile() belongs to the earlier parser and must be fetched again.
class ScriptUIStatementsTest : public tessora::test::ZonedInstrumentEngineTest {
public: // the row checks reach the controls through the fixture
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        // The end of init updates the MIDI mapping, which would recompile the instrument (and
        // drop a parser installed by hand) while the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
    }

    // Compiles `text` into a fresh script of slot 1 and runs its init callback.
    void Compile(const std::string& text)
    {
        // A new parser per call keeps the rows of a table independent: a value changed by one
        // script cannot reach the next.
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        // Attached before the init callback runs, so that its warnings are captured too. The
        // parser gets the address of the fixture's member, not a copy.
        parser->SetDebugMessageSink(&Warnings::Sink, &warnings);
        program->SetScriptParser(kScriptSlot, parser);
        parser->SetScriptText(text); // a slot in use, which the engine's control path looks for
        // A failed assertion leaves this function before the init callback runs, but it does not
        // end the calling test by itself.
        ASSERT_EQ(parser->ReadScript(text.c_str(), false, false), 0);
        ASSERT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText() << "\n" << text;
        // Init runs without an event and outside the real-time guard, unlike the note and
        // ui_control callbacks.
        parser->RunCallback(MPrsCallback::kInit, nullptr);
    }
    // Declares the controls of `init` (after the standard set below), then runs `body` once in
    // the note callback as the audio thread does; warnings from the note callback on.
    void RunInNote(const std::string& body, const std::string& init = "")
    {
        // The standard controls come first, so both `init` and `body` can name them. The text is
        // put together and compiled here, outside the guard.
        Compile("on init\n" + kControls + init + "end on\non note\n" + body + "\nend on\n");
        // Drops what the init callback reported. A row's expected warnings are therefore those of
        // `body` alone, even when `init` warns.
        warnings.clear();
        // Running init sets these flags. Clearing them here means that a flag found set afterwards
        // was set by the note callback.
        parser->uiLayoutChanged = false;
        parser->uiValuesChanged = false;
        note.program = 0;
        note.note = 60;
        note.velocity = 100;
        // The guard covers the callback run and nothing else; compiling and the later checks may
        // allocate.
        audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, &note); });
    }
    // Warnings of the init callback alone.
    void RunInit(const std::string& init)
    {
        // Cleared before compiling, the reverse of RunInNote(), because here the init callback's
        // own warnings are the result.
        warnings.clear();
        Compile("on init\n" + kControls + init + "end on\n");
    }
    // The cast is not checked at run time: Control must be the type that matches the script's
    // declaration of `name`, for example UIKnobControl for a ui_knob.
    template <class Control>
    Control& control(const char* name)
    {
        // The name includes its prefix character, as in "$k" or "%t". It is looked up as a
        // variable first, and the variable's id then finds the control.
        P::UIControl* c = parser->getControlById(parser->LookupVariable(name));
        EXPECT_NE(c, nullptr) << name;
        return *static_cast<Control*>(c);
    }
    int value(const char* name)
    {
        int v = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, v)) << name;
        return v;
    }

    // A knob 0..100, a reversed knob 100..0, a slider, a menu of three items, a table of 32
    // columns, a waveform, a level meter, a label and a file selector; $r receives values.
    const std::string kControls = "declare $r := 77\n"
                                  "declare ui_knob $k(0, 100, 1)\n"
                                  "declare ui_knob $rev(100, 0, 1)\n"
                                  "declare ui_slider $sl(10, 20)\n"
                                  "declare ui_menu $m\n"
                                  "add_menu_item($m, \"one\", 10)\n"
                                  "add_menu_item($m, \"two\", 20)\n"
                                  "add_menu_item($m, \"three\", 30)\n"
                                  "declare ui_table %t[32](2, 2, 100)\n"
                                  "declare ui_waveform $w(2, 3)\n"
                                  "declare ui_level_meter $lm\n"
                                  "declare ui_label $l(2, 1)\n"
                                  "declare ui_file_selector $fs\n";

    // The parser of the latest Compile(); null until the first one.
    BScriptParser* parser = nullptr;
    Warnings warnings;
    // Kept in the fixture and filled in again before each note run, so the event outlives the
    // callback that receives it.
    BNoteEvent note;
};

// ---- declarations and menus -----------------------------------------------------------------------

TEST_F(ScriptUIStatementsTest, DeclarationsInitialiseTheirControlsAndMenusDropTheirPlaceholder)
{
    // Both declarations go beyond a limit: the value edit's range of -5 to 300, and the table's
    // width of 9 grid cells.
    RunInit("declare ui_value_edit $v(-5, 300, 0)\ndeclare ui_table %t2[4](9, 1, -50)\n");
    const auto& knob = control<P::UIKnobControl>("$k");
    EXPECT_EQ(knob.minimum, 0);
    EXPECT_EQ(knob.maximum, 100);
    EXPECT_EQ(knob.defaultValue, 0);
    // A range given from high to low is kept as written, not swapped, and the control starts at
    // the first bound: 100 here.
    const auto& reversed = control<P::UIKnobControl>("$rev");
    EXPECT_EQ(reversed.minimum, 100);
    EXPECT_EQ(reversed.value, 100);
    EXPECT_EQ(control<P::UISliderControl>("$sl").defaultValue, 10);
    // A ratio of 0 shows notes: the range is cut to 0..127.
    const auto& edit = control<P::UIValueEditControl>("$v");
    EXPECT_EQ(edit.minimum, 0);
    EXPECT_EQ(edit.maximum, 127);
    const auto& table = control<P::UITableControl>("%t2");
    // The width of 9 is cut to 6 cells; the height of 1 stays.
    EXPECT_EQ(table.gridWidth, 6);
    EXPECT_EQ(table.gridHeight, 1);
    // A negative table range is stored with its sign.
    EXPECT_EQ(table.range, -50);
    EXPECT_EQ(control<P::UIWaveFormControl>("$w").gridHeight, 3);
    EXPECT_EQ(control<P::UILabelControl>("$l").gridWidth, 2);

    const auto& items = control<P::UIMenuControl>("$m").items;
    // As many items as add_menu_item calls, so nothing else is left in the list.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "one");
    EXPECT_EQ(items[2].value, 30);
    EXPECT_TRUE(items[1].visible);
    EXPECT_TRUE(parser->uiLayoutChanged);
    // Cutting the value edit's range and the table's width in a declaration gives no warning,
    // unlike the clamping in the control statements tested below.
    EXPECT_EQ(warnings.count, 0);
}

// ---- menu items --------------------------------------------------------------------------------

TEST_F(ScriptUIStatementsTest, MenuItemStatementsCheckTheMenuAndTheIndex)
{
    // One statement, or a short sequence, run in a note callback on a newly compiled menu.
    struct Row {
        const char* body;
        std::vector<std::string> warnings;
        int result; // $r afterwards: 77 when nothing assigned, 0 when the value is refused
        std::function<void(const P::UIMenuControl&)> check;
    };
    // Looks at the middle item, which the writing rows address. Its values are those that
    // kControls gives it.
    const auto unchanged = [](const P::UIMenuControl& m) {
        EXPECT_EQ(m.items[1].value, 20);
        EXPECT_EQ(m.items[1].text, "two");
        EXPECT_TRUE(m.items[1].visible);
    };
    // Reads and writes treat a bad index differently. Reading index 5 or -1 warns and assigns 0,
    // while writing index 3 of the three-item menu does nothing and stays silent. A control of the
    // wrong kind and an id with no control behind it have separate texts. The row that hides an
    // item and reads it back also yields 0, but its empty warning list tells that apart from a
    // refused read.
    const std::vector<Row> rows = {
        {"$r := get_menu_item_value(get_ui_id($m), 2)", {}, 30, unchanged},
        {"$r := get_menu_item_value(get_ui_id($m), 5)", {"get_menu_item_value() had no valid parameters!"}, 0,
         unchanged},
        {"$r := get_menu_item_value(get_ui_id($m), -1)", {"get_menu_item_value() had no valid parameters!"}, 0,
         unchanged},
        {"$r := get_menu_item_value(get_ui_id($k), 0)", {"get_menu_item_value() had no valid parameters!"}, 0,
         unchanged},
        {"$r := get_menu_item_value(12, 0)", {"get_menu_item_value(): control ID was not declared"}, 0, unchanged},
        {"$r := get_menu_item_visibility(get_ui_id($m) + 1000, 0)",
         {"get_menu_item_visibility(): control ID was not declared"}, 0, unchanged},
        {"set_menu_item_visibility(get_ui_id($m), 1, 0)\n$r := get_menu_item_visibility(get_ui_id($m), 1)", {}, 0,
         [](const P::UIMenuControl& m) { EXPECT_FALSE(m.items[1].visible); }},
        {"$r := get_menu_item_visibility(get_ui_id($m), 1)", {}, 1, unchanged},
        {"set_menu_item_value(get_ui_id($m), 1, -4)", {}, 77,
         [](const P::UIMenuControl& m) { EXPECT_EQ(m.items[1].value, -4); }},
        {"set_menu_item_str(get_ui_id($m), 1, \"a much longer text than the item had before\")", {}, 77,
         [](const P::UIMenuControl& m) { EXPECT_EQ(m.items[1].text, "a much longer text than the item had before"); }},
        {"set_menu_item_value(get_ui_id($m), 3, 1)", {}, 77, unchanged},
        {"set_menu_item_visibility(get_ui_id($k), 1, 0)", {"set_menu_item_visibility() control is not a menu!"}, 77,
         unchanged},
        {"set_menu_item_value(get_ui_id($k), 1, 0)", {"set_menu_item_value() control is not a menu!"}, 77, unchanged},
        {"set_menu_item_str(get_ui_id($k), 1, \"x\")", {"set_menu_item_str() control is not a menu!"}, 77, unchanged},
        {"set_menu_item_str(5, 1, \"x\")", {"control ID was not declared"}, 77, unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        RunInNote(row.body);
        EXPECT_EQ(warnings.list(), row.warnings);
        EXPECT_EQ(value("$r"), row.result);
        // Fetched after the run, because RunInNote() has replaced the parser and its controls.
        row.check(control<P::UIMenuControl>("$m"));
    }
}

// ---- knobs, tables, parts ----------------------------------------------------------------------

TEST_F(ScriptUIStatementsTest, ControlStatementsClampTheirArgumentsWithTheirWarnings)
{
    struct Row {
        const char* body;
        const char* warning; // null: none
        // Receives the fixture, since the controls exist only once the row has run. The lambdas
        // take it as auto&, so their calls need the `template` keyword before control<...>.
        std::function<void(ScriptUIStatementsTest&)> check;
        // Whether the statement sets uiValuesChanged. The skin offset rows expect it to stay
        // false.
        bool marksValues = true;
    };
    const char* const defval = "wrong parameter value in set_knob_defval()!";
    const char* const steps = "wrong parameter value in set_table_steps_shown()!";
    // Bad arguments end in one of two ways. Steps and defaults go to the nearest limit: 40 steps
    // on 32 columns become 32, and a default of 25 on the 10..20 slider becomes 20. Unit, hidden
    // parts and skin offset fall back to 0 instead: the unit was 2 before the refused 7 and is 0
    // after it, so the earlier value is not kept.
    const std::vector<Row> rows = {
        {"set_table_steps_shown(%t, 40)", steps,
         [](auto& t) { EXPECT_EQ(t.template control<P::UITableControl>("%t").stepsShown, 32); }},
        {"set_table_steps_shown(%t, 0)", steps,
         [](auto& t) { EXPECT_EQ(t.template control<P::UITableControl>("%t").stepsShown, 1); }},
        {"set_table_steps_shown(%t, 7)", nullptr,
         [](auto& t) { EXPECT_EQ(t.template control<P::UITableControl>("%t").stepsShown, 7); }},
        // A range given from 100 down to 0 clamps into 0..100.
        {"set_knob_defval($rev, 150)", defval,
         [](auto& t) { EXPECT_EQ(t.template control<P::UIKnobControl>("$rev").defaultValue, 100); }},
        {"set_knob_defval($rev, -5)", defval,
         [](auto& t) { EXPECT_EQ(t.template control<P::UIKnobControl>("$rev").defaultValue, 0); }},
        {"set_knob_defval($rev, 40)", nullptr,
         [](auto& t) { EXPECT_EQ(t.template control<P::UIKnobControl>("$rev").defaultValue, 40); }},
        {"set_knob_defval($sl, 25)", defval,
         [](auto& t) { EXPECT_EQ(t.template control<P::UISliderControl>("$sl").defaultValue, 20); }},
        {"set_knob_unit($k, 7)", "wrong parameter value in set_knob_unit()!",
         [](auto& t) { EXPECT_EQ(t.template control<P::UIKnobControl>("$k").unit, 0); }},
        {"set_knob_unit($k, 4)", nullptr,
         [](auto& t) { EXPECT_EQ(t.template control<P::UIKnobControl>("$k").unit, 4); }},
        {"set_knob_label($k, \"Cutoff frequency of the filter\")", nullptr,
         [](auto& t) { EXPECT_EQ(t.template control<P::UIKnobControl>("$k").label, "Cutoff frequency of the filter"); }},
        {"hide_part($k, 40)", "wrong parameter value in hide_part()!",
         [](auto& t) { EXPECT_EQ(t.template control<P::UIKnobControl>("$k").hide, 0); }},
        {"hide_part($k, 16)", nullptr, [](auto& t) { EXPECT_EQ(t.template control<P::UIKnobControl>("$k").hide, 16); }},
        {"set_skin_offset(-3)", "set_skin_offset(): wrong parameter",
         [](auto& t) { EXPECT_EQ(t.parser->GetSkinOffset(), 0); }, false},
        {"set_skin_offset(24)", nullptr, [](auto& t) { EXPECT_EQ(t.parser->GetSkinOffset(), 24); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        // Values set beforehand show what a refused or clamped argument leaves.
        RunInNote(row.body, "set_knob_unit($k, 2)\nhide_part($k, 8)\nset_skin_offset(9)\n");
        EXPECT_EQ(warnings.list(), Only(row.warning));
        row.check(*this);
        // A clamped or refused argument marks the values as changed just as a valid one does.
        EXPECT_EQ(parser->uiValuesChanged, row.marksValues);
    }
}

// ---- placement ---------------------------------------------------------------------------------

TEST_F(ScriptUIStatementsTest, MoveControlPlacesOnTheGridOrHidesAndMoveControlPxPlacesInPixels)
{
    // The body runs in the note callback and `init` before it, so a row can set the number of rows
    // that limits the y position.
    struct Row {
        const char* body;
        const char* init;
        std::vector<std::string> warnings;
        bool hidden;
        int x, y;
        int gridX, gridY; // -1: not placed on the grid
        bool inPixels;
    };
    const std::string wrongX = "move_control(): wrong x-position (must be btw. 0 and 6)";
    // Script positions count from 1, stored ones from 0, with steps of 92 pixels across and 21
    // down: (3, 2) is stored as (2, 1) and lies at 184, 21. Positions are clamped before they are
    // converted, so x 9 becomes 6, stored as 5, at 460. An x of -2 becomes 0, which hides the
    // control whatever y says. Two rows allow y up to 4, so 5 ends at 3 * 21 = 63. Pixel positions
    // are cut to 0..1000 across and 750 down.
    const std::vector<Row> rows = {
        {"move_control($k, 0, 0)", "", {}, true, 0, 0, -1, -1, false},
        {"move_control($k, 3, 2)", "", {}, false, 184, 21, 2, 1, false},
        {"move_control($k, 9, 1)", "", {wrongX}, false, 460, 0, 5, 0, false},
        {"move_control($k, -2, 3)", "", {wrongX}, true, 0, 0, -1, -1, false},
        // Without rows set the row limit is 6; with 2 rows it is 4.
        {"move_control($k, 1, 7)", "", {"move_control(): wrong y-position"}, false, 0, 105, 0, 5, false},
        {"move_control($k, 1, 5)", "set_ui_height(2)\n", {"move_control(): wrong y-position"}, false, 0, 63, 0, 3, false},
        {"move_control($k, 2, 16)", "set_ui_height(8)\n", {}, false, 92, 315, 1, 15, false},
        {"move_control_px($k, -5, 800)",
         "",
         {"move_control_px(): wrong x-position", "move_control_px(): wrong y-position"},
         false,
         0,
         750,
         -1,
         -1,
         true},
        {"move_control_px($k, 1200, 30)", "", {"move_control_px(): wrong x-position"}, false, 1000, 30, -1, -1, true},
        // The grid takes over from a pixel position again.
        {"move_control_px($k, 10, 10)\nmove_control($k, 2, 2)", "", {}, false, 92, 21, 1, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        // The control starts hidden, so that a placement shows it.
        RunInNote(row.body, std::string("hide_part($k, 16 .or. 1)\n") + row.init);
        EXPECT_EQ(warnings.list(), row.warnings);
        const auto& k = control<P::UIKnobControl>("$k");
        // Bit 16 hides the whole control. Both bits are set before the run, so a placement must
        // clear this one and leave bit 1 alone.
        EXPECT_EQ((k.hide & 16) != 0, row.hidden);
        EXPECT_EQ(k.hide & 1, 1) << "other hidden parts stay";
        EXPECT_EQ(k.x, row.x);
        EXPECT_EQ(k.y, row.y);
        EXPECT_EQ(k.gridX, row.gridX);
        EXPECT_EQ(k.gridY, row.gridY);
        // The grid and pixel placements exclude each other: a pixel position resets the grid cell
        // to -1, and a later move_control clears this flag.
        EXPECT_EQ(k.positionedInPixels, row.inPixels);
        EXPECT_TRUE(parser->uiValuesChanged);
    }
}

// ---- the view's size ---------------------------------------------------------------------------

TEST_F(ScriptUIStatementsTest, ViewSizeStatementsClampAndDeriveRowsAndHeight)
{
    struct Row {
        const char* statement;
        const char* warning; // null: none
        // The first three are the parser's values, where 0 means that no statement has set them;
        // the last is the width stored in the program for this slot.
        int rows, heightPx, widthPx, instrumentWidth;
    };
    const char* const rowsWarning = "the number of rows in the script UI must be between 1 and 8";
    const char* const heightWarning = "the height of the script UI must be between 50 and 750";
    const char* const widthWarning = "the width of the script UI must be between 633 and 1000";
    // The height for a row count does not grow evenly: 56, 92, 133 and 177 pixels for one to four
    // rows. A height in pixels is kept as given and the rows follow from it, so 134 stays 134 and
    // counts as 3 rows. That derived count may exceed the 8 that set_ui_height accepts: 900 is cut
    // to 750, which gives 17.
    const std::vector<Row> rows = {
        {"set_ui_height(0)", rowsWarning, 1, 56, 0, 633},
        {"set_ui_height(1)", nullptr, 1, 56, 0, 633},
        {"set_ui_height(2)", nullptr, 2, 92, 0, 633},
        {"set_ui_height(3)", nullptr, 3, 133, 0, 633},
        {"set_ui_height(4)", nullptr, 4, 177, 0, 633},
        {"set_ui_height(8)", nullptr, 8, 345, 0, 633},
        {"set_ui_height(12)", rowsWarning, 8, 345, 0, 633},
        {"set_ui_height_px(20)", heightWarning, 1, 50, 0, 633},
        {"set_ui_height_px(92)", nullptr, 2, 92, 0, 633},
        {"set_ui_height_px(134)", nullptr, 3, 134, 0, 633},
        {"set_ui_height_px(177)", nullptr, 4, 177, 0, 633},
        {"set_ui_height_px(900)", heightWarning, 17, 750, 0, 633},
        {"set_ui_width_px(700)", nullptr, 0, 0, 700, 700},
        {"set_ui_width_px(100)", widthWarning, 0, 0, 633, 633},
        {"set_ui_width_px(1400)", widthWarning, 0, 0, 1000, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statement);
        // The program outlives the row's parser, so a width stored by one row would still be there
        // in the next. Height rows expect to find this value untouched.
        program->uiInfo.perfViewWidths[kScriptSlot] = 633;
        // Run in init, so the warnings compared below are those of the init callback.
        RunInit(std::string(row.statement) + "\n");
        EXPECT_EQ(warnings.list(), Only(row.warning));
        EXPECT_EQ(parser->GetUIRows(), row.rows);
        EXPECT_EQ(parser->GetUIHeightPx(), row.heightPx);
        EXPECT_EQ(parser->GetUIWidthPx(), row.widthPx);
        EXPECT_EQ(program->uiInfo.perfViewWidths[kScriptSlot], row.instrumentWidth);
        EXPECT_TRUE(parser->uiLayoutChanged);
    }
}

// ---- zones, level meters, file selectors -------------------------------------------------------

TEST_F(ScriptUIStatementsTest, AttachZoneBindsAnExistingZoneAndMarksTheInstrument)
{
    const int zone = addZone(0, 0, 127);
    const int uniqueId = 4711;
    // attach_zone looks zones up by this id, not by the index that addZone returned; the two
    // differ here so that a mix-up shows.
    program->GetZone(zone)->uniqueID = uniqueId;
    struct Row {
        int zoneId;
        int storedId;
        const char* warning;
    };
    // The second id, 5711, belongs to no zone: the control then stores -1.
    for (const Row& row : {Row{uniqueId, uniqueId, nullptr}, Row{uniqueId + 1000, -1, "attach_zone(): zone not found!"}}) {
        SCOPED_TRACE(row.zoneId);
        // Belongs to the program and would still be set from the first pass, so it is reset before
        // the second.
        program->zoneAttachChanged.store(0);
        RunInNote("attach_zone($w, " + std::to_string(row.zoneId) + ", 5)");
        EXPECT_EQ(warnings.list(), Only(row.warning));
        const auto& w = control<P::UIWaveFormControl>("$w");
        EXPECT_EQ(w.zoneId, row.storedId);
        // The flags are stored and the instrument is marked even when the zone is not found.
        EXPECT_EQ(w.flags, 5);
        EXPECT_EQ(program->zoneAttachChanged.load(), 1);
        EXPECT_TRUE(parser->uiValuesChanged);
    }
}

TEST_F(ScriptUIStatementsTest, AttachLevelMeterStoresSourcesAndRefusesBadChannelsAndIndexes)
{
    struct Row {
        const char* args; // after the control id
        // Arguments are stored in order until one is refused, and the rest keep their declared
        // values. With channel 16 the source and its index are in place, but channel stays 0 and
        // the valid generic index 7 is not stored. With generic index 16 the channel 4 has already
        // been stored. A generic index of -1 is accepted without a warning.
        const char* warning;
        int source, sourceIndex, channel, genericIndex;
    };
    // The meter starts as declared: sources -1, channel 0, generic index -1.
    const std::vector<Row> rows = {
        {"2, 3, 15, 7", nullptr, 2, 3, 15, 7},
        {"2, 3, 4, -1", nullptr, 2, 3, 4, -1},
        {"2, 3, 16, 7", "attach_level_meter(): channel index is not valid", 2, 3, 0, -1},
        {"2, 3, -1, 7", "attach_level_meter(): channel index is not valid", 2, 3, 0, -1},
        {"2, 3, 4, 16", "attach_level_meter(): generic index is not valid", 2, 3, 4, -1},
        {"2, 3, 4, -2", "attach_level_meter(): generic index is not valid", 2, 3, 4, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        RunInNote(std::string("attach_level_meter(get_ui_id($lm), ") + row.args + ")");
        EXPECT_EQ(warnings.list(), Only(row.warning));
        const auto& lm = control<P::UILevelMeterControl>("$lm");
        EXPECT_EQ(lm.source, row.source);
        EXPECT_EQ(lm.sourceIndex, row.sourceIndex);
        EXPECT_EQ(lm.channel, row.channel);
        EXPECT_EQ(lm.genericIndex, row.genericIndex);
    }
    // An existing control of the wrong kind and an id without a control are refused with different
    // texts.
    RunInNote("attach_level_meter(get_ui_id($k), 1, 1, 1, 1)");
    EXPECT_EQ(warnings.list(), std::vector<std::string>{"attach_level_meter(): control ID is not valid!"});
    RunInNote("attach_level_meter(100, 1, 1, 1, 1)");
    EXPECT_EQ(warnings.list(), std::vector<std::string>{"control ID was not declared"});
}

TEST_F(ScriptUIStatementsTest, FsNavigateStepsTheFileSelectorFromItsCallback)
{
    // Compiled directly rather than through RunInNote(), because the statements must run in the
    // file selector's own ui_control callback.
    Compile("on init\n" + kControls + "end on\n"
            "on ui_control($fs)\n"
            "  fs_navigate(get_ui_id($fs), 0)\n  fs_navigate(get_ui_id($fs), 1)\n  fs_navigate(get_ui_id($fs), 5)\n"
            "  fs_navigate(get_ui_id($k), 1)\n"
            "end on\n");
    warnings.clear();
    // The engine's calls expect the control type in another numbering than the script_ui
    // constants, hence the translation.
    const int type = P::UIControl::backTranslateControlTypesEnum(script_ui::kFileSelector);
    // Goes through the engine, which finds the script by program and slot, instead of calling the
    // parser as RunInNote() does.
    audioSide([&] { engine->IO_InsertScriptUICallbackEvent(0, kScriptSlot, type, 0, true, true); });
    // -1, +1, +1; the knob is no file selector.
    EXPECT_EQ(control<P::UIFileSelectorControl>("$fs").navigationCounter, 1);
    EXPECT_EQ(warnings.list(), std::vector<std::string>{"file selector ID was not declared!"});
}

// ---- init-only statements: help texts, fonts, titles, dynamic parameter names --------------------

TEST_F(ScriptUIStatementsTest, InitStatementsReachTheEngineAndTheProgram)
{
    // One init callback covers several cases: the second help text replaces the first, and the
    // names for indexes 64 and -1 fall outside the 64 entries and are dropped.
    RunInit("set_control_help($k, \"first help\")\nset_control_help($k, \"second help\")\n"
            "$r := get_font_id(\"Sans 12\")\ndeclare $f2\n$f2 := get_font_id(\"Sans 14\")\n"
            "set_group_dyn_par_name(3, \"Drive\")\nset_group_dyn_par_name(64, \"Lost\")\n"
            "set_group_dyn_par_name(-1, \"Lost\")\nset_script_title(\"Pad \" & 7)\n");
    // The two dropped names cause no warning.
    EXPECT_EQ(warnings.count, 0);
    const int knobType = P::UIControl::backTranslateControlTypesEnum(script_ui::kKnob);
    // The last argument selects among controls of one type: 0 is $k, the first knob declared.
    const char* help = engine->IO_GetScriptUIControlHelpString(0, kScriptSlot, knobType, 0);
    ASSERT_NE(help, nullptr);
    EXPECT_STREQ(help, "second help");
    // Font ids follow the order of the requests: the first new name gets 6789 and the next 6790,
    // matching their places in the font list.
    EXPECT_EQ(value("$r"), 6789);
    EXPECT_EQ(value("$f2"), 6790);
    EXPECT_EQ(parser->GetDynamicFonts(), (std::vector<std::string>{"Sans 12", "Sans 14"}));
    // Fatal on failure, because the next check indexes the vector.
    ASSERT_EQ(program->dynamicParameterNames.size(), 64u);
    EXPECT_EQ(program->dynamicParameterNames[3], "Drive");
    for (const std::string& name : program->dynamicParameterNames)
        EXPECT_NE(name, "Lost");
    // The & operator joins the integer 7 to the text.
    EXPECT_STREQ(program->scriptPars[kScriptSlot].description.c_str(), "Pad 7");
}

TEST_F(ScriptUIStatementsTest, MultiScriptTitlesGoToTheMulti)
{
    auto* multi = new BScriptParser(engine.get());
    // Program -1 makes this a script of the multi, here in slot 2, so its title belongs in the
    // bank's script parameters.
    multi->SetEnvironment(-1, 2);
    ASSERT_EQ(multi->ReadScript("on init\n  set_script_title(\"Multi title\")\nend on\n", false, false), 0);
    ASSERT_EQ(multi->GetNumErrors(), 0) << multi->GetFirstErrorText();
    multi->RunCallback(MPrsCallback::kInit, nullptr);
    EXPECT_STREQ(bank->scriptPars[2].description.c_str(), "Multi title");
    // The program has a slot 2 as well; its title must stay empty.
    EXPECT_EQ(program->scriptPars[2].description.Length(), 0);
    // This parser was never handed to a program through SetScriptParser(), so the test deletes it
    // itself.
    delete multi;
}

} // namespace
