// Script updates: which instruments an update reaches (one program, a rack slot, the whole multi)
// and which slots it suspends, the update with the key-switch refresh that follows the parameter
// writes which change the generated system script, from control and audio threads; and the slot
// rebuild itself with real script texts through the compiler: fallbacks, linked resources,
// carried persistent values, conditions shared in slot order, the performance view, the init and
// persistence_changed callbacks, the multi scripts and the snapshot restart.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/EngineCore/BKeyboardUI.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptVariables.h"

#include "../AudioSide.h"
#include "../BEngineParametersFixture.h"
#include "../HostDoubles.h"
#include "Core/BContentResManager.h"
#include "Core/BOptions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessora::test::params;
using Key = BKeyboardUI::Key;

constexpr int kPressedKey = 60;
// Instruments besides program 0: two in slot 0, two in slot 1, one in slot 2.
const std::vector<int> kPrograms = {0, 1, 128, 129, 256};
constexpr int kSlotsWithVoices = 3;

class BEngineScriptsTest : public BEngineParametersTest {
protected:
    void SetUpInstrument() override
    {
        BEngineParametersTest::SetUpInstrument();
        m_savedOption = BOptions::showMappingOnMasterKB;
        BOptions::showMappingOnMasterKB = true;
        for (int p : kPrograms) {
            if (p != 0) {
                ASSERT_EQ(engine->GetBank()->NewProgram(p), BBank::Result::ok);
            }
        }
    }
    void TearDownInstrument() override
    {
        engine->StopAllVoicesForSlot(-1, true);
        BOptions::showMappingOnMasterKB = m_savedOption;
    }

    // Slot 1 of every instrument marked for a rebuild of its script, and one key held on every
    // instrument.
    void clearMarks()
    {
        for (int p : kPrograms) {
            BProgram& instrument = *engine->GetProgram(p);
            instrument.scriptPars[1].source = "on init\nend on\n";
            instrument.scriptPars[1].recompile = true;
            if (BScriptParser* parser = instrument.GetScriptParser(1))
                parser->TakeInitRan();
            instrument.keyboardUI.setKeyPressedSupportMode(BKeyboardUI::pressedSupportOn);
            instrument.keyboardUI.setKeyPressed(kPressedKey, 1);
        }
    }
    // The instruments whose scripts were updated: slot 1 rebuilt and started, the key released.
    std::set<int> updated()
    {
        std::set<int> programs;
        for (int p : kPrograms) {
            BProgram& instrument = *engine->GetProgram(p);
            BScriptParser* parser = instrument.GetScriptParser(1);
            const bool started = parser != nullptr && parser->TakeInitRan() && !instrument.scriptPars[1].recompile;
            const bool released = instrument.keyboardUI.getKeyPressed(kPressedKey) == 0;
            EXPECT_EQ(started, released) << "program " << p;
            if (started)
                programs.insert(p);
        }
        return programs;
    }
    std::set<int> keySwitches()
    {
        std::set<int> keys;
        for (int k = 0; k < BKeyboardUI::kNumKeys; ++k)
            if (program->keyboardUI.getKey(k)->type.load() == Key::typeKeySwitch)
                keys.insert(k);
        return keys;
    }
    void setOnKey(int group, int low, int high)
    {
        BParStartCriteria& c = program->GetGroup(group)->startCriteria[0];
        c.mode = 1;
        c.keyLow = low;
        c.keyHigh = high;
    }

private:
    bool m_savedOption = false;
};

struct AddressRow {
    const char* name;
    int index;
    bool slotFlag;
    std::set<int> programs;
    std::set<int> suspendedSlots; // among 0..2
};

const AddressRow kAddressRows[] = {
    {"one program", 1, false, {1}, {0}},
    {"a program alone in its slot", 256, false, {256}, {2}},
    {"an empty position, its slot suspended", 2, false, {}, {0}},
    {"the instruments of slot 0", 0, true, {0, 1}, {0}},
    {"the instruments of slot 1", 1, true, {128, 129}, {1}},
    {"every instrument", -1, false, {0, 1, 128, 129, 256}, {0, 1, 2}},
    {"every instrument, with the slot flag", -7, true, {0, 1, 128, 129, 256}, {0, 1, 2}},
    {"an empty slot", 5, true, {}, {}},
    {"a slot outside the rack", 64, true, {}, {}},
    {"an output channel's program index", BEngine::kFirstOutputChannelProgram, false, {}, {}},
};

TEST_F(BEngineScriptsTest, UpdateReachesTheAddressedInstrumentsUnderTheirSuspension)
{
    for (const AddressRow& row : kAddressRows) {
        SCOPED_TRACE(row.name);
        clearMarks();
        // A suspension stops the slot's voices; one voice per slot shows which were suspended.
        for (int s = 0; s < kSlotsWithVoices; ++s) {
            if (engine->GetContainer(s)->activeVoices == 0) {
                ASSERT_TRUE(engine->StartVoice(s * BEngine::kProgramsPerSlot, 0));
            }
        }

        engine->UpdateScripts(row.index, row.slotFlag);

        EXPECT_EQ(updated(), row.programs);
        for (int s = 0; s < kSlotsWithVoices; ++s) {
            const BProgramContainer& slot = *engine->GetContainer(s);
            EXPECT_EQ(slot.activeVoices, row.suspendedSlots.count(s) != 0 ? 0 : 1) << "slot " << s;
            EXPECT_EQ(slot.suspendCount.load(), 0) << "slot " << s << " not resumed";
        }
        EXPECT_EQ(engine->GetSuspendCount(), 0);
        EXPECT_FALSE(engine->IsProcessingSuspended());
    }
}

// A start-criteria field spread over the three edited groups: the refresh sees every written
// group (a refresh before the last one would still show key 24), and the unedited group's own
// key switch stays.
TEST_F(BEngineScriptsTest, AStartCriterionWrittenToEditedGroupsUpdatesScriptsAndKeySwitchesAfterTheLoop)
{
    program->GetGroup(3)->selectedForEdit = false;
    for (int g = 0; g < 3; ++g)
        setOnKey(g, 24, 24);
    setOnKey(3, 90, 91);
    program->keyboardUI.setKeyStateKeyswitch();
    ASSERT_EQ(keySwitches(), (std::set<int>{24, 90, 91}));
    clearMarks();

    set(0, 545, kNat, BParVal(40), 0, 1, 0, false);
    EXPECT_EQ(keySwitches(), (std::set<int>{90, 91})); // 40..24 names no key
    EXPECT_EQ(updated(), std::set<int>{0});

    clearMarks();
    set(0, 546, kNat, BParVal(42), 0, 1, 0, false);
    EXPECT_EQ(keySwitches(), (std::set<int>{40, 41, 42, 90, 91}));
    EXPECT_EQ(updated(), std::set<int>{0});
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(program->GetGroup(g)->startCriteria[0].keyHigh, 42);
    EXPECT_EQ(program->GetGroup(3)->startCriteria[0].keyLow, 90);
}

struct WriteRow {
    const char* name;
    int tag;
    Rep rep;
    BParVal value;
    int group; // -1: the instrument level
    bool updates;
};

const WriteRow kWriteRows[] = {
    {"start criterion mode", 544, kNat, BParVal(1), 2, true},
    {"release trigger", 492, kNat, BParVal(1), 0, true},
    {"release trigger, monophonic note", 494, kNat, BParVal(1), 1, true},
    {"instrument sustain-pedal mode", 495, kNat, BParVal(1), -1, true},
    {"instrument standard controllers 7 and 10", 497, kNat, BParVal(0), -1, true},
    {"group volume", parVolume, kUni, BParVal(0.3f), 0, false},
    {"instrument tune", parTune, kNat, BParVal(1.0f), -1, false},
};

TEST_F(BEngineScriptsTest, OnlyWritesThatChangeTheSystemScriptUpdateTheInstrumentsScripts)
{
    for (const WriteRow& row : kWriteRows) {
        SCOPED_TRACE(row.name);
        clearMarks();
        setOnKey(0, 70, 71);
        ASSERT_EQ(set(0, row.tag, row.rep, row.value, 0, row.group, 0), 0);
        EXPECT_EQ(updated(), row.updates ? std::set<int>{0} : std::set<int>{});
        // The key switches are shown anew with the scripts, and only then.
        EXPECT_EQ(keySwitches().count(70) != 0, row.updates);
        program->GetGroup(0)->startCriteria[0].ResetParameters();
        program->keyboardUI.setKeyStateKeyswitch();
    }
}

// A script writing a start criterion on the audio thread: the keyboard follows at once without
// allocating or blocking; the scripts are left to the control side (updating stops the slot's
// voices and compiles scripts).
TEST_F(BEngineScriptsTest, AudioThreadWriteRefreshesTheKeyboardButLeavesTheScripts)
{
    clearMarks();
    setOnKey(2, 24, 24);
    onAudioThread(*engine, [&] {
        engine->IO_SetEnginePar(0, tagOf(546), kNat, BParVal(26), 0, 2, 0, true, true, true);
    });

    EXPECT_EQ(program->GetGroup(2)->startCriteria[0].keyHigh, 26);
    EXPECT_EQ(keySwitches(), (std::set<int>{24, 25, 26}));
    EXPECT_EQ(updated(), std::set<int>{});
}

// ---- the slot rebuild, with real script texts ----

constexpr int kBlock = 64;
constexpr const char* kFallback = "on init\nend on\n\n\n";
// A persistent value, a counter of persistence_changed runs and one of init runs.
constexpr const char* kPersistent = "on init\n"
                                    "  declare $k := 1\n"
                                    "  declare $pc := 0\n"
                                    "  make_persistent($k)\n"
                                    "end on\n"
                                    "on persistence_changed\n"
                                    "  inc($pc)\n"
                                    "end on\n";

BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

class ScriptSlotsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void TearDownInstrument() override { engine->hostInterface = nullptr; }

    BScriptParser* parser(int slot) { return program->GetScriptParser(slot); }
    // A user variable's integer value; -1000 when the slot's script has no such variable.
    int value(int slot, const char* name)
    {
        int v = 0;
        return parser(slot) != nullptr && parser(slot)->GetVariableValueI(name, 0, v) ? v : -1000;
    }
    void setValue(int slot, const char* name, int v)
    {
        auto* variable = static_cast<BScriptParser::Variable*>(parser(slot)->GetVariable(parser(slot)->LookupVariable(name)));
        ASSERT_NE(variable, nullptr) << name;
        variable->value = v;
    }
    void setScript(int slot, const std::string& text) { engine->IO_SetScript(0, slot, text.c_str(), true); }
    std::string source(int slot) { return program->scriptPars[slot].source.c_str(); }
    // One audio block of timed events, as the audio thread runs them.
    void block()
    {
        audioSide([&] { engine->RunEvents(kBlock); });
    }
};

TEST_F(ScriptSlotsTest, ATextThatDoesNotCompileRunsTheEmptyScriptAndStaysStored)
{
    const std::string broken = "on init\n  declare $x := \nend on\non note\n  inc($x)\nend on\n";
    setScript(0, broken);
    ASSERT_NE(parser(0), nullptr);
    EXPECT_EQ(source(0), broken);
    EXPECT_EQ(parser(0)->LookupVariable("$x"), -1);
    EXPECT_EQ(parser(0)->GetFirstCallback(MPrsCallback::kNote), nullptr);
    ASSERT_NE(parser(0)->GetFirstCallback(MPrsCallback::kInit), nullptr);
    EXPECT_TRUE(parser(0)->TakeInitRan());
    // What the slot runs is what the empty script compiles to.
    BScriptParser empty(engine.get());
    empty.ReadScript(kFallback, false, true);
    EXPECT_EQ(empty.GetNumVariables(), parser(0)->GetNumVariables());
    EXPECT_TRUE(parser(0)->GetErrorText().empty());
}

struct LinkRow {
    const char* name;
    const char* linked;  // the slot's linked source name
    bool linkedRuns;     // the linked text compiled and became the stored text
};

const LinkRow kLinkRows[] = {
    {"a linked script that compiles", "good.txt", true},
    {"one that does not compile", "bad.txt", false},
    {"one that is missing", "missing.txt", false},
    {"a name that climbs out of the resource folder", "../../good.txt", false},
};

TEST_F(ScriptSlotsTest, ALinkedScriptReplacesTheStoredTextOnlyWhenItCompiles)
{
    tessora::test::TempDir dir;
    // The linked text lacks its final line feed: the reader adds it.
    const std::string good = "on init\n  declare $linked := 1\nend on";
    dir.write("Resources/scripts/good.txt", good);
    dir.write("good.txt", good);
    dir.write("Resources/scripts/bad.txt", "on init\n  declare $linked := \nend on\n");
    ASSERT_NE(program->contentResManager, nullptr);
    // The instrument's file in the folder: its resources are in "Resources" beside it.
    program->contentResManager->updateResourceBasePaths(pathOf(dir / "instrument.oti"), BFileName(), 0);
    ASSERT_EQ(program->contentResManager->getResourceBasePaths().size(), 2u); // beside, then the missing inner one
    const std::string stored = "on init\n  declare $stored := 2\nend on\n";

    for (const LinkRow& row : kLinkRows) {
        SCOPED_TRACE(row.name);
        program->scriptPars[2].textFileName = row.linked;
        setScript(2, stored);
        EXPECT_EQ(source(2), row.linkedRuns ? good + "\n" : stored);
        EXPECT_EQ(value(2, "$linked"), row.linkedRuns ? 1 : -1000);
        EXPECT_EQ(value(2, "$stored"), row.linkedRuns ? -1000 : 2);
    }
    BString text;
    program->scriptPars[2].textFileName = "good.txt";
    ASSERT_TRUE(engine->IO_GetTXTSource(0, 2, text));
    EXPECT_EQ(std::string(text.c_str()), good + "\n");
    program->scriptPars[2].textFileName = "";
    EXPECT_FALSE(engine->IO_GetTXTSource(0, 2, text));
    EXPECT_FALSE(engine->IO_GetTXTSource(0, 8, text));
}

TEST_F(ScriptSlotsTest, AChangedSlotKeepsItsPersistentValuesAndAnUnchangedOneIsOnlyReRead)
{
    setScript(0, kPersistent);
    setScript(1, "on init\n  declare $plain := 1\nend on\n");
    ASSERT_EQ(value(0, "$k"), 1);
    setValue(0, "$k", 42);
    setValue(1, "$plain", 7);
    parser(1)->TakeInitRan();
    const BScriptParser* unchanged = parser(1);

    // Slot 0 changed: a new parser, its init run, the value carried over it.
    setScript(0, std::string(kPersistent) + "\n");
    EXPECT_EQ(value(0, "$k"), 42);
    EXPECT_TRUE(program->scriptPars[0].persistentVariables.empty());
    EXPECT_FALSE(program->scriptPars[0].recompile);
    // Slot 1 was only re-read: same parser, same values, no init.
    EXPECT_EQ(parser(1), unchanged);
    EXPECT_EQ(value(1, "$plain"), 7);
    EXPECT_FALSE(parser(1)->TakeInitRan());

    // A reset of the slot's flags without the export (a loaded slot) starts from the values read.
    program->scriptPars[0].persistentVariables = {BString("$k 5")};
    program->scriptPars[0].recompile = true;
    program->scriptPars[0].exportPersistentValues = false;
    engine->UpdateScripts(0, false);
    EXPECT_EQ(value(0, "$k"), 5);
}

TEST_F(ScriptSlotsTest, InitRunsOnTheCallingThreadAndPersistenceChangedFromTheQueueOnTheAudioThread)
{
    engine->GetBank()->midiChannels[0] = 3;
    ASSERT_TRUE(engine->StartVoice(0, 0));
    engine->audioInitEvents.Clear();
    setScript(0, kPersistent);

    // The init ran before the update returned, with the slot's voices stopped (suspended) and the
    // slot running again afterwards.
    EXPECT_TRUE(parser(0)->TakeInitRan());
    EXPECT_EQ(value(0, "$k"), 1);
    EXPECT_EQ(engine->GetContainer(0)->activeVoices, 0);
    EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0);
    // persistence_changed waits in the queue for the audio thread.
    EXPECT_EQ(value(0, "$pc"), 0);
    ASSERT_EQ(engine->audioInitEvents.Count(), 1);
    const BAudioInitEvent& queued = *engine->audioInitEvents.First();
    EXPECT_EQ(queued.program, 0);
    EXPECT_EQ(queued.scriptSlot, 0);
    EXPECT_EQ(queued.source, 0);
    EXPECT_EQ(queued.channel, 2);
    EXPECT_GT(queued.eventId, 0);
    EXPECT_TRUE(queued.isNew);

    block();
    EXPECT_EQ(value(0, "$pc"), 1);
    EXPECT_EQ(engine->audioInitEvents.Count(), 0);
    block();
    EXPECT_EQ(value(0, "$pc"), 1) << "once";

    // A script without the callback queues nothing.
    setScript(1, "on init\nend on\n");
    EXPECT_EQ(engine->audioInitEvents.Count(), 0);
}

TEST_F(ScriptSlotsTest, ConditionsSetByAnEarlierSlotReachTheLaterOnesEvenWhenOnlyReRead)
{
    const std::string user = "on init\n  declare $seen := 1\nUSE_CODE_IF(SEEN)\n  $seen := 2\nEND_USE_CODE\nend on\n";
    setScript(3, user);
    EXPECT_EQ(value(3, "$seen"), 1) << "nothing set it";
    setScript(0, "on init\n  SET_CONDITION(SEEN)\nend on\n");
    setScript(3, user + "\n");
    EXPECT_EQ(value(3, "$seen"), 2);
    // Slot 0 unchanged is re-read only, and still sets the condition for slot 3.
    setScript(3, user);
    EXPECT_EQ(value(3, "$seen"), 2);
    // A later slot's condition does not reach an earlier one.
    setScript(0, "on init\n  declare $early := 1\nUSE_CODE_IF(LATE)\n  $early := 2\nEND_USE_CODE\nend on\n");
    setScript(4, "on init\n  SET_CONDITION(LATE)\nend on\n");
    setScript(0, "on init\n  declare $early := 1\nUSE_CODE_IF(LATE)\n  $early := 2\nEND_USE_CODE\nend on\n\n");
    EXPECT_EQ(value(0, "$early"), 1);
}

// The statements at the top of a callback of a slot's script; -1 without the callback.
int topStatements(const BScriptParser* parser, int kind)
{
    const MPrsCallback* callback = parser != nullptr ? parser->GetFirstCallback(kind) : nullptr;
    if (callback == nullptr)
        return -1;
    int n = 0;
    for (const MPrsStatement* st = callback->body; st != nullptr; st = st->next)
        ++n;
    return n;
}

TEST_F(ScriptSlotsTest, AConditionSetInSlot0RemovesTheSystemScriptsPedalCode)
{
    engine->UpdateScripts(0, false);
    ASSERT_GT(program->scriptPars[5].source.Length(), 0);
    ASSERT_NE(parser(5), nullptr);
    EXPECT_TRUE(parser(5)->GetErrorText().empty()) << parser(5)->GetErrorText();
    const int withPedal = topStatements(parser(5), MPrsCallback::kController);
    EXPECT_GT(withPedal, 0);
    const std::string generated = source(5);

    setScript(0, "on init\n  SET_CONDITION(NO_SYS_SCRIPT_PEDAL)\nend on\n");
    EXPECT_EQ(source(5), generated) << "the text is the same; the compile leaves the code out";
    EXPECT_LT(topStatements(parser(5), MPrsCallback::kController), withPedal);
    EXPECT_LE(topStatements(parser(5), MPrsCallback::kController), 0);
    // Without the condition the code is back.
    setScript(0, "on init\nend on\n");
    EXPECT_EQ(topStatements(parser(5), MPrsCallback::kController), withPedal);
}

TEST_F(ScriptSlotsTest, ThePerformanceViewStaysWithTheSlotThatShowedItWhileItStillMakesOne)
{
    const std::string view = "on init\n  make_perfview\nend on\n";
    setScript(0, view);
    setScript(2, view);
    EXPECT_EQ(program->uiInfo.perfViewScriptIdx, 0) << "the first that makes one";
    EXPECT_EQ(program->perfViewScriptSet, 0b101);
    program->uiInfo.perfViewScriptIdx = 2;
    setScript(0, view + "\n");
    EXPECT_EQ(program->uiInfo.perfViewScriptIdx, 2);
    setScript(2, "on init\nend on\n");
    EXPECT_EQ(program->uiInfo.perfViewScriptIdx, 0);
    EXPECT_EQ(program->perfViewScriptSet, 0b001);
    program->uiInfo.perfViewWidths[0] = 900;
    setScript(0, view);
    EXPECT_EQ(program->uiInfo.perfViewWidths[0], 633) << "a recompiled slot starts narrow";

    EXPECT_TRUE(program->showInstrumentIcon);
    setScript(1, "on init\n  hide_inst_icon\nend on\n");
    EXPECT_FALSE(program->showInstrumentIcon);
}

class CountingInterface : public QuietInterface {
public:
    void onParameterInfoChange(long parameter, OV::AB::eParameterInfoChange kind) override
    {
        calls.push_back({parameter, static_cast<long>(kind)});
    }
    std::vector<std::pair<long, long>> calls;
};

TEST_F(ScriptSlotsTest, AnUpdateNotifiesTheDebuggerAndReportsPendingParameterInformation)
{
    std::vector<std::pair<int, std::string>> notices;
    engine->scriptDebugging.notify = [&](int type, const char* text) { notices.emplace_back(type, text); };
    CountingInterface host;
    engine->hostInterface = &host;

    engine->UpdateScripts(0, false);
    EXPECT_EQ(notices, (std::vector<std::pair<int, std::string>>{{5, ""}}));
    EXPECT_TRUE(host.calls.empty());

    engine->parameterInfoPending = true;
    engine->UpdateScripts(0, false);
    EXPECT_EQ(host.calls, (std::vector<std::pair<long, long>>{{-1, static_cast<long>(OV::AB::eParameterInfoAll)}}));
    EXPECT_FALSE(engine->parameterInfoPending.load());
    engine->scriptDebugging.notify = nullptr;
}

TEST_F(ScriptSlotsTest, TheMIDIUpdateRecompilesOnlyWhenForcedOrTheSystemScriptsDiffer)
{
    setScript(0, "on init\nend on\n");
    program->keyboardUI.setKeyPressedSupportMode(BKeyboardUI::pressedSupportOn);
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        program->scriptPars[0].recompile = true;
        parser(0)->TakeInitRan();
        program->keyboardUI.setKeyPressed(kPressedKey, 1);
        engine->UpdateMIDIInEngine(0, false, force);
        EXPECT_EQ(program->scriptPars[0].recompile, !force);
        EXPECT_EQ(program->keyboardUI.getKeyPressed(kPressedKey) == 0, force);
    }
    program->scriptPars[0].recompile = false;
}

TEST_F(ScriptSlotsTest, MultiScriptsCarryTheirValuesAndHaveNoFallback)
{
    BBank& multi = *engine->GetBank();
    engine->IO_SetScript(-1, 2, kPersistent, true);
    BScriptParser& script = *multi.scriptParsers[2];
    int k = 0;
    ASSERT_TRUE(script.GetVariableValueI("$k", 0, k));
    EXPECT_EQ(k, 1);
    EXPECT_TRUE(script.TakeInitRan());
    static_cast<BScriptParser::Variable*>(script.GetVariable(script.LookupVariable("$k")))->value = 9;
    engine->IO_SetScript(-1, 2, kPersistent, true);
    ASSERT_TRUE(script.GetVariableValueI("$k", 0, k));
    EXPECT_EQ(k, 9);
    EXPECT_FALSE(multi.scriptPars[2].recompile);

    // A text that does not compile leaves the multi slot without a script.
    engine->IO_SetScript(-1, 2, "on init\n  declare $k := \nend on\n", true);
    EXPECT_EQ(script.GetFirstCallback(MPrsCallback::kInit), nullptr);
    EXPECT_FALSE(script.GetErrorText().empty());

    // Text set without applying waits and changes nothing.
    engine->IO_SetScript(-1, 3, kPersistent, false);
    EXPECT_EQ(multi.scriptParsers[3]->GetFirstCallback(MPrsCallback::kInit), nullptr);
    EXPECT_TRUE(multi.scriptPars[3].touchedButNotApplied);
}

TEST_F(ScriptSlotsTest, ASnapshotRestartHandsTheValuesOverAndQueuesTheCallbacks)
{
    setScript(0, kPersistent);
    setScript(4, "on init\nend on\n");
    block();
    ASSERT_EQ(engine->audioInitEvents.Count(), 0);
    program->scriptPars[0].persistentVariables = {BString("$k 9")};
    parser(0)->TakeInitRan();

    engine->RestartScriptAfterSnapshot(-1);
    EXPECT_EQ(engine->audioInitEvents.Count(), 0);
    engine->RestartScriptAfterSnapshot(0);
    EXPECT_EQ(value(0, "$k"), 9);
    EXPECT_FALSE(parser(0)->TakeInitRan()) << "the scripts keep running";
    EXPECT_TRUE(program->scriptPars[0].persistentVariables.empty());
    std::set<int> compiled;
    for (int s = 0; s < BProgram::kNumScriptSlots; ++s)
        if (parser(s) != nullptr)
            compiled.insert(s);
    ASSERT_TRUE(compiled.count(0) != 0 && compiled.count(4) != 0);
    std::set<int> queued;
    for (const BAudioInitEvent* e = engine->audioInitEvents.First(); e != nullptr;
         e = BDoubleChainedArray<BAudioInitEvent>::Next(e))
        queued.insert(e->scriptSlot);
    EXPECT_EQ(queued, compiled) << "every slot with a script, the system scripts included";
    EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0);
    block();
    EXPECT_EQ(value(0, "$pc"), 1);
}

TEST_F(ScriptSlotsTest, HelpTextsOfOneSlotOrOneProgramGo)
{
    const auto texts = [&] {
        std::vector<std::pair<int, int>> left;
        for (const BScriptControlHelp& help : engine->scriptControlHelpStrings)
            left.emplace_back(help.programIdx, help.scriptSlot);
        return left;
    };
    const auto fill = [&] {
        engine->scriptControlHelpStrings.clear();
        for (const auto& [p, s] : std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}, {0, 1}, {-1, 1}})
            engine->scriptControlHelpStrings.push_back({p, s, 0, BString("help")});
    };
    fill();
    EXPECT_TRUE(engine->RemoveScriptUIControlHelpStrings(0, 1));
    // The last entry moves into each removed place and is looked at there.
    EXPECT_EQ(texts(), (std::vector<std::pair<int, int>>{{-1, 1}, {0, 2}, {1, 1}}));
    fill();
    EXPECT_TRUE(engine->RemoveScriptUIControlHelpStrings(0, -1));
    EXPECT_EQ(texts(), (std::vector<std::pair<int, int>>{{-1, 1}, {1, 1}}));
    engine->scriptControlHelpStrings.clear();
    EXPECT_TRUE(engine->RemoveScriptUIControlHelpStrings(0, -1));
}

} // namespace
