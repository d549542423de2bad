// set_control_par, get_control_par and their array and text forms, and the waveform properties,
// compiled from script text and run on a real engine: init on the compiling thread, the other
// callbacks under the real-time guard as on the audio thread. Values a script sets are read back
// through get_control_par and through the control records themselves.

#include "../AudioSide.h"
#include "../ScriptSlotSetup.h"
#include "../ScriptWarningLog.h"
#include "../ZonedInstrumentFixture.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tessora::test::ScriptWarningLog;

// Being other than 0, the slot shows up in every place where results are kept by slot. The
// automation tags below, for example, move up by 512 * 1, which slot 0 would hide.
constexpr int kScriptSlot = 1;

// A test calls Compile first, which installs a parser, compiles the text and runs init. RunNote
// then runs the note callback of that same parser. Results come back in three ways: through the
// script variables $r and @s, through the control records that Get returns, and through the texts
// and count in log.
class ScriptControlParametersTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        // The end of init updates the MIDI mapping, which would recompile the instrument (and
        // drop a parser installed by hand) while the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
    }

    // Compiles `init` and `note` into a fresh script of slot 1 and runs its init callback.
    // "#name#" stands for the control id of a table or XY pad (get_ui_id takes $ names only): the
    // declarations are compiled alone first, which gives every variable the id it gets then.
    void Compile(std::string init, std::string note = "")
    {
        // The character # is reserved for markers here: every # in either text is taken as the
        // start of one and needs a closing partner. Texts without it skip the extra compile.
        if (init.find('#') != std::string::npos || note.find('#') != std::string::npos) {
            std::string declarations;
            for (std::size_t at = 0; at < init.size();) {
                // The last line may have no newline, so find returns npos. Clamping it to the size
                // matters for the loop too: npos + 1 wraps round to 0 and the scan would start
                // over for ever.
                const std::size_t end = std::min(init.find('\n', at), init.size());
                const std::string line = init.substr(at, end - at);
                // Only lines that begin with the word at column zero count. An indented
                // declaration in init would be missed in this pass, and the ids of the variables
                // after it could differ from those in the final script.
                if (line.rfind("declare", 0) == 0)
                    declarations += line + "\n";
                // After an unterminated last line this is size + 1, which ends the loop as well.
                at = end + 1;
            }
            // The parser made here serves only for looking up ids. The ids carry over because
            // CompileText puts the same $r and @s in front both times and the declarations keep
            // their order.
            CompileText(declarations, "");
            for (std::string* text : {&init, &note})
                for (std::size_t at; (at = text->find('#')) != std::string::npos;) {
                    // In "#%t#" the marker starts at 0 and ends at 3: the name is the two
                    // characters between, and all four are replaced by the decimal id. The digits
                    // contain no #, so the search, which restarts at the beginning of the text,
                    // comes to an end.
                    const std::size_t end = text->find('#', at + 1);
                    text->replace(at, end - at + 1, std::to_string(Id(text->substr(at + 1, end - at - 1).c_str())));
                }
        }
        // The full text gets a parser of its own, so nothing but the ids is taken over from the
        // pass above.
        CompileText(init, note);
    }
    // Compiles exactly the text it is given, with no marker handling, and leaves parser pointing
    // at the new script. The log is not cleared here, so warnings from init can be checked before
    // RunNote resets them.
    void CompileText(const std::string& init, const std::string& note)
    {
        // Ids and references taken from the previous parser belong to the previous script; look
        // them up again after each compile.
        parser = tessora::test::InstallScriptParser(*engine, *program, kScriptSlot, &log);
        // $r and @s are declared ahead of the test's own text, so every script can hand back one
        // integer and one text. A test must not declare them again.
        const std::string text = "on init\n  declare $r\n  declare @s\n" + init + "\nend on\non note\n" + note +
                                 "\nend on\n";
        tessora::test::CompileAndRunInit(*parser, text);
    }
    // The note callback, as the audio thread runs it; warnings and marks counted from here on.
    void RunNote()
    {
        // From here the count covers the note callback alone. A test that wants to check warnings
        // from init has to do so before it calls RunNote.
        log.count = 0;
        log.last[0] = '\0';
        // Both marks are cleared because one left over from init would make a check for a set mark
        // pass, and a check for an unset one fail, whatever the callback did.
        parser->controlsChanged = false;
        parser->uiLayoutChanged = false;
        // The event is the same for every run. The scripts in these tests read neither its note
        // nor its velocity, so the values have no influence on the results.
        noteEvent.program = 0;
        noteEvent.note = 60;
        noteEvent.velocity = 100;
        audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, &noteEvent); });
    }
    // A failed lookup is reported under the variable's name but does not stop the test; the
    // function then returns 0 and the comparison after it still runs.
    int Value(const char* name)
    {
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, value)) << name;
        return value;
    }
    // Works as Value does for text variables, with an empty text after a failed lookup.
    std::string Text(const char* name)
    {
        std::string value;
        EXPECT_TRUE(parser->GetVariableValueS(name, 0, value)) << name;
        return value;
    }
    // The name includes its type character, as in "$k", "%t" or "?xy". The id is valid for the
    // parser of the latest compile.
    int Id(const char* name) { return parser->LookupVariable(name); }
    template <class Control>
    Control& Get(const char* name)
    {
        // The name must be that of a declared control, and Control must be the record type that
        // fits its declaration: the static_cast below does not check it.
        auto* control = parser->getControlById(Id(name));
        EXPECT_NE(control, nullptr) << name;
        return *static_cast<Control*>(control);
    }

    // Null until the first Compile and replaced by each later one. The fixture never deletes it.
    BScriptParser* parser = nullptr;
    // Each installed parser is given the address of this one log, so it collects warnings across
    // several compiles within a test.
    ScriptWarningLog log;
    // Passed by pointer to the note callback and reused by every RunNote.
    BNoteEvent noteEvent;
};

// ---- integer parameters ----------------------------------------------------------------------

TEST_F(ScriptControlParametersTest, KnobRangeDefaultAndUnitFromTheScriptReadBack)
{
    // Init sets everything and the note callback only reads, so the values must survive from one
    // callback to the other. The 500 lies outside -20..80 on purpose.
    Compile("declare ui_knob $k(-20, 80, 1)\n"
            "set_control_par(get_ui_id($k), $CONTROL_PAR_DEFAULT_VALUE, 30)\n"
            "set_control_par(get_ui_id($k), $CONTROL_PAR_UNIT, 3)\n"
            "set_control_par_str(get_ui_id($k), $CONTROL_PAR_LABEL, \"Cutoff\")\n"
            "set_control_par(get_ui_id($k), $CONTROL_PAR_VALUE, 500)\n",
            "$r := get_control_par(get_ui_id($k), $CONTROL_PAR_MIN_VALUE) * 1000000 + "
            "(get_control_par(get_ui_id($k), $CONTROL_PAR_MAX_VALUE) + 100) * 10000 + "
            "get_control_par(get_ui_id($k), $CONTROL_PAR_DEFAULT_VALUE) * 100 + "
            "get_control_par(get_ui_id($k), $CONTROL_PAR_UNIT)\n"
            "@s := get_control_par_str(get_ui_id($k), $CONTROL_PAR_LABEL)");
    RunNote();
    // Four reads share one integer, each with its own power of ten: -20,000,000 + 1,800,000 +
    // 3,000 + 3 = -18,196,997. The 1,800,000 is the maximum 80 plus 100, times 10,000.
    EXPECT_EQ(Value("$r"), -20 * 1000000 + 180 * 10000 + 30 * 100 + 3);
    EXPECT_EQ(Text("@s"), "Cutoff");
    const auto& knob = Get<BScriptParser::UIKnobControl>("$k");
    EXPECT_EQ(knob.minimum, -20);
    EXPECT_EQ(knob.maximum, 80);
    EXPECT_EQ(knob.defaultValue, 30);
    EXPECT_EQ(knob.unit, 3);
    EXPECT_EQ(knob.value, 80) << "a value clamped into the range";
    const int id = Id("$k");
    // The same two values again, now asked for by parameter number instead of by the script's
    // names, which ties 13 and 18 to the default value and the unit.
    EXPECT_EQ(parser->DoGetControlPar(id, 13), 30);
    EXPECT_EQ(parser->DoGetControlPar(id, 18), 3);
    EXPECT_EQ(log.count, 0) << log.last;
}

// Each row runs one statement on a freshly compiled control in the note callback and reads one
// parameter back, with whether the controls-changed mark was set.
TEST_F(ScriptControlParametersTest, PlacementHideAndDefaultsAsTheTableSays)
{
    // The statement holds only the parameter and its value; the loop adds the call and the
    // control. "$CONTROL_PAR_HIDE, 20" on a button becomes set_control_par(get_ui_id($c),
    // $CONTROL_PAR_HIDE, 20). The parameter read back may be another than the one set, as where a
    // grid column is read as a pixel position.
    struct Row {
        const char* declare;
        const char* statement; // on the control $c
        const char* readPar;
        int expected;
        bool marked;
    };
    // Values out of range end in different ways. Some are clamped: position 2000 becomes 1000,
    // mouse behaviour -9000 becomes -5000. A knob default of 11 in 0..10 is refused and reads 0,
    // where clamping would give 10. Colour 2131899478 is 0x7f123456 and loses its top byte. Grid
    // column 0 gives position 0 but reads back as column 1, and column 9 ends at 460, column 6.
    // The label row sets a parameter that labels do not take, so its position stays 0 and no mark
    // is set.
    const Row rows[] = {
        {"ui_button $c", "$CONTROL_PAR_GRID_X, 0", "$CONTROL_PAR_POS_X", 0, true},
        {"ui_button $c", "$CONTROL_PAR_GRID_X, 0", "$CONTROL_PAR_GRID_X", 1, true},
        {"ui_button $c", "$CONTROL_PAR_GRID_X, 9", "$CONTROL_PAR_POS_X", 460, true},
        {"ui_button $c", "$CONTROL_PAR_GRID_X, 9", "$CONTROL_PAR_GRID_X", 6, true},
        {"ui_button $c", "$CONTROL_PAR_GRID_Y, 20", "$CONTROL_PAR_POS_Y", 15 * 21, true},
        {"ui_button $c", "$CONTROL_PAR_HIDE, 300", "$CONTROL_PAR_HIDE", 16, true},
        {"ui_button $c", "$CONTROL_PAR_HIDE, 20", "$CONTROL_PAR_HIDE", 20, true},
        {"ui_button $c", "$CONTROL_PAR_POS_X, 2000", "$CONTROL_PAR_POS_X", 1000, true},
        {"ui_button $c", "$CONTROL_PAR_HEIGHT, -5", "$CONTROL_PAR_HEIGHT", 0, true},
        {"ui_knob $c(0, 10, 1)", "$CONTROL_PAR_WIDTH, 300", "$CONTROL_PAR_WIDTH", 0, true},
        {"ui_knob $c(0, 10, 1)", "$CONTROL_PAR_DEFAULT_VALUE, 11", "$CONTROL_PAR_DEFAULT_VALUE", 0, false},
        {"ui_knob $c(0, 10, 1)", "$CONTROL_PAR_DEFAULT_VALUE, 10", "$CONTROL_PAR_DEFAULT_VALUE", 10, false},
        {"ui_knob $c(0, 10, 1)", "$CONTROL_PAR_UNIT, 7", "$CONTROL_PAR_UNIT", 0, true},
        {"ui_slider $c(0, 10)", "$CONTROL_PAR_MOUSE_BEHAVIOUR, -9000", "$CONTROL_PAR_MOUSE_BEHAVIOUR", -5000, true},
        {"ui_value_edit $c(0, 10, 1)", "$CONTROL_PAR_SHOW_ARROWS, 0", "$CONTROL_PAR_SHOW_ARROWS", 0, false},
        {"ui_table %c[4](2, 2, 10)", "$CONTROL_PAR_BG_COLOR, -7", "$CONTROL_PAR_BG_COLOR", -1, true},
        {"ui_waveform $c(2, 2)", "$CONTROL_PAR_BG_COLOR, 2131899478", "$CONTROL_PAR_BG_COLOR", 0x123456, true},
        {"ui_mouse_area $c", "$CONTROL_PAR_DND_ACCEPT_AUDIO, 600", "$CONTROL_PAR_DND_ACCEPT_AUDIO", 512, true},
        {"ui_switch $c", "$CONTROL_PAR_DISABLE_TEXT_SHIFTING, 1", "$CONTROL_PAR_DISABLE_TEXT_SHIFTING", 1, true},
        {"ui_label $c(1, 1)", "$CONTROL_PAR_DISABLE_TEXT_SHIFTING, 1", "$CONTROL_PAR_POS_X", 0, false},
    };
    for (const Row& row : rows) {
        // Tells "ui_table" by the two letters after "ui_". The table is the one row type whose
        // variable is %c, which get_ui_id does not take, so it needs the marker form.
        const std::string c = row.declare[3] == 't' && row.declare[4] == 'a' ? "#%c#" : "get_ui_id($c)";
        // Every row compiles anew, so no value set by an earlier row can reach a later one.
        Compile(std::string("declare ") + row.declare,
                "set_control_par(" + c + ", " + row.statement + ")\n$r := get_control_par(" + c + ", " +
                    row.readPar + ")");
        RunNote();
        EXPECT_EQ(Value("$r"), row.expected) << row.declare << ": " << row.statement;
        EXPECT_EQ(parser->controlsChanged, row.marked) << row.declare << ": " << row.statement;
        // Clamped, refused and unsupported settings alike are expected to pass without a warning.
        EXPECT_EQ(log.count, 0) << row.statement << ": " << log.last;
    }
}

TEST_F(ScriptControlParametersTest, ColourWordsKeepTheirOtherByte)
{
    // The wave colour is set before and after its alpha, and the background alpha before its
    // colour, so that each kind of write has to preserve what the other one stored.
    Compile("declare ui_wavetable $w\n"
            "set_control_par(get_ui_id($w), $CONTROL_PAR_WAVE_COLOR, -5517841)\n"
            "set_control_par(get_ui_id($w), $CONTROL_PAR_WAVE_ALPHA, 384)\n"
            "set_control_par(get_ui_id($w), $CONTROL_PAR_WAVE_COLOR, 66051)\n"
            "set_control_par(get_ui_id($w), $CONTROL_PAR_BG_ALPHA, 64)\n"
            "set_control_par(get_ui_id($w), $CONTROL_PAR_BG_COLOR, 43707)\n");
    const auto& table = Get<BScriptParser::UIWaveTableControl>("$w");
    using WT = BScriptParser::UIWaveTableControl;
    // Alpha 384 is 0x180, of which the low byte 0x80 goes into the top byte of the word. The later
    // colour 66051 is 0x010203 and replaces only the three bytes below it. The first colour,
    // 0xffabcdef as a word, leaves no trace.
    EXPECT_EQ(table.colorWords[WT::kWave], 0x80010203u);
    // No statement names the second wave colour: setting the wave colour and alpha is expected to
    // write both words.
    EXPECT_EQ(table.colorWords[WT::kWaveSecond], 0x80010203u);
    // Alpha 64 is 0x40 and colour 43707 is 0x00aabb, giving 0x4000aabb with the alpha written
    // first.
    EXPECT_EQ(table.colorWords[WT::kBackground], 0x4000aabbu);
    const int id = Id("$w");
    // Reading takes the word apart again: the colour comes without its alpha byte, and the alpha
    // comes shifted down to 0..255.
    EXPECT_EQ(parser->DoGetControlPar(id, 55), 0x010203);
    EXPECT_EQ(parser->DoGetControlPar(id, 64), 0x80);
    EXPECT_EQ(parser->DoGetControlPar(id, 56), 0x40);
}

TEST_F(ScriptControlParametersTest, ZLayerOnlyInInitAndClipped)
{
    // The 5 and the -3 fall outside on either side. The note callback uses -1, a value that init
    // accepts, so a refusal there can only come from the callback it is made in.
    Compile("declare ui_button $b\ndeclare ui_button $c\n"
            "set_control_par(get_ui_id($b), $CONTROL_PAR_Z_LAYER, 5)\n"
            "set_control_par(get_ui_id($c), $CONTROL_PAR_Z_LAYER, -3)\n",
            "set_control_par(get_ui_id($b), $CONTROL_PAR_Z_LAYER, -1)");
    EXPECT_EQ(Get<BScriptParser::UIButtonControl>("$b").zLayer, 1);
    EXPECT_EQ(Get<BScriptParser::UIButtonControl>("$c").zLayer, -1);
    EXPECT_STREQ(log.last, "The z-layer value is smaller than -1. It will be clipped to -1 !");
    // One warning for each clipped value; log.last holds the later one, for -3.
    EXPECT_EQ(log.count, 2);
    RunNote();
    // The refused call leaves the 1 from init in place and, as checked below, sets neither mark.
    EXPECT_EQ(Get<BScriptParser::UIButtonControl>("$b").zLayer, 1);
    EXPECT_STREQ(log.last, "The control parameter $CONTROL_PAR_Z_LAYER can only be used in the init callback!");
    EXPECT_FALSE(parser->controlsChanged);
    EXPECT_FALSE(parser->uiLayoutChanged);
}

TEST_F(ScriptControlParametersTest, ParentPanelsRefuseCirclesAndNonPanels)
{
    // Init builds a chain with $b inside $a and $c inside $b. Putting $a into $c would close it to
    // $a, $c, $b, $a, so the check has to follow more than the direct parent.
    Compile("declare ui_panel $a\ndeclare ui_panel $b\ndeclare ui_panel $c\ndeclare ui_knob $k(0, 1, 1)\n"
            "set_control_par(get_ui_id($b), $CONTROL_PAR_PARENT_PANEL, get_ui_id($a))\n"
            "set_control_par(get_ui_id($c), $CONTROL_PAR_PARENT_PANEL, get_ui_id($b))\n",
            "set_control_par(get_ui_id($a), $CONTROL_PAR_PARENT_PANEL, get_ui_id($c))");
    EXPECT_EQ(log.count, 0) << log.last;
    RunNote();
    EXPECT_STREQ(log.last, "This panel cannot be added! It's already a parent panel. A circle would be created then.");
    // 0 is what a panel without a parent holds, so the refused call has written nothing.
    EXPECT_EQ(Get<BScriptParser::UIPanelControl>("$a").parentPanel, 0);
    EXPECT_EQ(Get<BScriptParser::UIPanelControl>("$c").parentPanel, Id("$b"));

    // The last two texts differ only in the exclamation mark. The id of $r belongs to a variable
    // that is no control, while 40000 belongs to no variable, and the exact comparison keeps the
    // two cases apart.
    const struct {
        const char* statement;
        const char* warning;
    } refusals[] = {
        {"set_control_par(get_ui_id($k), $CONTROL_PAR_PARENT_PANEL, get_ui_id($k))",
         "Control can only be added to a panel!"},
        {"set_control_par(get_ui_id($k), $CONTROL_PAR_PARENT_PANEL, 5)", "The panel-id is not valid!"},
        {"set_control_par(get_ui_id($k), 104, 1)", "control parameter type is not valid!"},
        {"set_control_par(#$r#, $CONTROL_PAR_POS_X, 1)", "control ID was not declared!"},
        {"set_control_par(40000, $CONTROL_PAR_POS_X, 1)", "control ID was not declared"},
    };
    for (const auto& row : refusals) {
        // The knob is put into $a first, so a refusal can be seen to keep an existing parent and
        // not merely to leave the field at its initial value.
        Compile("declare ui_panel $a\ndeclare ui_knob $k(0, 1, 1)\n"
                "set_control_par(get_ui_id($k), $CONTROL_PAR_PARENT_PANEL, get_ui_id($a))",
                row.statement);
        RunNote();
        EXPECT_STREQ(log.last, row.warning) << row.statement;
        EXPECT_EQ(Get<BScriptParser::UIKnobControl>("$k").parentPanel, Id("$a")) << row.statement;
    }
}

TEST_F(ScriptControlParametersTest, ArrayFormAddressesTableColumnsXYCursorsAndMenuItems)
{
    // The table has columns 0..3 and a range of -50..50, so 80 and -80 are clamped and index 4
    // lies just past the end. The call on the knob comes last so that its warning is the one left
    // in log.last.
    Compile("declare ui_table %t[4](2, 2, -50)\ndeclare ui_xy ?xy[4]\ndeclare ui_menu $m\n"
            "add_menu_item($m, \"one\", 1)\nadd_menu_item($m, \"two\", 2)\ndeclare ui_knob $k(0, 1, 1)\n",
            "set_control_par_arr(#%t#, $CONTROL_PAR_VALUE, 80, 1)\n"
            "set_control_par_arr(#%t#, $CONTROL_PAR_VALUE, -80, 2)\n"
            "set_control_par_arr(#%t#, $CONTROL_PAR_VALUE, 7, 4)\n"
            "set_control_par_arr(#?xy#, $CONTROL_PAR_HIDE, $HIDE_PART_CURSOR, 3)\n"
            "set_control_par_arr(get_ui_id($m), $CONTROL_PAR_HIDE, 1, 1)\n"
            "$r := get_control_par_arr(#%t#, $CONTROL_PAR_VALUE, 2) * 100 + "
            "get_control_par_arr(get_ui_id($m), $CONTROL_PAR_HIDE, 1) * 10 + "
            "get_control_par_arr(get_ui_id($m), $CONTROL_PAR_HIDE, 0)\n"
            "set_control_par_arr(get_ui_id($k), $CONTROL_PAR_VALUE, 1, 0)");
    RunNote();
    const auto& table = Get<BScriptParser::UITableControl>("%t");
    EXPECT_EQ(table.values[1], 50);
    EXPECT_EQ(table.values[2], -50);
    EXPECT_EQ(Get<BScriptParser::UIXYControl>("?xy").cursorFlags[3], 32);
    // Column 2 gives -50 * 100, the hidden menu item 1 adds 1 * 10 and the untouched item 0 adds
    // 0: -4990 in all.
    EXPECT_EQ(Value("$r"), -50 * 100 + 10);
    EXPECT_STREQ(log.last, "set_control_par_arr() is not allowed here!");
    // Only the call on the knob warns; the write to column 4 is dropped silently.
    EXPECT_EQ(log.count, 1);
    EXPECT_TRUE(parser->controlsChanged);
}

// ---- automation ----------------------------------------------------------------------------

TEST_F(ScriptControlParametersTest, AutomationIdsBindTagsBySlotAndKind)
{
    // $k0 gets 1024, one above the highest id, so it must stay unbound. The 3 in the note callback
    // is within the range and is refused only because of the callback.
    Compile("declare ui_knob $k0(0, 1, 1)\ndeclare ui_knob $k1(0, 1, 1)\ndeclare ui_xy ?xy[4]\n"
            "set_control_par(get_ui_id($k1), $CONTROL_PAR_AUTOMATION_ID, 7)\n"
            "set_control_par_arr(#?xy#, $CONTROL_PAR_AUTOMATION_ID, 9, 2)\n"
            "set_control_par(get_ui_id($k0), $CONTROL_PAR_AUTOMATION_ID, 1024)\n"
            "set_control_par_str(get_ui_id($k1), $CONTROL_PAR_AUTOMATION_NAME, \"Drive\")\n",
            "set_control_par(get_ui_id($k0), $CONTROL_PAR_AUTOMATION_ID, 3)");
    std::vector<int> tags;
    // The program's list may hold other automation too, so only the entries made by scripts are
    // compared, in list order.
    for (int i = 0; i < program->automation.Count(); ++i)
        if (program->automation[i].isScriptGenerated())
            tags.push_back(static_cast<int>(program->automation[i].parTag));
    // Each tag is a base for the kind, plus 512 per slot, plus the control's number: 711 + 512 + 1
    // = 1224 for $k1 and 8397 + 512 + 0 = 8909 for the pad. The pad is the third control but has
    // number 0, so pads are counted apart from knobs. Its cursor index 2 does not enter the tag.
    EXPECT_EQ(tags, (std::vector<int>{711 + 512 * kScriptSlot + 1, 8397 + 512 * kScriptSlot + 0}));
    EXPECT_EQ(parser->DoGetControlPar(Id("$k1"), 29), 7);
    EXPECT_EQ(parser->DoGetControlPar(Id("$k0"), 29), -1) << "ids above 1023 change nothing";
    EXPECT_EQ(parser->DoGetControlPar(Id("?xy"), 29, 2), 9);
    EXPECT_EQ(Get<BScriptParser::UIKnobControl>("$k1").automationName, "Drive");
    char name[8] = {};
    // The return value tells whether the name changed: true for a new name, false when the same
    // one is set again.
    EXPECT_TRUE(parser->DoSetControlParStr_AutomationName(parser->GetVariable(Id("$k0")), "Tone", 0));
    EXPECT_FALSE(parser->DoSetControlParStr_AutomationName(parser->GetVariable(Id("$k0")), "Tone", 0));
    parser->DoGetControlParStr(name, sizeof name, Id("$k0"), 30);
    EXPECT_STREQ(name, "Tone");
    RunNote();
    EXPECT_STREQ(log.last, "CONTROL_PAR_AUTOMATION_ID: is only allowed in an init-callback in an instrument-script!");
    EXPECT_EQ(parser->DoGetControlPar(Id("$k0"), 29), -1);
}

// ---- text parameters ---------------------------------------------------------------------------

TEST_F(ScriptControlParametersTest, TextsPicturesAndTheirReadOut)
{
    // The two labels differ only in their second argument, 2 against 1, which decides what an
    // added text line does.
    Compile("declare ui_label $l(2, 2)\ndeclare ui_label $one(2, 1)\ndeclare ui_knob $k(0, 1, 1)\n"
            "declare ui_menu $m\n",
            "set_control_par_str(get_ui_id($l), $CONTROL_PAR_TEXT, \"a\")\n"
            "set_control_par_str(get_ui_id($l), $CONTROL_PAR_TEXTLINE, \"b\")\n"
            "set_control_par_str(get_ui_id($one), $CONTROL_PAR_TEXT, \"a\")\n"
            "set_control_par_str(get_ui_id($one), $CONTROL_PAR_TEXTLINE, \"b\")\n"
            "set_control_par_str(get_ui_id($k), $CONTROL_PAR_PICTURE, \"k.png\")\n"
            "set_control_par_str(get_ui_id($m), $CONTROL_PAR_TEXT, \"no text\")\n"
            "@s := get_control_par_str(get_ui_id($k), $CONTROL_PAR_POS_X) & \"|\" & "
            "get_control_par_str(get_ui_id($k), $CONTROL_PAR_PICTURE) & \"|\" & "
            "get_control_par_str(get_ui_id($m), $CONTROL_PAR_TEXT)");
    RunNote();
    // With room for two lines the added line follows the first; with one line, as checked next, it
    // takes its place.
    EXPECT_EQ(Get<BScriptParser::UILabelControl>("$l").text, "a\nb");
    EXPECT_EQ(Get<BScriptParser::UILabelControl>("$one").text, "b");
    EXPECT_EQ(Get<BScriptParser::UIKnobControl>("$k").pictureName, "") << "knobs show no picture";
    // The three reads are a position, the knob's picture and the menu's text. Each gives an empty
    // text, so just the two separators remain.
    EXPECT_EQ(Text("@s"), "||") << "numeric properties read as empty texts";
    EXPECT_EQ(log.count, 0) << log.last;
}

TEST_F(ScriptControlParametersTest, HelpTextIsReplacedAndReadOnlyInInit)
{
    // $b gets its help twice and $c none, which covers both replacing a text and reading one that
    // was never set.
    Compile("declare ui_button $b\ndeclare ui_button $c\n"
            "set_control_par_str(get_ui_id($b), $CONTROL_PAR_HELP, \"first\")\n"
            "set_control_par_str(get_ui_id($b), $CONTROL_PAR_HELP, \"second\")\n"
            "@s := get_control_par_str(get_ui_id($b), $CONTROL_PAR_HELP) & \"|\" & "
            "get_control_par_str(get_ui_id($c), $CONTROL_PAR_HELP)\n",
            "set_control_par_str(get_ui_id($b), $CONTROL_PAR_HELP, \"third\")");
    EXPECT_EQ(Text("@s"), "second|");
    int entries = 0;
    // Counts the entries of this program and slot: a second text must overwrite the first entry
    // and not add another.
    for (const BScriptControlHelp& help : engine->scriptControlHelpStrings)
        entries += help.programIdx == 0 && help.scriptSlot == kScriptSlot ? 1 : 0;
    EXPECT_EQ(entries, 1);
    EXPECT_STREQ(engine->IO_GetScriptUIControlHelpString(0, kScriptSlot, 1, 0), "second");
    // The last argument picks the control, 0 for $b and 1 for $c. A control without help gives
    // null here, while the script above reads it as an empty text.
    EXPECT_EQ(engine->IO_GetScriptUIControlHelpString(0, kScriptSlot, 1, 1), nullptr);
    RunNote();
    EXPECT_STREQ(log.last, "set_control_help(): only allowed in the init callback!");
    EXPECT_STREQ(engine->IO_GetScriptUIControlHelpString(0, kScriptSlot, 1, 0), "second");
}

TEST_F(ScriptControlParametersTest, FilePathOfAMissingFileKeepsTheSelectorsFile)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ctlpar_filepath";
    std::filesystem::create_directories(folder);
    const std::filesystem::path present = folder / "take one.wav";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // script is compiled. One byte will do, since the test needs the file only to exist.
    std::ofstream(present) << "x";
    const std::string missing = (folder / "gone.wav").string();
    Compile("declare ui_file_selector $f\n"
            "set_control_par_str(get_ui_id($f), $CONTROL_PAR_FILEPATH, \"" +
                present.string() +
                "\")\n"
                "set_control_par_str(get_ui_id($f), $CONTROL_PAR_FILEPATH, \"" +
                missing + "\")\n",
            "set_control_par_str(get_ui_id($f), $CONTROL_PAR_BASEPATH, \"/\")");
    // The reference stays usable across RunNote, which runs the same parser again without
    // compiling.
    const auto& selector = Get<BScriptParser::UIFileSelectorControl>("$f");
    // The script sets the existing file first and the missing one second, so these values show
    // that the failed call left path and both names untouched.
    EXPECT_EQ(selector.filePath, present.string());
    EXPECT_EQ(selector.fileName, "take one.wav");
    EXPECT_EQ(selector.fileNameWithoutExtension, "take one");
    EXPECT_STREQ(log.last, "$CONTROL_PAR_FILEPATH: file does not exist!");
    RunNote();
    EXPECT_STREQ(log.last, "$CONTROL_PAR_BASEPATH may only be called in the init-callback!");
    EXPECT_TRUE(selector.basePath.empty());
    // The EXPECT checks above do not end the test when they fail, so the folder is removed in that
    // case too.
    std::filesystem::remove_all(folder);
}

// ---- the performance view and its pseudo controls --------------------------------------------

TEST_F(ScriptControlParametersTest, PerformanceViewIconAndLibraryTexts)
{
    // These ids stand for parts of the instrument and need no declared control. Most results are
    // therefore checked in the program itself and not in control records.
    Compile("set_control_par($INST_PERFVIEW_ID, $CONTROL_PAR_HEIGHT, 300)\n"
            "set_control_par($INST_PERFVIEW_ID, $CONTROL_PAR_WIDTH, 800)\n"
            "set_control_par_str($INST_ICON_ID, $CONTROL_PAR_PICTURE, \"icon\")\n"
            "set_control_par_str($INST_LIB_DESCRIPTION_ID, $CONTROL_PAR_TEXT, \"one\")\n"
            "set_control_par_str($INST_LIB_DESCRIPTION_ID, $CONTROL_PAR_TEXTLINE, \"two\")\n"
            "set_control_par_str($INST_LIB_COPYRIGHT_ID, $CONTROL_PAR_TEXT, \"(c)\")\n"
            "set_control_par($INST_ICON_ID, $CONTROL_PAR_HIDE, 1)\n"
            "@s := get_control_par_str($INST_ICON_ID, $CONTROL_PAR_PICTURE)\n",
            "set_control_par($INST_PERFVIEW_ID, $CONTROL_PAR_HEIGHT, 200)\n"
            "$r := get_control_par($INST_PERFVIEW_ID, $CONTROL_PAR_HEIGHT) * 10000 + "
            "get_control_par($INST_PERFVIEW_ID, $CONTROL_PAR_WIDTH)");
    EXPECT_EQ(Text("@s"), "icon");
    EXPECT_EQ(program->catIconPicture, "icon");
    EXPECT_EQ(program->libDescription, "one\ntwo");
    EXPECT_EQ(program->libCopyright, "(c)");
    // The value arrives inverted: hiding with 1 clears a flag that says show.
    EXPECT_FALSE(program->showInstrumentIcon);
    EXPECT_EQ(program->uiInfo.perfViewWidths[kScriptSlot], 800);
    EXPECT_EQ(log.count, 0) << log.last;
    RunNote();
    EXPECT_STREQ(log.last, "set_control_par($INST_PERFVIEW_ID, ...) is only allowed in the init callback!");
    // The height is 200 from the note callback and the width still 800 from init, together
    // 2,000,800. The warning does not stop the change.
    EXPECT_EQ(Value("$r"), 200 * 10000 + 800) << "the height is changed all the same";
}

// ---- waveform properties and XY values -------------------------------------------------------

TEST_F(ScriptControlParametersTest, WaveformPropertiesRoundTripAndRefuseBadIndexes)
{
    // Index 255 is the last valid one and 256 the first refused. The refused call stands at the
    // end, after $r is computed, so its warning is the last in the log.
    Compile("declare ui_waveform $w(2, 2)\n",
            "set_ui_wf_property($w, $UI_WF_PROP_TABLE_VAL, 255, 42)\n"
            "set_ui_wf_property($w, $UI_WF_PROP_FLAGS, 0, 6)\n"
            "set_ui_wf_property($w, 7, 0, 287454020)\n"
            "set_ui_wf_property($w, 8, 0, 128)\n"
            "$r := get_ui_wf_property($w, $UI_WF_PROP_TABLE_VAL, 255) * 10 + "
            "get_ui_wf_property($w, $UI_WF_PROP_FLAGS, 0)\n"
            "set_ui_wf_property($w, $UI_WF_PROP_TABLE_VAL, 256, 1)");
    RunNote();
    // 42 from the table times 10, plus the flags value 6.
    EXPECT_EQ(Value("$r"), 426);
    EXPECT_STREQ(log.last, "set_wf_ui_property(): index out of bounds!");
    const int id = Id("$w");
    // The script passes 287454020, which is 0x11223344. The top byte comes back as 0xff whatever
    // was given, and the lower three are kept.
    EXPECT_EQ(parser->getWaveformProperty(7, id, 0), static_cast<int>(0xff223344u));
    EXPECT_EQ(parser->getWaveformProperty(8, id, 0), 0x80);
    // An unknown property reads as no value at all, which the caller can tell from a stored 0.
    EXPECT_EQ(parser->getWaveformProperty(11, id, 0), std::nullopt);
    // The call returns true although it stores nothing and logs a warning, so the return value is
    // no sign that the property was valid.
    EXPECT_TRUE(parser->setWaveformProperty(0, id, 1, 0));
    EXPECT_STREQ(log.last, "set_wf_ui_property(): property not valid!");
}

TEST_F(ScriptControlParametersTest, ControlValueOfXYCursorsIsClamped)
{
    // No note text is given, so the note callback is empty; this test sets the values directly on
    // the parser.
    Compile("declare ui_xy ?xy[2]\ndeclare ui_button $b\n");
    const int id = Id("?xy");
    EXPECT_TRUE(parser->setControlValue(id, 1, 1.5));
    EXPECT_TRUE(parser->setControlValue(id, 0, 0.25));
    EXPECT_TRUE(parser->setControlValue(id, 2, 0.5)) << "past the cursors: nothing, but the id resolves";
    EXPECT_TRUE(parser->setControlValue(Id("$b"), 0, 0.5));
    // Only an id that leads to no control gives false. A bad cursor index and a plain button both
    // give true above.
    EXPECT_FALSE(parser->setControlValue(40000, 0, 0.5));
    const auto& xy = Get<BScriptParser::UIXYControl>("?xy");
    EXPECT_DOUBLE_EQ(xy.values[0], 0.25);
    // The 1.5 is clamped to the upper limit of 1.0.
    EXPECT_DOUBLE_EQ(xy.values[1], 1.0);
    // The write of 0.5 to index 2 was ignored, so this entry keeps its initial value.
    EXPECT_DOUBLE_EQ(xy.values[2], 0.0);
}

} // namespace
