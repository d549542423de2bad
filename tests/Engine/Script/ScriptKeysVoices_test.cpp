// The script built-ins of keys, touch strips, snapshot type, voice limits, group and zone queries
// and the instrument's colour, compiled from script text and run on a real engine (callbacks other
// than init under the real-time guard, as on the audio thread); and the engine members behind
// them: voice limits of the time-stretch manager, group parameters, performance-view widths and
// the host automation of script controls.

#include "../AudioSide.h"
#include "../ScriptSlotSetup.h"
#include "../ScriptWarningLog.h"
#include "../ZonedInstrumentFixture.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BKeyboardUI.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using tessora::test::ScriptWarningLog;
using Key = BKeyboardUI::Key;

// Compile installs every script into this slot; the tests of engine members further down pass
// their own slot numbers instead.
constexpr int kScriptSlot = 1;

// A test goes through Compile or RunInNote, then looks at the outcome from up to four sides:
// script variables through Value, the model through program and keys(), warnings through log, and
// statements queued for the main thread through Drain. Key, snapshot and voice settings live in
// the program, not in the script, so they outlast a recompile within one test; a later script
// starts from what the earlier one left.
class ScriptKeysVoicesTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        // The end of init updates the MIDI mapping, which would recompile the instrument (and
        // drop a parser installed by hand) while the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
        // The handler captures this and copies each statement into sent, so it must not outlive
        // the fixture; TearDownInstrument replaces it with an empty one.
        engine->setAsyncTspStatementHandler([this](const TSPAsyncStatement& s) { sent.push_back(s); });
    }
    void TearDownInstrument() override
    {
        // Removed before the base class takes the engine down, so that nothing delivered during
        // that teardown can still reach the sent vector.
        engine->setAsyncTspStatementHandler({});
        ZonedInstrumentEngineTest::TearDownInstrument();
    }

    // Compiles `text` into a fresh script of slot 1 and runs its init callback.
    void Compile(const std::string& text)
    {
        // The parser is replaced on each call, so Value afterwards sees only the variables of the
        // latest script. The address of log goes along, which is how warnings from both init and
        // later callbacks end up there.
        parser = tessora::test::InstallScriptParser(*engine, *program, kScriptSlot, &log);
        tessora::test::CompileAndRunInit(*parser, text);
    }
    // The note callback of the script, as the audio thread runs it.
    int RunNote()
    {
        note.program = 0;
        note.note = 60;
        note.velocity = 100;
        // Calls the note callback directly on the parser instead of queuing a note in the engine.
        // The one event object is reused, so its fields are filled in again before each run.
        return audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, &note); });
    }
    // Compiles a note callback of `body` (after `init`) and runs it once; warnings from here on.
    void RunInNote(const std::string& body, const std::string& init = "")
    {
        // $r is declared for every script, so a body can assign to it without asking. Further
        // declarations come in through init, which is pasted in front of "end on" and therefore
        // has to end with a line break.
        Compile("on init\n  declare $r\n" + init + "end on\non note\n" + body + "\nend on\n");
        // Cleared between init and the note, so count and last describe the note callback alone.
        // Emptying the text as well keeps a message from init from satisfying a later comparison.
        log.count = 0;
        log.last[0] = '\0';
        RunNote();
    }
    int Value(const char* name)
    {
        // The name includes its $ sign. A variable that cannot be read fails the test and yields
        // 0, so where 0 is the expected value the failed expectation is what tells the two apart.
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, value)) << name;
        return value;
    }
    std::vector<TSPAsyncStatement> Drain()
    {
        // Clearing first limits the result to what this drain delivers: drain() hands the waiting
        // statements to the handler, which fills sent, and the caller gets a copy that later
        // drains leave alone.
        sent.clear();
        engine->GetScriptSync()->drain();
        return sent;
    }
    BKeyboardUI& keys() { return program->keyboardUI; }

    BScriptParser* parser = nullptr;
    ScriptWarningLog log;
    BNoteEvent note;
    std::vector<TSPAsyncStatement> sent;
};

// ---- keys ---------------------------------------------------------------------------------------

// Each row sets up key 60 with colour 7 and type 2 (and presses key 61 in pressed-support mode),
// runs one statement and checks what it left; a refusal warns and changes nothing.
TEST_F(ScriptKeysVoicesTest, KeyStatementsCheckTheirArgumentsAndChangeNothingWhenRefused)
{
    // Put in front of each row's statement because the keys keep what the previous row did, such
    // as support mode switched off. Support mode goes on before the press, since a press counts
    // only in that mode. None of these four lines may warn, or the warning counts below would be
    // off.
    const std::string setup = "set_key_color(60, 7)\nset_key_type(60, 2)\nset_key_pressed_support(1)\n"
                              "set_key_pressed(61, 1)\n";
    // Compares both the colour the script set and the effective one, so a refused statement that
    // altered just one of them would still be noticed.
    const auto unchanged = [](BKeyboardUI& k) {
        return k.getKeyColorScript(60) == 7 && k.getKeyColor(60) == 7 && k.getKeyTypeScript(60) == 2 &&
               k.getKeyPressed(61) == 1 && k.getKeyPressedSupportMode() == BKeyboardUI::pressedSupportOn;
    };
    struct Row {
        const char* statement;
        const char* warning; // null: none
        std::function<bool(BKeyboardUI&)> holds;
    };
    const char* const keyRange = "key number out of range (must be between 0 and 127!)";
    const std::vector<Row> rows = {
        {"set_key_color(60, 12)", nullptr, [](BKeyboardUI& k) { return k.getKeyColor(60) == 12; }},
        {"set_key_color(60, 21)", "the key color is not correct!", unchanged},
        {"set_key_color(60, -1)", "the key color is not correct!", unchanged},
        {"set_key_color(128, 5)", keyRange, unchanged},
        {"set_key_color(-1, 5)", keyRange, unchanged},
        {"set_key_color(60, 0)", nullptr,
         [](BKeyboardUI& k) {
             // Colour 0 is accepted and takes the script's colour away. The script value then
             // reads colorNone, while the effective colour falls back to colorUnmapped for this
             // key.
             return k.getKeyColorScript(60) == Key::colorNone && k.getKeyColor(60) == Key::colorUnmapped;
         }},
        {"set_key_type(60, 0)", nullptr, [](BKeyboardUI& k) { return k.getKeyTypeScript(60) == Key::typeNone; }},
        {"set_key_type(60, 3)", "the key type is not correct!", unchanged},
        {"set_key_type(128, 1)", keyRange, unchanged},
        {"set_key_pressed(61, 0)", nullptr, [](BKeyboardUI& k) { return k.getKeyPressed(61) == 0; }},
        {"set_key_pressed(61, 2)", "set_key_pressed() -> the key pressed state is not correct!", unchanged},
        {"set_key_pressed(128, 1)", "set_key_pressed() -> key number out of range (must be between 0 and 127!)",
         unchanged},
        {"set_key_name(128, \"x\")", "set_key_name() -> key number out of range (must be between 0 and 127!)",
         unchanged},
        {"set_key_pressed_support(0)", nullptr,
         [](BKeyboardUI& k) { return k.getKeyPressedSupportMode() == BKeyboardUI::pressedSupportOff; }},
        {"set_key_pressed_support(2)", "set_key_pressed_support() -> 0 or 1)", unchanged},
        {"set_keyrange(0, 128, \"x\")", "set_keyrange() -> noteNr must be between 0 or 127)",
         [&](BKeyboardUI& k) { return unchanged(k) && k.getRangeMinNote(0) == -1; }},
        {"remove_keyrange(-1)", "remove_keyrange() -> noteNr must be between 0 or 127)", unchanged},
    };
    for (const Row& row : rows) {
        RunInNote(setup + row.statement);
        if (row.warning == nullptr) {
            EXPECT_EQ(log.count, 0) << row.statement << ": " << log.last;
        } else {
            // Exactly one warning: the setup is silent, so it must come from the row's own
            // statement, and a refusal must not report itself twice.
            EXPECT_EQ(log.count, 1) << row.statement;
            EXPECT_STREQ(log.last, row.warning) << row.statement;
        }
        EXPECT_TRUE(row.holds(keys())) << row.statement;
    }
}

TEST_F(ScriptKeysVoicesTest, AKeyNameKeepsItsFirst127CharactersAndCountsTheChange)
{
    const Key* key = keys().getKey(64);
    ASSERT_NE(key, nullptr);
    // Read before the script runs, as the check is on the difference: one set_key_name raises the
    // version by exactly one, even when the name is cut from 200 characters to 127.
    const int version = key->nameVersion.load();
    const std::string longName(200, 'k');
    RunInNote("set_key_name(64, \"" + longName + "\")");
    char name[BKeyboardUI::kNameSize];
    keys().getKeyName(64, name);
    EXPECT_EQ(std::string(name), std::string(127, 'k'));
    EXPECT_EQ(key->nameVersion.load(), version + 1);

    // The & operator joins text and number, giving "Kick 36". Being much shorter than the name
    // before it, it also shows that nothing of the 127 letters remains behind it.
    RunInNote("set_key_name(64, \"Kick \" & 36)");
    keys().getKeyName(64, name);
    EXPECT_STREQ(name, "Kick 36");
}

TEST_F(ScriptKeysVoicesTest, TheKeyGettersReadWhatTheScriptSet)
{
    // Key 60 is pressed twice. The first press happens with support mode off and reads back as 0;
    // after set_key_pressed_support(1) the same press reads 1. Key 200 does not exist and its
    // colour reads 0.
    RunInNote("set_key_color(60, 9)\nset_key_type(60, 2)\nset_key_pressed(60, 1)\n"
              "$color := get_key_color(60)\n$type := get_key_type(60)\n$down := get_key_triggerstate(60)\n"
              "set_key_pressed_support(1)\nset_key_pressed(60, 1)\n$downOn := get_key_triggerstate(60)\n"
              "$far := get_key_color(200)\n$plain := get_key_type(61)",
              "  declare $color\n  declare $type\n  declare $down\n  declare $downOn\n  declare $far\n"
              "  declare $plain\n");
    EXPECT_EQ(Value("$color"), 9);
    EXPECT_EQ(Value("$type"), 2);
    EXPECT_EQ(Value("$down"), 0) << "pressed only counts in pressed-support mode";
    EXPECT_EQ(Value("$downOn"), 1);
    EXPECT_EQ(Value("$far"), 0);
    EXPECT_EQ(Value("$plain"), Key::typeNone) << "the type the script set, not the effective one";
}

TEST_F(ScriptKeysVoicesTest, NamedKeyRangesAreSetReadAndRemoved)
{
    // Note 40 lies inside 36 to 47 and reports both ends of the range. Note 50 is valid but in no
    // range: it gives -1 without a warning, which is why the message for note 128, asked just
    // before, is still the last one.
    RunInNote("set_keyrange(36, 47, \"Drums\")\n$lo := get_keyrange_min_note(40)\n"
              "$hi := get_keyrange_max_note(40)\n$bad := get_keyrange_max_note(128)\n"
              "$none := get_keyrange_min_note(50)",
              "  declare $lo\n  declare $hi\n  declare $bad\n  declare $none\n");
    EXPECT_EQ(Value("$lo"), 36);
    EXPECT_EQ(Value("$hi"), 47);
    EXPECT_EQ(Value("$bad"), -1);
    EXPECT_STREQ(log.last, "get_keyrange_max_note() -> noteNr must be between 0 or 127)");
    EXPECT_EQ(Value("$none"), -1);
    char name[16];
    keys().getRangeName(40, name, sizeof name);
    EXPECT_STREQ(name, "Drums");

    // A range is removed by naming a note inside it, here 40, not its first note. Note -3 answers
    // -1 like a note without a range, but warns.
    RunInNote("set_keyrange(36, 47, \"Drums\")\nremove_keyrange(40)\n$lo := get_keyrange_min_note(-3)",
              "  declare $lo\n");
    EXPECT_EQ(keys().getRangeMinNote(40), -1);
    EXPECT_EQ(Value("$lo"), -1);
    EXPECT_STREQ(log.last, "get_keyrange_min_note() -> noteNr must be between 0 or 127)");
}

TEST_F(ScriptKeysVoicesTest, TouchStripValuesAreMillionthsClampedIntoZeroToOne)
{
    struct Row {
        const char* statement;
        int strip;
        int par;
        float value; // the stored value; the mode for par 0
        const char* warning;
    };
    // Parameter 0 is the mode and is taken as it stands; the others are divided by a million and
    // clamped, so 250000 becomes 0.25 and 2000000 becomes 1. A mode that is too high is dropped
    // silently, while a wrong strip or constant warns. Those last two rows have no target of their
    // own to read, so they check that strip 0 still holds its 0.5.
    const Row rows[] = {
        {"set_touchstrip_par(0, 1, -5)", 0, 1, 0.0f, nullptr},
        {"set_touchstrip_par(0, 1, 2000000)", 0, 1, 1.0f, nullptr},
        {"set_touchstrip_par(1, 6, 250000)", 1, 6, 0.25f, nullptr},
        {"set_touchstrip_par(1, 0, 4)", 1, 0, 4.0f, nullptr},
        {"set_touchstrip_par(1, 0, 5)", 1, 0, 2.0f, nullptr}, // a mode above 4 is ignored
        {"set_touchstrip_par(2, 1, 5)", 0, 1, 0.5f, "set_touchstrip_par() -> invalid touchstrip number)"},
        {"set_touchstrip_par(0, 7, 5)", 0, 1, 0.5f, "set_touchstrip_par() -> invalid touchstrip constant)"},
    };
    for (const Row& row : rows) {
        // Strip values outlast a recompile, so without the reset a row would see the values of the
        // row before it and the defaults expected of ignored statements would not hold.
        keys().reset(); // strip 0: mode 3, value 1 at 0.5; strip 1: mode 2
        RunInNote(row.statement);
        const float stored =
            row.par == 0 ? static_cast<float>(keys().getTouchstripMode(row.strip))
                         : keys().getTouchstripParValue(row.strip, static_cast<BKeyboardUI::eTouchstripParType>(row.par));
        EXPECT_FLOAT_EQ(stored, row.value) << row.statement;
        if (row.warning != nullptr) {
            EXPECT_STREQ(log.last, row.warning) << row.statement;
        } else {
            EXPECT_EQ(log.count, 0) << row.statement;
        }
    }
}

TEST_F(ScriptKeysVoicesTest, TheSnapshotTypeIsSetInInitOnlyWithZeroOrOne)
{
    Compile("on init\n  set_snapshot_type(1)\nend on\n");
    EXPECT_EQ(program->snapshot.type, 1);
    // The refused 2 leaves the 1 of the previous script in place, which also shows that compiling
    // a new script does not reset the type.
    Compile("on init\n  set_snapshot_type(2)\nend on\n");
    EXPECT_EQ(program->snapshot.type, 1);
    EXPECT_STREQ(log.last, "set_snapshot_type() -> 0 or 1)");
}

TEST_F(ScriptKeysVoicesTest, TheUIColourIsStoredOpaqueForTheHeaders)
{
    RunInNote("set_ui_color(1056816)"); // 0x102030
    // The script's number carries only red, green and blue, one byte each from the top down:
    // 0x102030 splits into 0x10, 0x20 and 0x30. Alpha is filled in as 0xff.
    const BProgram::UIInfo& ui = program->uiInfo;
    EXPECT_EQ(ui.colorAlpha, 0xff);
    EXPECT_EQ(ui.colorRed, 0x10);
    EXPECT_EQ(ui.colorGreen, 0x20);
    EXPECT_EQ(ui.colorBlue, 0x30);
}

// ---- voices -------------------------------------------------------------------------------------

TEST_F(ScriptKeysVoicesTest, TheVoiceLimitIsClampedAndGrantedOnlyByAGeneratedManager)
{
    TM3ResourceManager* manager = program->tm3ResourceManager;
    ASSERT_NE(manager, nullptr);
    struct Row {
        int kind;
        int count;
        bool result;
        int allowed; // voices allowed of the kind afterwards; -1: not looked at
    };
    // Until the manager is generated, a count for kind 0 or 1 is stored although the call returns
    // false: asking for 7 of kind 1 gives false, yet both getters then report 7. Counts are
    // clamped to 1 at the bottom and 128 at the top.
    const Row notGenerated[] = {{0, 0, false, 1}, {0, 500, false, 128}, {1, 7, false, 7},
                                {2, 0, true, -1}, {2, 3, false, -1},    {-1, 3, false, -1}};
    for (const Row& row : notGenerated) {
        EXPECT_EQ(engine->ScriptSetVoiceLimit(0, row.kind, row.count), row.result) << row.kind << "/" << row.count;
        if (row.allowed >= 0) {
            EXPECT_EQ(manager->getNumActiveVoices(row.kind), row.allowed) << row.kind << "/" << row.count;
            EXPECT_EQ(engine->ScriptGetVoiceLimit(0, row.kind), row.allowed);
        }
    }
    EXPECT_EQ(engine->ScriptGetVoiceLimit(0, 2), 0);
    EXPECT_FALSE(engine->ScriptSetVoiceLimit(5, 0, 3)) << "no instrument there";
    EXPECT_EQ(engine->ScriptGetVoiceLimit(5, 0), 0);

    // From here ScriptGetVoiceLimit answers from another source: resources in use instead of
    // voices allowed. Kind 1 therefore drops from the 7 stored above to 0, as no resources have
    // been put to use for it.
    ASSERT_TRUE(manager->generate(2));
    EXPECT_TRUE(engine->ScriptSetVoiceLimit(0, 0, 3)) << "three voices and the two spares";
    EXPECT_EQ(manager->getNumActiveVoiceResources(0), 3);
    EXPECT_EQ(engine->ScriptGetVoiceLimit(0, 0), 3) << "the resources in use once generated";
    EXPECT_EQ(engine->ScriptGetVoiceLimit(0, 1), 0);
}

TEST_F(ScriptKeysVoicesTest, SetVoiceLimitRunsAtOnceInInitAndGoesToTheMainThreadElsewhere)
{
    // In init the limit is applied before the next statement, so get_voice_limit on the following
    // line already sees the clamped 128. There is no job to wait for, hence the -1 in $r.
    Compile("on init\n  declare $r\n  $r := set_voice_limit(0, 500)\n  declare $v\n  $v := get_voice_limit(0)\n"
            "  declare $bad\n  $bad := get_voice_limit(2)\nend on\n");
    EXPECT_EQ(Value("$r"), -1);
    EXPECT_EQ(program->tm3ResourceManager->getNumActiveVoices(0), 128);
    EXPECT_EQ(Value("$v"), 128);
    EXPECT_EQ(Value("$bad"), -1);
    EXPECT_STREQ(log.last, "get_max_voices() -> type must be between 0 or 1)");
    // Empties the queue of anything left over from init, so that the count of one statement
    // further down concerns the note callback alone.
    Drain();

    // Elsewhere the change waits for the main thread; the script may wait for its job, which
    // the outcome releases in the next event run.
    RunInNote("$r := set_voice_limit(1, 6)\nwait_async($r)\n$after := 1", "  declare $after\n");
    const int job = Value("$r");
    EXPECT_GE(job, 0);
    // 4 is the count kind 1 had before, as init touched kind 0 only. The requested 6 exists just
    // in the queued statement at this point.
    EXPECT_EQ(program->tm3ResourceManager->getNumActiveVoices(1), 4) << "nothing changes on the audio thread";
    EXPECT_EQ(Value("$after"), 0) << "suspended in wait_async";
    const std::vector<TSPAsyncStatement> statements = Drain();
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0].tag, static_cast<BParTag>(503));
    EXPECT_EQ(statements[0].a, 0);
    EXPECT_EQ(statements[0].b, 1) << "group = kind";
    EXPECT_EQ(statements[0].c, 6) << "object = count";
    EXPECT_EQ(statements[0].jobId, job);

    // An outcome is matched by job number. It is posted from the main side and takes effect when
    // RunEvents runs on the audio side, so each check needs both calls in this order.
    engine->IO_CallScriptAsyncOut(job + 1, 1);
    audioSide([&] {
        engine->RunEvents(64);
        return 0;
    });
    EXPECT_EQ(Value("$after"), 0) << "another job's outcome leaves the wait";
    engine->IO_CallScriptAsyncOut(job, 1);
    audioSide([&] {
        engine->RunEvents(64);
        return 0;
    });
    EXPECT_EQ(Value("$after"), 1);
    // The resumed callback ran to its end and its wait entry is gone, so nothing is left that a
    // later outcome could wake again.
    EXPECT_EQ(engine->waitEvents.Count(), 0);
}

// ---- groups and zones ---------------------------------------------------------------------------

TEST_F(ScriptKeysVoicesTest, GroupParametersInsideAndOutsideTheInstrument)
{
    // The rows below need groups 3 and 4 to exist. The assertion inside the loop ends the test
    // when a group cannot be added; otherwise the loop would never finish.
    while (program->GetNumGroups() < 10)
        ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    BGroup* g = program->GetGroup(3);
    // Four different values, so that a parameter reading the wrong field would show: 1 gives the
    // low key 36, 2 the high key 48, 3 the zone count 5, and 0 the colour after mapping.
    g->drumCellColour = 3;
    g->drumCellLowKey = 36;
    g->drumCellHighKey = 48;
    g->zoneCount = 5;
    BGroup* defaulted = program->GetGroup(4);
    // With bit 5 set, the 3 in the lower bits is ignored and the user's default, 9 during this
    // test, is mapped instead.
    defaulted->drumCellColour = 0x20 | 3;
    // The option is static and shared by all tests of the process, so it is put back after the
    // loop. The loop uses EXPECT, not ASSERT, so a failing row cannot skip that.
    const int savedDefault = BOptions::s_iDefaultColor;
    BOptions::s_iDefaultColor = 9;

    struct Row {
        int group;
        int par;
        int expected;
    };
    // A group outside the instrument still gets answers per parameter: 20 for the colour, 0 for
    // the zone count and -1 for the low key. An unknown parameter of an existing group, such as 4,
    // gives -1.
    const Row rows[] = {
        {1000, 0, 20}, {1000, 3, 0}, {1000, 1, -1}, {-1, 0, 20},  {3, 0, BKeyboardUI::mapFromABColors(3)},
        {3, 1, 36},    {3, 2, 48},   {3, 3, 5},     {3, 4, -1},
        {4, 0, BKeyboardUI::mapFromABColors(9)}, // bit 5: the user's default colour
    };
    for (const Row& row : rows)
        EXPECT_EQ(audioSide([&] { return engine->ScriptGetGroupPar(0, row.group, row.par); }), row.expected)
            << "group " << row.group << " par " << row.par;
    BOptions::s_iDefaultColor = savedDefault;

    RunInNote("$r := get_group_par(3, 1)");
    EXPECT_EQ(Value("$r"), 36);
}

TEST_F(ScriptKeysVoicesTest, PurgeStateAndEmptyZonesAsScriptsSeeThem)
{
    const int withSample = addZone(0, 0, 63);
    const int without = addZone(0, 64, 127, 1, 127, nullptr);
    // Scripts name a zone by its unique ID, not by its index. 11 and 12 are set by hand so that
    // the two cannot be confused, and the lookup at the end turns 12 back into the index.
    program->GetZone(withSample)->uniqueID = 11;
    program->GetZone(without)->uniqueID = 12;
    program->GetZone(without)->SetSampleRef(nullptr);
    program->GetGroup(1)->setGroupPurged(true);

    RunInNote("$full := is_zone_empty(11)\n$empty := is_zone_empty(12)\n$purged := get_purge_state(1)\n"
              "$kept := get_purge_state(0)\n$outside := get_purge_state(50)\n$missing := is_zone_empty(99)",
              "  declare $full\n  declare $empty\n  declare $purged\n  declare $kept\n  declare $outside\n"
              "  declare $missing\n");
    EXPECT_EQ(Value("$full"), 0);
    EXPECT_EQ(Value("$empty"), 1);
    EXPECT_EQ(Value("$purged"), 0) << "0 for a purged group";
    EXPECT_EQ(Value("$kept"), 1);
    EXPECT_EQ(Value("$outside"), 1);
    EXPECT_EQ(Value("$missing"), 1);
    // Six queries, one warning: an unknown zone reads as empty and warns, while a group outside
    // the instrument reads 1, like one that is not purged, and stays silent.
    EXPECT_EQ(log.count, 1);
    EXPECT_STREQ(log.last, "Zone with Id 99 doesn't exist.");
    EXPECT_EQ(engine->IO_FindZoneFromUniqueID(0, 12), without);
    EXPECT_EQ(engine->IO_FindZoneFromUniqueID(0, -1), -1);
}

// ---- performance view and automation --------------------------------------------------------------

TEST_F(ScriptKeysVoicesTest, InstrumentWidthsPerScriptSlot)
{
    struct Row {
        int program;
        int slot;
        int width;
        bool result;
    };
    // The 500 comes first, so the refused 1001 and -1 must leave it standing in slot 3. Slot 9 is
    // answered with true, yet the loop below finds every slot except 3 still at 633.
    const Row rows[] = {{0, 3, 500, true},   {0, 3, 1001, false}, {0, 3, -1, false},
                        {-1, 3, 400, false}, {5, 3, 400, false},  {0, 9, 700, true}};
    for (const Row& row : rows)
        EXPECT_EQ(engine->ScriptSetInstWidth(row.program, row.slot, row.width), row.result)
            << row.program << "/" << row.slot << "/" << row.width;
    const std::int32_t* widths = program->uiInfo.perfViewWidths;
    EXPECT_EQ(widths[3], 500);
    for (int s = 0; s < BProgram::kNumScriptSlots; ++s) {
        if (s != 3) {
            EXPECT_EQ(widths[s], 633) << "slot " << s;
        }
    }
}

TEST_F(ScriptKeysVoicesTest, AScriptAutomationIsOffsetMarkedAndLeavesTheChangedMark)
{
    const BParTag knob = static_cast<BParTag>(711);
    // The offset is added to the host parameter the script asks for: 3 becomes address 13 in the
    // binding.
    program->automationOffset = 10;
    // Cleared by hand because setting up the instrument may have raised the mark already; only
    // then does the check below speak about the new binding.
    program->changed.store(false);
    EXPECT_TRUE(engine->ScriptMakeNewAutomation(0, 1, knob, 3, 2));
    EXPECT_FALSE(program->changed.load()) << "a script's binding is no edit of the instrument";
    // An assertion, since the lines below take a reference to the first entry, which must exist.
    ASSERT_EQ(program->automation.Count(), 1);
    const BAutomationObject& binding = program->automation[0];
    EXPECT_EQ(binding.adress, 13);
    EXPECT_EQ(binding.adressMode, BAutomationObject::addrHostPar);
    EXPECT_EQ(binding.objIdx, 1);
    EXPECT_EQ(binding.chainIdx, 2);
    EXPECT_TRUE(binding.isScriptGenerated());

    EXPECT_FALSE(engine->ScriptMakeNewAutomation(0, 1, knob, 5000, 2)) << "no host parameter that high";
    EXPECT_FALSE(engine->ScriptMakeNewAutomation(5, 1, knob, 3, 2)) << "no instrument there";

    // Uses the same object, parameter and chain index as the binding made above, and the value
    // sent arrives in that binding as its current value.
    engine->IO_ScriptSendAutomation(0.25f, 0, 1, knob, 2, hostAutomationGesture);
    EXPECT_FLOAT_EQ(program->automation[0].currentValue, 0.25f);
}

} // namespace
