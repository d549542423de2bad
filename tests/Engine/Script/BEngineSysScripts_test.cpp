// The system scripts written from an instrument's settings into slots 5..7: their exact texts for
// the main settings, the folding of groups with equal start criteria, compare mode, and that
// every text compiles on a real engine without a message.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using SC = BParStartCriteria;

// Tests write settings straight into the program's objects, call generate() and compare text(slot)
// with literal script text, so tabs, line breaks and the order of declarations all count. Most of
// them end with expectCompiles(), which feeds the same texts to the parser, so a text that matches
// its literal but does not parse fails too.
class BEngineSysScriptsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // A plain instrument: nothing that asks for generated code beyond the pedal.
        program->useStdCC_7_10 = false;
        program->useStdCC_120_123 = false;
        // One group has to exist before a test uses group(0) or criterion(0, i), since group()
        // dereferences what GetGroup returns.
        groups(1);
    }

    // Adds groups up to `count` and takes none away: with six groups present, groups(4) leaves
    // six. A test that needs fewer must call RemoveGroup itself. The ASSERT leaves this helper
    // only, so the calling test runs on after a failed AddGroup.
    void groups(int count)
    {
        while (program->GetNumGroups() < count)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    }
    BGroup& group(int g) { return *program->GetGroup(g); }
    SC& criterion(int g, int i) { return group(g).startCriteria[i]; }
    // Leaves combineWithNext as it was, so a test that joins this criterion to a later one sets
    // the operator separately.
    void keySwitch(int g, int i, int low, int high)
    {
        criterion(g, i).mode = SC::modeKey;
        criterion(g, i).keyLow = low;
        criterion(g, i).keyHigh = high;
    }
    // Switching slice auto-play off makes this an internal-trigger group, whose slices are started
    // by the sequencer code in slot 5. Setting the source mode alone, as one test does for its
    // group 2, leaves the auto-play flag untouched.
    void beatGroup(int g)
    {
        group(g).srcMode.mode = BParSrcMode::srcBeatMachine;
        group(g).srcMode.sliceAutoPlay = false;
    }

    // An absent source gives a null c_str(), from which a std::string must not be built, so absent
    // and empty both come back as "". A test that has to tell them apart checks c_str() against
    // nullptr directly.
    std::string text(int slot) const
    {
        const char* t = program->scriptPars[slot].source.c_str();
        return t != nullptr ? t : "";
    }
    // Passes false for compare mode, so the texts are written into the slots; the result is
    // expected to be false in this mode. Tests of compare mode call GenerateSysScript with true
    // themselves.
    void generate() { EXPECT_FALSE(engine->GenerateSysScript(0, false)); }

    // Compiles slots 5..7 in slot order over one condition set, as the instrument's slots do, and
    // reports the first message.
    void expectCompiles()
    {
        // Declared outside the loop because a condition set by one slot's text must still hold
        // while the later slots are read. With a set per slot, a SET_CONDITION in slot 5 would
        // have no effect on the USE_CODE_IF_NOT blocks of slots 6 and 7.
        BScriptParser::ConditionSet conditions;
        for (int slot = 5; slot < BProgram::kNumScriptSlots; ++slot) {
            const std::string source = text(slot);
            if (source.empty())
                continue;
            BScriptParser parser(engine.get());
            parser.SetEnvironment(0, slot);
            parser.AttachConditionSet(&conditions);
            parser.ReadScript(source.c_str(), false, false);
            EXPECT_EQ(parser.GetNumErrors(), 0) << "slot " << slot << ": " << parser.GetErrorText() << "\n" << source;
            // Checked apart from the error count, so a message that was not counted as an error
            // fails the test as well.
            EXPECT_EQ(parser.GetErrorText(), "") << "slot " << slot;
        }
    }
};

// Counts overlapping matches too, because each search resumes one character after the last hit:
// "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The two pedal callbacks work as a pair. The release text marks each released note with $MARK_28
// and, while controller 64 is at 64 or more, ignores the release so the note sounds on; this
// controller text later ends all notes with that mark once the value drops below 64. So 63 lets go
// and 64 holds.
const char kPedalController[] =
    "on controller\n\n\t{damping pedal:}\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tif(%CC_TOUCHED[64] > 0)\n"
    "\t\tif(%CC[64] < 64)\n\t\t\tnote_off(by_marks($MARK_28))\n\t\tend if\n\tend if\nEND_USE_CODE\nend on\n\n\n";
const char kPedalRelease[] =
    "on release\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tset_event_mark($EVENT_ID, $MARK_28)\n\tif(%CC[64] >= 64)\n"
    "\t\tignore_event($EVENT_ID)\n\t\tcc_delivery_request(64)\n\t\texit\n\tend if\nEND_USE_CODE\nend on\n\n\n";

TEST_F(BEngineSysScriptsTest, APlainInstrumentGetsThePedalAndAnEmptyGroupStartBlock)
{
    // A text left from an earlier generation must be cleared when nothing is generated for its
    // slot. The check below asks for a null source, which text() could not tell from an empty one.
    program->scriptPars[6].source = "stale";
    generate();
    EXPECT_EQ(text(5), std::string(kPedalController) + kPedalRelease);
    EXPECT_EQ(program->scriptPars[6].source.c_str(), nullptr);
    EXPECT_EQ(text(7), "on init\n\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_GROUP_START)\n\nEND_USE_CODE\nend on\n\n\n"
                       "on note\n\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_GROUP_START)\n\n\t{1. check group start criteria:}\n"
                       "\nEND_USE_CODE\nend on\n\n\n");
    // Slot 6 is included: losing its text is a change too, so it must also be flagged for
    // recompiling.
    for (int slot = 5; slot < 8; ++slot)
        EXPECT_TRUE(program->scriptPars[slot].recompile);
    expectCompiles();
}

TEST_F(BEngineSysScriptsTest, GroupsWithTheSameKeySwitchShareOneVariableAndOneBlock)
{
    groups(3);
    keySwitch(0, 0, 36, 36);
    keySwitch(1, 0, 37, 37);
    keySwitch(2, 0, 36, 36);
    // The default key decides which variable starts at 1. Key 37 lies in group 1's range, so
    // $keySelectRange_1 is declared with 1 and $keySelectRange_0 with 0.
    program->defaultKeyKeySwitch = 37;
    generate();
    const std::string slot7 = text(7);
    EXPECT_NE(slot7.find("\tdeclare $keySelectRange_0 := 0\n\tdeclare $keySelectRange_1 := 1\n\nEND_USE_CODE\n"),
              std::string::npos) << slot7;
    EXPECT_EQ(count(slot7, "declare $keySelectRange_"), 2u);
    // The outer test spans the lowest to the highest switch key, here 36 to 37, so a note outside
    // it keeps the earlier selection. Inside it both variables are cleared before one is set.
    // Groups 0 and 2 share a variable and a block, and the key select step takes number 1, which
    // moves the start criteria check to number 2.
    EXPECT_NE(slot7.find("\n\t{1. setup key select:}\n\tif(in_range($EVENT_NOTE, 36, 37))\n"
                         "\t\t$keySelectRange_0 := 0\n\t\t$keySelectRange_1 := 0\n"
                         "\t\t\tif(in_range($EVENT_NOTE, 36, 36))\n\t\t\t\t$keySelectRange_0 := 1\n\t\t\tend if\n"
                         "\t\t\tif(in_range($EVENT_NOTE, 37, 37))\n\t\t\t\t$keySelectRange_1 := 1\n\t\t\tend if\n"
                         "\tend if\n\n\t{2. check group start criteria:}\n"
                         "\tif(not (($keySelectRange_0 = 1)))\n\t\t\tdisallow_group(0)\n\t\t\tdisallow_group(2)\n\tend if\n"
                         "\tif(not (($keySelectRange_1 = 1)))\n\t\t\tdisallow_group(1)\n\tend if\n"),
              std::string::npos) << slot7;
    expectCompiles();
}

TEST_F(BEngineSysScriptsTest, RandomCriteriaAreNeverFoldedAndEachGetsItsOwnValue)
{
    groups(3);
    criterion(0, 0).mode = SC::modeRandom;
    criterion(1, 0).mode = SC::modeRandom;
    criterion(2, 0).mode = SC::modeRandom;
    criterion(2, 0).combineWithNext = SC::combineOr;
    // Criteria 1 and 2 of this group stay unused, so the "or" of criterion 0 has to join it
    // directly to criterion 3.
    criterion(2, 3).mode = SC::modeRandom; // the last criterion is compared without its operator
    generate();
    const std::string slot7 = text(7);
    EXPECT_NE(slot7.find("\tdeclare const $numRandom := 4\n\tdeclare $curIdxRandom\n"), std::string::npos);
    // Four random criteria give $numRandom 4 and a draw from 0 to 3. Each criterion waits for an
    // index of its own: group 0 for 0, group 1 for 1, and group 2 for 2 or 3. Folding groups 0 and
    // 1 would make them start together instead of by separate chances.
    EXPECT_NE(slot7.find("\t$curIdxRandom := random(0, $numRandom - 1)\n"
                         "\tif(not (($curIdxRandom = 0)))\n\t\t\tdisallow_group(0)\n\tend if\n"
                         "\tif(not (($curIdxRandom = 1)))\n\t\t\tdisallow_group(1)\n\tend if\n"
                         "\tif(not (($curIdxRandom = 2) or ...\n\t\t($curIdxRandom = 3)))\n\t\t\tdisallow_group(2)\n"
                         "\tend if\n"),
              std::string::npos) << slot7;
    expectCompiles();
}

// Folding compares the operators only where a criterion in use follows; the last criterion's
// operator never counts.
TEST_F(BEngineSysScriptsTest, FoldingComparesOperatorsOnlyWhereTheyAreWritten)
{
    struct Case {
        const char* name;
        // Taking the array by reference keeps its length of four in the type, so a change in the
        // number of criteria per group stops this from compiling.
        std::function<void(SC (&)[4])> change; // applied to group 1 only
        bool folded;
    };
    // In the starting state criteria 0 (key) and 1 (controller) are used and 2 and 3 are not. The
    // operator of criterion 0 is therefore written into the text, while that of criterion 1 has
    // nothing after it and must not keep the groups apart.
    const Case cases[] = {
        {"equal", [](SC(&)[4]) {}, true},
        {"operator before a used criterion", [](SC(&c)[4]) { c[0].combineWithNext = SC::combineOr; }, false},
        {"operator after the last used criterion", [](SC(&c)[4]) { c[1].combineWithNext = SC::combineOr; }, true},
        {"last criterion's operator", [](SC(&c)[4]) { c[3].combineWithNext = SC::combineOr; }, true},
        {"controller range", [](SC(&c)[4]) { c[1].controllerHigh = 100; }, false},
        {"field the mode does not read", [](SC(&c)[4]) { c[1].keyLow = 3; }, true},
        {"last criterion's mode", [](SC(&c)[4]) { c[3].mode = SC::modeCycle; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        groups(2);
        for (int g = 0; g < 2; ++g) {
            // All cases run on the same two groups, so the change made by the case before has to
            // be wiped first.
            for (SC& criterion : group(g).startCriteria)
                criterion.ResetParameters();
            keySwitch(g, 0, 40, 50);
            criterion(g, 1).mode = SC::modeController;
        }
        c.change(group(1).startCriteria);
        generate();
        // Each distinct set of criteria produces one "if(not (" line, so the count is 1 when the
        // two groups were folded and 2 when they were not.
        EXPECT_EQ(count(text(7), "\tif(not ("), c.folded ? 1u : 2u) << text(7);
        expectCompiles();
    }
}

// Sets of equal criteria are found by a digest first: two controller criteria whose digests
// agree (found by a search; such values come only from damaged files) must still get blocks of
// their own, each disallowing the groups that equal it.
TEST_F(BEngineSysScriptsTest, GroupsWithDifferentCriteriaAreNotFoldedWhenTheirDigestsAgree)
{
    struct Controller {
        std::int32_t number, low, high;
    };
    const Controller a{35, -1905794137, 64};
    const Controller b{106, -1905859687, 19873683};
    // The order a, b, b, a places one equal pair apart, as groups 0 and 3, and the other side by
    // side, as groups 1 and 2. Folding by digest alone would put all four into one block, and
    // comparing only neighbours would miss the first pair.
    const Controller order[] = {a, b, b, a};
    groups(4);
    for (int g = 0; g < 4; ++g) {
        criterion(g, 0).mode = SC::modeController;
        criterion(g, 0).controller = order[g].number;
        criterion(g, 0).controllerLow = order[g].low;
        criterion(g, 0).controllerHigh = order[g].high;
    }
    generate();
    const std::string note = text(7);
    EXPECT_NE(note.find("\tif(not ((in_range(%CC[35], -1905794137, 64))))\n\t\t\tdisallow_group(0)\n"
                        "\t\t\tdisallow_group(3)\n\tend if\n"
                        "\tif(not ((in_range(%CC[106], -1905859687, 19873683))))\n\t\t\tdisallow_group(1)\n"
                        "\t\t\tdisallow_group(2)\n\tend if\n"),
              std::string::npos)
        << note;
}

TEST_F(BEngineSysScriptsTest, CriteriaAreJoinedByTheirOperators)
{
    groups(2);
    keySwitch(0, 0, 40, 50);
    criterion(0, 0).combineWithNext = SC::combineAndNot;
    // Criterion 1 is skipped on purpose: the "and not" of criterion 0 must reach across the unused
    // place to criterion 2.
    criterion(0, 2).mode = SC::modeController;
    criterion(0, 2).controller = 11;
    criterion(0, 2).controllerLow = 5;
    criterion(0, 2).controllerHigh = 90;
    criterion(0, 2).combineWithNext = SC::combineOr;
    criterion(0, 3).mode = SC::modeCycle;
    // The highest cycle class sets the length of the round robin: class 2 gives $numRoundRobin 3,
    // and the criterion holds when the index equals 2.
    criterion(0, 3).cycleClass = 2;
    criterion(1, 1).mode = SC::modeSlice;
    criterion(1, 1).sliceZone = 4;
    criterion(1, 1).slice = 7;
    criterion(1, 1).sequencerOnly = true;
    generate();
    const std::string slot7 = text(7);
    EXPECT_NE(slot7.find("\tdeclare const $numRoundRobin := 3\n\tdeclare $curIdxRoundRobin := -1\n"), std::string::npos);
    // Slice zone and slice are compared with 1000 added, so zone 4 and slice 7 match event
    // parameters of 1004 and 1007. Because sequencerOnly is set, group 1's condition has no
    // alternative for played notes.
    EXPECT_NE(slot7.find("\tif(not (($keySelectRange_0 = 1) and not ...\n\t\t(in_range(%CC[11], 5, 90)) or ...\n"
                         "\t\t($curIdxRoundRobin = 2)))\n\t\t\tdisallow_group(0)\n\tend if\n"
                         "\tif(not (\t\t(get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_1) = (4 + 1000) and "
                         "get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_2) = (7 + 1000))))\n\t\t\tdisallow_group(1)\n"
                         "\tend if\n"),
              std::string::npos) << slot7;
    expectCompiles();
}

TEST_F(BEngineSysScriptsTest, ASliceTriggerWithoutSequencerOnlyAlsoAcceptsPlayedNotes)
{
    criterion(0, 0).mode = SC::modeSlice;
    criterion(0, 0).sliceZone = 0;
    criterion(0, 0).slice = 2;
    generate();
    // Without sequencerOnly the parameter test becomes one side of an "or" whose other side,
    // $EVENT_NOTE >= 0, holds for a played note. Zone 0 and slice 2 are still matched as 1000 and
    // 1002.
    EXPECT_NE(text(7).find("\tif(not (($EVENT_NOTE >= 0 or (get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_1) = (0 + 1000) "
                           "and get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_2) = (2 + 1000)))))\n"),
              std::string::npos) << text(7);
    expectCompiles();
}

TEST_F(BEngineSysScriptsTest, TransposeChangesTheNoteWithTheSignWrittenOut)
{
    program->transpose = -3;
    generate();
    // rfind with position 0 matches only at the very start, so the note change must come before
    // the pedal callbacks. A transpose of -3 is written as "- 3" and 12 as "+ 12", not with a sign
    // inside the number.
    EXPECT_EQ(text(5).rfind("on note\n\n\tchange_note($EVENT_ID, $EVENT_NOTE - 3)\n\nend on\n\n\n", 0), 0u) << text(5);
    expectCompiles();
    program->transpose = 12;
    generate();
    EXPECT_EQ(text(5).rfind("on note\n\n\tchange_note($EVENT_ID, $EVENT_NOTE + 12)\n\nend on\n\n\n", 0), 0u) << text(5);
}

TEST_F(BEngineSysScriptsTest, TheVolumeControllerFactorFollowsTheMaximumVolume)
{
    // The factor is multiplied by the controller value: at 12 the top value gives 127 * 7874 =
    // 999998, and at -6 it gives 127 * 3937 = 499999. A maximum of 3 gets the same factor as 0.
    const struct {
        int maxVolume;
        int factor;
    } cases[] = {{6, 6243}, {12, 7874}, {-6, 3937}, {-12, 3113}, {0, 4956}, {3, 4956}};
    program->useStdCC_7_10 = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxVolume);
        program->cc7MaxVolume = c.maxVolume;
        generate();
        EXPECT_NE(text(7).find("on controller\n\t{use std. CC7 / CC10 controllers for volume and pan:}\n\tselect($CC_NUM)\n"
                               "\t\tcase 7\n\t\t\t_set_engine_par($ENGINE_PAR_VOLUME, %CC[7] * " +
                               std::to_string(c.factor) +
                               ", -1, -1, -1)\n\t\tcase 10\n\t\t\t_set_engine_par($ENGINE_PAR_PAN, %CC[10] * 7874, "
                               "-1, -1, -1)\n\tend select\nend on\n\n\n"),
                  std::string::npos)
            << text(7);
    }
    expectCompiles();
}

TEST_F(BEngineSysScriptsTest, ReleaseTriggerArraysBreakTheirLineEveryTenEntries)
{
    groups(26);
    for (int g = 1; g < 26; ++g)
        group(g).releaseTrigger = true;
    // Group 0 is note-monophonic but has no release trigger, so it must be absent from both
    // arrays. The even groups from 2 to 24 remain, which makes 12 entries and a single line break
    // after the tenth.
    for (int g = 0; g < 26; ++g)
        group(g).releaseTriggerNoteMonophonic = g % 2 == 0;
    generate();
    // Groups 1 to 25 give 25 entries, broken after 10 and after 20. Slots 6 and 7 must both hold
    // this text, since each script declares the array for itself.
    const std::string declaration = "\tdeclare %rlsTrigGroups_0[25] := (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...\n\t\t\t\t\t"
                                    "11, 12, 13, 14, 15, 16, 17, 18, 19, 20, ...\n\t\t\t\t\t21, 22, 23, 24, 25)\n";
    const std::string slot6 = text(6);
    const std::string slot7 = text(7);
    EXPECT_EQ(slot6.rfind("on init\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $counter\n\tdeclare $eventID\n" +
                              declaration,
                          0),
              0u)
        << slot6;
    EXPECT_NE(slot6.find("\tdeclare %rlsTrigGroupsNoteMono_0[12] := (2, 4, 6, 8, 10, 12, 14, 16, 18, 20, ...\n"
                         "\t\t\t\t\t22, 24)\n\tdeclare %noteMonoEventID[128] := (-1)\nEND_USE_CODE\n"),
              std::string::npos) << slot6;
    EXPECT_NE(slot6.find("\t\tif((search(%rlsTrigGroups_0, %GROUPS_AFFECTED[$counter]) >= 0))\n"), std::string::npos);
    EXPECT_NE(slot6.find("\t\t\tif((search(%rlsTrigGroupsNoteMono_0, %GROUPS_AFFECTED[$counter]) >= 0))\n"
                         "\t\t\t\t%noteMonoEventID[$EVENT_NOTE] := $eventID\n\t\t\tend if\n"),
              std::string::npos) << slot6;
    EXPECT_NE(slot6.find("on note\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tif(%noteMonoEventID[$EVENT_NOTE] >= 0)\n"),
              std::string::npos);
    EXPECT_EQ(slot7.rfind("on init\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $counter\n" + declaration +
                              "END_USE_CODE\n",
                          0),
              0u)
        << slot7;
    EXPECT_NE(slot7.find("on note\n\n\t{1. release triggering:}\n"), std::string::npos);
    EXPECT_NE(slot7.find("\n\t{2. check group start criteria:}\n"), std::string::npos);
    expectCompiles();
}

TEST_F(BEngineSysScriptsTest, NoteMonophonicReleaseGroupsAllTogetherNeedNoArrayOfTheirOwn)
{
    groups(2);
    // Both groups keep the note-monophonic setting they were added with. When it covers each
    // release group, a second search would succeed whenever the first does, so the event ID is
    // stored without one.
    group(0).releaseTrigger = true;
    group(1).releaseTrigger = true;
    generate();
    const std::string slot6 = text(6);
    EXPECT_EQ(count(slot6, "rlsTrigGroupsNoteMono"), 0u);
    EXPECT_NE(slot6.find("\t\t\tset_event_par($eventID, $OV_SYS_EVENT_PAR_3, 1)\n"
                         "\t\t\t%noteMonoEventID[$EVENT_NOTE] := $eventID\n\t\t\texit\n"),
              std::string::npos) << slot6;
    expectCompiles();
}

TEST_F(BEngineSysScriptsTest, CompareModeTellsChangesAndMarksTheSlots)
{
    program->transpose = 2;
    generate();
    const std::string written[3] = {text(5), text(6), text(7)};
    // Clearing the flags first shows that compare mode sets them even when it finds no difference
    // and returns false.
    for (int slot = 5; slot < 8; ++slot)
        program->scriptPars[slot].recompile = false;
    EXPECT_FALSE(engine->GenerateSysScript(0, true));
    for (int slot = 5; slot < 8; ++slot)
        EXPECT_TRUE(program->scriptPars[slot].recompile) << slot;

    // Absent and empty stored texts both equal an empty generated one.
    program->scriptPars[6].source = "";
    EXPECT_FALSE(engine->GenerateSysScript(0, true));

    program->scriptPars[6].source = "on init\nend on\n";
    EXPECT_TRUE(engine->GenerateSysScript(0, true));
    // Puts slot 6 back to absent, so the next true result can come only from the changed
    // transpose.
    program->scriptPars[6].source = nullptr;

    program->transpose = 3;
    EXPECT_TRUE(engine->GenerateSysScript(0, true));
    // Transpose returns to its generated value just below, which leaves the release trigger as the
    // sole difference.
    group(0).releaseTrigger = true;
    program->transpose = 2;
    EXPECT_TRUE(engine->GenerateSysScript(0, true));
    // Compare mode writes nothing.
    EXPECT_EQ(text(5), written[0]);
    EXPECT_EQ(text(6), written[1]);
    EXPECT_EQ(text(7), written[2]);
}

TEST_F(BEngineSysScriptsTest, ControllerOnlyPedalModeSwitchesThePedalCodeOff)
{
    program->cc64Mode = 3;
    generate();
    EXPECT_EQ(text(5), "on init\nSET_CONDITION(NO_SYS_SCRIPT_PEDAL)\n\nend on\n\n\n" + std::string(kPedalController) +
                           kPedalRelease);
    // Read here by hand, since expectCompiles() keeps its condition set and parser to itself. The
    // pedal text is still present in the slot; it is the condition set in the init callback that
    // must leave the controller and release callbacks without a body.
    BScriptParser::ConditionSet conditions;
    BScriptParser parser(engine.get());
    parser.SetEnvironment(0, 5);
    parser.AttachConditionSet(&conditions);
    parser.ReadScript(text(5).c_str(), false, false);
    EXPECT_EQ(parser.GetErrorText(), "");
    EXPECT_EQ(conditions, BScriptParser::ConditionSet{"NO_SYS_SCRIPT_PEDAL"});
    for (int kind : {MPrsCallback::kController, MPrsCallback::kRelease}) {
        const MPrsCallback* callback = parser.GetFirstCallback(kind);
        EXPECT_TRUE(callback == nullptr || callback->body == nullptr) << kind;
    }
    expectCompiles();
}

TEST_F(BEngineSysScriptsTest, InternalTriggerBeatGroupsRunTheSliceSequencer)
{
    groups(3);
    beatGroup(1);
    group(2).srcMode.mode = BParSrcMode::srcBeatMachine; // plays its slices by itself
    keySwitch(2, 1, 60, 61);
    // Group 1's reference zone is its second zone; group 0 has no zone.
    const int first = program->AddZone(1, nullptr);
    // Placed between the two zones of group 1, so that their program-wide indices, which the
    // script must contain, are not simply their positions within the group.
    program->AddZone(2, nullptr);
    const int reference = program->AddZone(1, nullptr);
    ASSERT_GE(first, 0);
    ASSERT_GE(reference, 0);
    program->GetZone(first)->isReferenceZone = false;
    program->GetZone(reference)->isReferenceZone = true;
    generate();
    const std::string slot5 = text(5);
    EXPECT_NE(slot5.find("\t\tif($groupIdx = 1)\n"), std::string::npos);
    // Group 2 plays its own slices and must get no branch in the sequencer, so a single group
    // index is tested.
    EXPECT_EQ(count(slot5, "\t\tif($groupIdx = "), 1u);
    EXPECT_NE(slot5.find("set_event_par($eventID, $OV_SYS_EVENT_PAR_1, 1000 + " + std::to_string(reference) + ")\n"),
              std::string::npos) << slot5;
    EXPECT_NE(slot5.find("\t\t$stopSliceSeq := 1\n\t\tend if\n"), std::string::npos);
    EXPECT_NE(slot5.find("END_USE_CODE\n\t$sliceIdx := -1000\nend on\n"), std::string::npos);

    // Every group gets a block that lets the sequencer's events through; groups without criteria
    // share one.
    const std::string slot7 = text(7);
    // Groups 0 and 1 have no criteria and share the first block. Group 1 is then disallowed once
    // more after END_USE_CODE, so this line takes effect even when the group start condition
    // switches the block above off.
    EXPECT_NE(slot7.find("\tif(not (($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0)))\n\t\t\tdisallow_group(0)\n"
                         "\t\t\tdisallow_group(1)\n\tend if\n"
                         "\tif(not (($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0) and ...\n"
                         "\t\t($keySelectRange_0 = 1and ($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0))))\n"
                         "\t\t\tdisallow_group(2)\n\tend if\n\nEND_USE_CODE\n"
                         "\n\n\tdisallow_group(1) {internal-trigger beatmachine group!}\nend on\n"),
              std::string::npos) << slot7;

    // With no zone marked as reference, the group's first zone takes its place in the event
    // parameter.
    program->GetZone(reference)->isReferenceZone = false;
    generate();
    EXPECT_NE(text(5).find("1000 + " + std::to_string(first) + ")\n"), std::string::npos);
    expectCompiles();
}

// The generator keeps its last inputs and texts and writes again only when an input differs.
// Settings are written straight into the instrument's objects by loaders, commands and scripts,
// so each one changed in place after a generation must reach the next generation: its texts
// must differ from the earlier ones and equal those written afresh without the kept inputs.
TEST_F(BEngineSysScriptsTest, ASettingChangedInPlaceReachesTheNextGeneration)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"key low", [this] { criterion(0, 0).keyLow = 35; }},
        {"key high", [this] { criterion(0, 0).keyHigh = 38; }},
        {"operator", [this] { criterion(0, 0).combineWithNext = SC::combineAndNot; }},
        {"controller", [this] { criterion(0, 1).controller = 12; }},
        {"controller low", [this] { criterion(0, 1).controllerLow = 9; }},
        {"controller high", [this] { criterion(0, 1).controllerHigh = 101; }},
        {"cycle class", [this] { criterion(0, 2).cycleClass = 2; }},
        {"mode", [this] { criterion(0, 2).mode = SC::modeRandom; }},
        {"slice zone", [this] { criterion(1, 0).sliceZone = 1; }},
        {"slice", [this] { criterion(1, 0).slice = 3; }},
        {"sequencer only", [this] { criterion(1, 0).sequencerOnly = true; }},
        {"release trigger", [this] { group(0).releaseTrigger = true; }},
        {"note monophonic", [this] { group(1).releaseTriggerNoteMonophonic = true; }},
        {"source mode", [this] { group(2).srcMode.mode = BParSrcMode::srcSampler; }},
        {"slice auto-play", [this] { group(2).srcMode.sliceAutoPlay = true; }},
        {"reference zone", [this] {
             program->GetZone(0)->isReferenceZone = true;
             program->GetZone(1)->isReferenceZone = false;
         }},
        {"a group more", [this] { groups(4); }},
        {"a group less", [this] { ASSERT_TRUE(program->RemoveGroup(1)); }},
        {"pedal mode", [this] { program->cc64Mode = 3; }},
        {"default key switch", [this] { program->defaultKeyKeySwitch = 36; }},
        {"maximum volume", [this] { program->cc7MaxVolume = 6; }},
        {"transpose", [this] { program->transpose = 2; }},
        {"standard volume and pan", [this] { program->useStdCC_7_10 = false; }},
        {"standard all-notes-off", [this] { program->useStdCC_120_123 = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one instrument, so everything an earlier case changed is rebuilt here.
        // Zones go first and from the back; the two added below must get indices 0 and 1, because
        // the cases address them by number.
        while (program->GetNumZones() > 0)
            ASSERT_TRUE(program->RemoveZone(program->GetNumZones() - 1));
        while (program->GetNumGroups() > 3)
            ASSERT_TRUE(program->RemoveGroup(program->GetNumGroups() - 1));
        groups(3);
        for (int g = 0; g < 3; ++g) {
            for (SC& criterion : group(g).startCriteria)
                criterion.ResetParameters();
            group(g).releaseTrigger = false;
            group(g).srcMode.mode = BParSrcMode::srcSampler;
        }
        program->cc64Mode = 0;
        program->defaultKeyKeySwitch = -1;
        program->cc7MaxVolume = 0;
        program->transpose = 0;
        program->useStdCC_7_10 = true;
        program->useStdCC_120_123 = false;
        keySwitch(0, 0, 36, 37);
        criterion(0, 0).combineWithNext = SC::combineOr;
        criterion(0, 1).mode = SC::modeController;
        criterion(0, 1).controller = 11;
        criterion(0, 1).controllerLow = 10;
        criterion(0, 1).controllerHigh = 100;
        criterion(0, 2).mode = SC::modeCycle;
        criterion(0, 2).cycleClass = 1;
        criterion(1, 0).mode = SC::modeSlice;
        criterion(1, 0).sliceZone = 0;
        criterion(1, 0).slice = 2;
        group(1).releaseTrigger = true;
        // Set explicitly, so that the "note monophonic" case really changes a value.
        group(1).releaseTriggerNoteMonophonic = false;
        group(2).releaseTrigger = true;
        beatGroup(2);
        ASSERT_EQ(program->AddZone(2, nullptr), 0);
        ASSERT_EQ(program->AddZone(2, nullptr), 1);
        program->GetZone(0)->isReferenceZone = false;
        program->GetZone(1)->isReferenceZone = true;
        generate();
        const std::string before[3] = {text(5), text(6), text(7)};

        c.change();
        generate();
        const std::string after[3] = {text(5), text(6), text(7)};
        // The texts must differ in at least one slot. Without this check, a generation that missed
        // the change and one that had nothing to change would look alike.
        EXPECT_FALSE(after[0] == before[0] && after[1] == before[1] && after[2] == before[2]);
        // Dropping the kept inputs forces a full generation from the same settings. Equal texts
        // then show that the generation before it had picked up the change completely.
        program->sysScriptMemo.reset();
        generate();
        EXPECT_EQ(text(5), after[0]);
        EXPECT_EQ(text(6), after[1]);
        EXPECT_EQ(text(7), after[2]);
    }
}

// A table of settings, each compiled in all three slots.
TEST_F(BEngineSysScriptsTest, EveryGeneratedTextCompiles)
{
    struct Case {
        const char* name;
        std::function<void()> set;
    };
    // Nothing is reset between these cases, so settings pile up: the pedal mode 3 of the second
    // case stays in force for the later ones, and groups(4) and groups(5) find six groups already
    // there.
    const Case cases[] = {
        {"standard controllers", [this] {
             program->useStdCC_7_10 = true;
             program->useStdCC_120_123 = true;
             program->cc7MaxVolume = -12;
         }},
        {"pedal off, transpose", [this] {
             program->cc64Mode = 3;
             program->transpose = 24;
         }},
        {"every mode with every operator", [this] {
             groups(6);
             for (int g = 0; g < 6; ++g) {
                 for (int i = 0; i < 4; ++i) {
                     SC& c = criterion(g, i);
                     // Mode and operator run at different paces, so the pairs vary: g + i covers 0
                     // to 8 and g * 4 + i covers 0 to 23 before the remainder is taken.
                     c.mode = (g + i) % SC::kNumModes;
                     c.combineWithNext = (g * 4 + i) % SC::kNumCombines;
                     c.keyLow = 20 + g;
                     c.keyHigh = 30 + g;
                     c.cycleClass = g % 3;
                     c.sliceZone = g;
                     c.slice = i;
                     c.sequencerOnly = g % 2 == 1;
                 }
                 // Groups 0, 2 and 4 trigger on release but only 0 and 4 are note-monophonic, so
                 // the mixed form with a separate array is compiled.
                 group(g).releaseTrigger = g % 2 == 0;
                 group(g).releaseTriggerNoteMonophonic = g % 4 == 0;
             }
         }},
        {"beat groups with criteria and release triggers", [this] {
             groups(4);
             beatGroup(0);
             beatGroup(3);
             // Group 3 gets a zone and group 0 does not, so a beat group without a zone has to
             // compile as well.
             program->AddZone(3, nullptr);
             criterion(1, 0).mode = SC::modeRandom;
             criterion(1, 2).mode = SC::modeCycle;
             criterion(2, 3).mode = SC::modeController;
             group(2).releaseTrigger = true;
             program->transpose = -7;
         }},
        {"key switches with a default key", [this] {
             groups(5);
             // The groups get keys 24, 24, 25, 25 and 26 in criterion places 0, 1, 2, 3 and 0, so
             // equal ranges also meet in different places. The default key 25 belongs to groups 2
             // and 3.
             for (int g = 0; g < 5; ++g)
                 keySwitch(g, g % 4, 24 + g / 2, 24 + g / 2);
             program->defaultKeyKeySwitch = 25;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        generate();
        expectCompiles();
    }
}

} // namespace
