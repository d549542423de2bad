// Engine parameters from scripts: the constant table and the tag tables, set_engine_par and
// get_engine_par against the parameter dispatchers of the same address, the refusals (a warning,
// nothing changed), the changes handed to the main thread, the effect-type changes of init, the
// multi forms and the display texts. Scripts are compiled from text on a real engine; every
// callback but init runs on a thread the engine takes for its audio thread, under the real-time
// guard.

#include "../AudioSide.h"
#include "../ScriptSlotSetup.h"
#include "../ScriptWarningLog.h"
#include "../ZonedInstrumentFixture.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/TSPAsyncStatement.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using P = BScriptParser;
using FX = BParFX;
using tessora::test::ScriptWarningLog;

constexpr int kScriptSlot = 1;
constexpr auto kUnity = BParProperties::repUnity;

// The clock of the statement ring: debounced statements fall due when a test moves it on.
ScriptSyncFromRT::TimePoint g_now{};
ScriptSyncFromRT::TimePoint Now()
{
    return g_now;
}

// ---- tables -------------------------------------------------------------------------------------

TEST(ScriptEngineParTables, ConstantTableMapsTheRunsAndNothingElse)
{
    int mapped = 0;
    for (int v = 0; v < P::kNumEngineParConstants; ++v)
        mapped += P::scrLookUpConstMap[static_cast<std::size_t>(v)] >= 0 ? 1 : 0;
    EXPECT_EQ(mapped, 399);
    struct Row {
        int value;
        int tag;
    };
    // Ends of runs and the values around them.
    for (const Row& row : {Row{0, -1}, Row{1, -1}, Row{2, 2}, Row{3, 3}, Row{4, 9}, Row{8, 13}, Row{9, -1},
                           Row{12, 21}, Row{138, 411}, Row{140, 413}, Row{181, 472}, Row{182, 464}, Row{184, 670},
                           Row{197, 485}, Row{233, 544}, Row{243, 554}, Row{293, 666}, Row{294, 667}, Row{497, 239},
                           Row{504, 615}, Row{505, -1}, Row{529, -1}, Row{530, 245}, Row{559, 267}, Row{560, -1},
                           Row{599, -1}, Row{600, 268}, Row{609, 502}, Row{610, 501}, Row{614, 649}}) {
        EXPECT_EQ(P::scrLookUpConstMap[static_cast<std::size_t>(row.value)], row.tag) << row.value;
    }
}

TEST(ScriptEngineParTables, ForbiddenAndBooleanTags)
{
    struct Row {
        int tag;
        bool forbidden;
        bool boolean;
    };
    for (const Row& row : {Row{-1, true, false},  Row{0, false, false},   Row{411, false, false}, Row{477, false, false},
                           Row{478, true, false}, Row{483, true, false},  Row{484, false, false}, Row{485, true, false},
                           Row{492, true, false}, Row{501, false, true},  Row{502, false, true},  Row{541, false, true},
                           Row{557, false, false}, Row{559, false, true}, Row{563, false, false}, Row{568, true, false},
                           Row{586, true, false}, Row{594, true, false},  Row{627, true, false},  Row{636, false, true},
                           Row{649, false, true}, Row{666, true, false},  Row{667, false, false}, Row{668, false, true},
                           Row{671, true, false}, Row{673, true, false},  Row{688, false, false}, Row{697, false, true},
                           Row{698, true, false}}) {
        EXPECT_EQ(P::isEngineParForbidden(row.tag), row.forbidden) << row.tag;
        EXPECT_EQ(P::isEngineParBoolean(row.tag), row.boolean) << row.tag;
    }
}

TEST(ScriptEngineParTables, EffectTypeIdsRoundTripAndUnknownsAreNone)
{
    struct Row {
        int id;
        int type;
    };
    for (const Row& row : {Row{2, FX::typeCompressor}, Row{5, FX::typeSurroundPanner}, Row{7, FX::typeFilter},
                           Row{14, FX::typePhaser}, Row{19, FX::typeConvolution}, Row{25, FX::typeMorphFilter},
                           Row{41, FX::typeSwirlo}, Row{46, FX::typeBoostane}}) {
        EXPECT_EQ(P::scriptFXIdToType(row.id), row.type) << row.id;
        EXPECT_EQ(P::typeToScriptFXId(row.type), row.id) << row.id;
    }
    for (int id : {-1, 0, 1, 12, 13, 47, 1000})
        EXPECT_EQ(P::scriptFXIdToType(id), 0) << id;
    for (int type : {-1, 0, 1, 35, 36, 47})
        EXPECT_EQ(P::typeToScriptFXId(type), 0) << type;
    // Every id with a type maps back to itself.
    for (int id = 0; id < 47; ++id) {
        if (const int type = P::scriptFXIdToType(id); type != 0) {
            EXPECT_EQ(P::typeToScriptFXId(type), id) << id;
        }
    }
}

// ---- on an engine -------------------------------------------------------------------------------

class ScriptEngineParametersTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        program->SetNumChannels(2);
        // The end of init updates the MIDI mapping, which would recompile the instrument (and
        // drop a parser installed by hand) while the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
        engine->setAsyncTspStatementHandler([this](const TSPAsyncStatement& s) { sent.push_back(s); });
        engine->GetScriptSync()->setTimeSource(&Now);
        ASSERT_EQ(engine->IO_InsertIFXProgram(0, 0, FX::typeSwirlo, 0), BEngine::kOk);
    }
    void TearDownInstrument() override
    {
        multi.reset();
        engine->setAsyncTspStatementHandler({});
        ZonedInstrumentEngineTest::TearDownInstrument();
    }

    // Runs call on a thread of its own, which the engine takes for its audio thread (one block),
    // under the real-time guard. The test's thread stays a control thread.
    template <class Call>
    void OnAudioThread(Call&& call)
    {
        std::thread audio([&] {
            audioSide([&] {
                SyncedThreadingJobManager& jobs = *engine->GetJobManager();
                jobs.EnterProcess();
                call();
                jobs.LeaveProcess();
            });
        });
        audio.join();
        engine->GetJobManager()->AudioProcessingWasStopped();
    }

    void Compile(const std::string& text)
    {
        parser = tessora::test::InstallScriptParser(*engine, *program, kScriptSlot, &log);
        tessora::test::CompileAndRunInit(*parser, text);
    }
    // `body` in a note callback (after `init`), run once; $r as it ends. Warnings from here on.
    int RunInNote(const std::string& body, const std::string& init = "")
    {
        Compile("on init\n  declare $r\n  declare @s\n" + init + "end on\non note\n" + body + "\nend on\n");
        ClearLog();
        OnAudioThread([&] { parser->RunCallback(BScriptParser::kOnNote, nullptr); });
        return Value("$r");
    }
    // `body` in init; $r as it ends (warnings of init included).
    int RunInInit(const std::string& body)
    {
        ClearLog();
        Compile("on init\n  declare $r\n" + body + "\nend on\n");
        return Value("$r");
    }
    // `body` in the midi_in callback of a multi script.
    int RunInMulti(const std::string& body)
    {
        multi.reset(new BScriptParser(engine.get()));
        multi->SetEnvironment(-1, 0);
        multi->SetDebugMessageSink(&ScriptWarningLog::Sink, &log);
        const std::string text = "on init\n  declare $r\n  declare @s\nend on\non midi_in\n" + body + "\nend on\n";
        EXPECT_EQ(multi->ReadScript(text.c_str(), false, false), 0);
        EXPECT_EQ(multi->GetNumErrors(), 0) << multi->GetFirstErrorText() << "\n" << text;
        multi->RunCallback(MPrsCallback::kInit, nullptr);
        ClearLog();
        OnAudioThread([&] { multi->RunCallback(BScriptParser::kOnMIDI, nullptr); });
        int value = 0;
        EXPECT_TRUE(multi->GetVariableValueI("$r", 0, value));
        return value;
    }
    void ClearLog()
    {
        log.count = 0;
        log.last[0] = '\0';
    }
    int Value(const char* name)
    {
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, value)) << name;
        return value;
    }
    std::string Text(BScriptParser& p, const char* name)
    {
        std::string text;
        EXPECT_TRUE(p.GetVariableValueS(name, 0, text)) << name;
        return text;
    }
    std::vector<TSPAsyncStatement> Drain()
    {
        sent.clear();
        engine->GetScriptSync()->drain();
        g_now += std::chrono::seconds(1);
        engine->GetScriptSync()->drain();
        return sent;
    }
    BParVal Get(int tag, int object, int group, int generic, BParProperties::rep_mode rep = kUnity)
    {
        return engine->IO_GetEnginePar(0, static_cast<BParTag>(tag), rep, object, group, generic);
    }
    void Set(int tag, float unity, int object, int group, int generic)
    {
        engine->IO_SetEnginePar(0, static_cast<BParTag>(tag), kUnity, BParVal(unity), object, group, generic, true,
                                true, true);
    }
    static int TypeOf(const FX* fx) { return fx != nullptr ? fx->effectType : FX::typeNone; }
    int InsertType(int slot) const { return TypeOf(program->GetMainBus()->fxParams.Get(slot)); }
    int MainType(int slot) const { return TypeOf(program->GetMasterFXBus()->fxParams.Get(slot)); }
    int GroupType(int group, int slot) const { return TypeOf(program->GetGroup(group)->effects.Get(slot)); }
    int SendType(int slot) const { return TypeOf(program->sendFXPars.Get(slot)); }
    static int Millionths(float unity) { return static_cast<int>(unity * 1000000.0f + 0.5f); }

    BScriptParser* parser = nullptr;
    std::unique_ptr<BScriptParser> multi;
    ScriptWarningLog log;
    std::vector<TSPAsyncStatement> sent;
};

// Each row reads one address through a script; the result is what the dispatcher answers for the
// same address in representation 2, in millionths, or the row's worked value.
TEST_F(ScriptEngineParametersTest, ReadsEqualTheDispatcherOfTheSameAddress)
{
    Set(parVolume, 0.3f, -1, -1, -1);
    Set(parPan, 0.7f, -1, 0, -1);
    Set(parTune, 0.25f, -1, 1, -1);
    Set(parBusVolume, 0.4f, -1, -1, 8);
    Set(239, 1.0f, 0, -1, 1); // notches of the Swirlo in insert slot 0
    // A release trigger changes the system scripts: they are written anew before a script runs.
    program->GetGroup(0)->releaseTrigger = true;
    engine->GenerateSysScript(0, false);
    struct Row {
        const char* args;
        int tag, object, group, generic;
        int worked; // -1: the dispatcher's value in millionths
    };
    const std::vector<Row> rows = {
        {"$ENGINE_PAR_VOLUME, -1, -1, -1", parVolume, -1, -1, -1, -1},
        {"$ENGINE_PAR_PAN, 0, -1, -1", parPan, -1, 0, -1, -1},
        {"$ENGINE_PAR_TUNE, 1, -1, -1", parTune, -1, 1, -1, -1},
        // Bus 5 as $OV_BUS_OFFSET + 5: the bus volume tag, engine generic 8.
        {"$ENGINE_PAR_VOLUME, -1, -1, $OV_BUS_OFFSET + 5", parBusVolume, -1, -1, 8, -1},
        {"$ENGINE_PAR_SWIRLO_NOTCHES, -1, 0, $OV_INSERT_BUS", 239, 0, -1, 1, 12},
        {"$ENGINE_PAR_EFFECT_TYPE, -1, 0, $OV_INSERT_BUS", 557, 0, -1, 1, 41},
        {"$ENGINE_PAR_EFFECT_TYPE, -1, 1, $OV_INSERT_BUS", 557, 1, -1, 1, 0},
        // Forbidden for set_engine_par, yet readable: a switch and an integer.
        {"$ENGINE_PAR_RELEASE_TRIGGER, 0, -1, -1", 492, -1, 0, -1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const int expected =
            row.worked != -1 ? row.worked : Millionths(Get(row.tag, row.object, row.group, row.generic).GetF());
        EXPECT_EQ(RunInNote(std::string("$r := get_engine_par(") + row.args + ")"), expected);
        EXPECT_EQ(log.count, 0) << log.last;
    }
    EXPECT_EQ(Millionths(0.4f), RunInNote("$r := get_engine_par($ENGINE_PAR_VOLUME, -1, -1, $OV_BUS_OFFSET + 5)"));
    EXPECT_EQ(RunInNote("$r := get_engine_par($ENGINE_PAR_INTMOD_TYPE, 0, 0, -1)"), Get(666, 0, 0, -1).GetI());
    EXPECT_EQ(log.count, 0) << log.last;
}

// Each row writes through a script and reads the address back through the dispatcher.
TEST_F(ScriptEngineParametersTest, WritesReachTheAddressTheScriptNames)
{
    struct Row {
        const char* statement;
        int tag, object, group, generic;
        float unity;
    };
    const std::vector<Row> rows = {
        {"set_engine_par($ENGINE_PAR_VOLUME, 250000, -1, -1, -1)", parVolume, -1, -1, -1, 0.25f},
        {"set_engine_par($ENGINE_PAR_PAN, 800000, 1, -1, -1)", parPan, -1, 1, -1, 0.8f},
        {"set_engine_par($ENGINE_PAR_VOLUME, 300000, -1, -1, $OV_BUS_OFFSET + 5)", parBusVolume, -1, -1, 8, 0.3f},
        {"set_engine_par($ENGINE_PAR_PAN, 100000, -1, -1, $OV_BUS_OFFSET + 15)", parBusPan, -1, -1, 18, 0.1f},
        {"set_engine_par($ENGINE_PAR_SWIRLO_NOTCHES, 12, -1, 0, $OV_INSERT_BUS)", 239, 0, -1, 1, 1.0f},
        {"set_engine_par($ENGINE_PAR_SWIRLO_NOTCHES, 7, -1, 0, $OV_INSERT_BUS)", 239, 0, -1, 1, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statement);
        engine->IO_ResetScriptChangedParFlags(0);
        EXPECT_EQ(RunInNote(std::string("$r := ") + row.statement), -1);
        EXPECT_EQ(log.count, 0) << log.last;
        EXPECT_NEAR(Get(row.tag, row.object, row.group, row.generic).GetF(), row.unity, 1e-6f);
        EXPECT_TRUE(engine->IO_ScriptChangedPar(0, row.tag));
    }
    // The bus write left the instrument volume alone.
    EXPECT_NEAR(Get(parVolume, -1, -1, -1).GetF(), 0.25f, 1e-6f);
    // A notch count of 12 reads back as 12.
    EXPECT_EQ(RunInNote("set_engine_par($ENGINE_PAR_SWIRLO_NOTCHES, 12, -1, 0, $OV_INSERT_BUS)\n"
                        "$r := get_engine_par($ENGINE_PAR_SWIRLO_NOTCHES, -1, 0, $OV_INSERT_BUS)"),
              12);
    // A bypass marks both bypass tags.
    engine->IO_ResetScriptChangedParFlags(0);
    RunInNote("set_engine_par($ENGINE_PAR_EFFECT_BYPASS, 1, -1, 0, $OV_INSERT_BUS)");
    EXPECT_TRUE(program->GetMainBus()->fxParams.Get(0)->bypass);
    EXPECT_TRUE(engine->IO_ScriptChangedPar(0, 559));
    EXPECT_TRUE(engine->IO_ScriptChangedPar(0, 636));
    // A negative value of a continuous tag other than the envelope's passes.
    EXPECT_EQ(RunInNote("$r := set_engine_par($ENGINE_PAR_PAN, -5, -1, -1, -1)"), -1);
    EXPECT_EQ(log.count, 0) << log.last;
}

// Each row is refused: the script goes on with the row's result, the row's warning (or none), and
// no parameter of the instrument changed.
TEST_F(ScriptEngineParametersTest, RefusalsWarnAndChangeNothing)
{
    Set(parVolume, 0.3f, -1, -1, -1);
    Set(239, 0.5f, 0, -1, 1);
    struct Row {
        const char* statement;
        int result;
        const char* warning; // null: none
    };
    const std::vector<Row> rows = {
        {"set_engine_par(9999, 1, -1, -1, -1)", 0, nullptr},
        {"set_engine_par(-3, 1, -1, -1, -1)", 0, nullptr},
        {"set_engine_par(1, 1, -1, -1, -1)", 0, nullptr},
        {"set_engine_par($ENGINE_PAR_AUX_LEVEL_0, 1, -1, -1, -1)", -1,
         "set_engine_par() not allowed with this parameter"},
        {"set_engine_par($ENGINE_PAR_RELEASE_TRIGGER, 1, 0, -1, -1)", -1,
         "set_engine_par(): parameter tag not supported!"},
        {"set_engine_par($ENGINE_PAR_INTMOD_TYPE, 1, 0, 0, -1)", -1, "set_engine_par(): parameter tag not supported!"},
        {"set_engine_par($ENGINE_PAR_MIDI_CHANNEL, 1, 0, -1, -1)", -1,
         "set_engine_par(): parameter tag not supported!"},
        {"set_engine_par($ENGINE_PAR_VOLUME, 1, 2, -1, -1)", -1, "set_engine_par(): non-existent group!"},
        {"set_engine_par($ENGINE_PAR_SWIRLO_NOTCHES, 13, -1, 0, $OV_INSERT_BUS)", 0,
         "set_engine_par(): notch count is not valid!"},
        {"set_engine_par($ENGINE_PAR_SWIRLO_NOTCHES, 1, -1, 0, $OV_INSERT_BUS)", 0,
         "set_engine_par(): notch count is not valid!"},
        {"set_engine_par($ENGINE_PAR_SHIMRA_PITCH, 97, -1, 0, $OV_INSERT_BUS)", 0,
         "set_engine_par(): pitch is out of range!"},
        {"set_engine_par($ENGINE_PAR_ATTACK, -5, 0, 0, -1)", 0,
         "set_engine_par(): negative parameters are not allowed"},
        {"set_engine_par($ENGINE_PAR_ATK_CURVE, -1, 0, 0, -1)", 0,
         "set_engine_par(): negative parameters are not allowed"},
        {"set_engine_par($ENGINE_PAR_WT_FORM_MODE, 14, 0, -1, -1)", 0, "set_engine_par(): form type is not valid!"},
        {"set_engine_par($ENGINE_PAR_SHIMRA_CHORD, 24, -1, 0, $OV_INSERT_BUS)", 0,
         "set_engine_par(): chord is out of range!"},
        {"set_engine_par($ENGINE_PAR_SPEED_UNIT, 1, 0, -1, -1)", -1, "set_engine_par(): note value is not accepted!"},
        // 21 is a unit of the ordinary tempo units but not of the modulation-pack effects.
        {"set_engine_par($ENGINE_PAR_SWIRLO_RATE_UNIT, 21, -1, 0, $OV_INSERT_BUS)", -1,
         "set_engine_par(): note value is not accepted!"},
        // The output of the instrument itself (not a bus): silently nothing.
        {"set_engine_par($ENGINE_PAR_OUTPUT_CHANNEL, 0, -1, -1, $OV_INSERT_BUS)", -1, nullptr},
        {"$r := get_engine_par($ENGINE_PAR_AUX_LEVEL_0, -1, -1, -1)", 0,
         "get_engine_par() not allowed with this parameter"},
        {"$r := get_engine_par($ENGINE_PAR_MIDI_CHANNEL, 0, -1, -1)", 0,
         "get_engine_par() not allowed with this parameter"},
        {"$r := get_engine_par($ENGINE_PAR_VOLUME, 5, -1, -1)", 0, "get_engine_par(): non-existent group!"},
        {"$r := get_engine_par(9999, -1, -1, -1)", 0, nullptr},
    };
    ASSERT_FALSE(BNoteValue::acceptedByScript(1));
    ASSERT_TRUE(BNoteValue::acceptedByScript(21));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statement);
        engine->IO_ResetScriptChangedParFlags(0);
        engine->IO_ResetAsyncParChanged(0);
        const std::string statement = row.statement;
        const bool isGet = statement.rfind("$r", 0) == 0;
        EXPECT_EQ(RunInNote((isGet ? "$r := 99\n" : "$r := ") + statement), row.result);
        if (row.warning != nullptr) {
            EXPECT_EQ(log.count, 1);
            EXPECT_NE(std::string(log.last).find(row.warning), std::string::npos) << log.last;
        } else {
            EXPECT_EQ(log.count, 0) << log.last;
        }
        EXPECT_NEAR(Get(parVolume, -1, -1, -1).GetF(), 0.3f, 1e-6f);
        EXPECT_NEAR(Get(239, 0, -1, 1).GetF(), 0.5f, 1e-6f);
        EXPECT_FALSE(engine->IO_AsyncParChanged(0));
        EXPECT_TRUE(Drain().empty());
    }
}

// What the audio thread must not do goes to the main thread: as a statement of the address, with
// a job id for the effect types, without one otherwise; nothing changes meanwhile.
TEST_F(ScriptEngineParametersTest, ChangesTheAudioThreadMustNotMakeAreHandedOver)
{
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 3, FX::typeConvolution, 0), BEngine::kOk);
    struct Row {
        const char* statement;
        int tag, group, object, generic;
        bool withJob;
        bool flag;
    };
    const std::vector<Row> rows = {
        {"set_engine_par($ENGINE_PAR_EFFECT_TYPE, 7, -1, 2, $OV_INSERT_BUS)", 557, -1, 2, 1, true, false},
        {"set_engine_par($ENGINE_PAR_SEND_EFFECT_TYPE, 14, -1, 0, $OV_SEND_BUS)", 635, -1, 0, 0, true, false},
        {"set_engine_par($ENGINE_PAR_IRC_PREDELAY, 500000, -1, 3, $OV_INSERT_BUS)", 402, -1, 3, 1, false, false},
        {"set_engine_par($ENGINE_PAR_IRC_REVERSE, 1, -1, 3, $OV_INSERT_BUS)", 649, -1, 3, 1, false, false},
        {"set_engine_par($ENGINE_PAR_INSERT_EFFECT_OUTPUT_GAIN, 500000, -1, 3, $OV_INSERT_BUS)", 21, -1, 3, 1, false,
         false},
        {"set_engine_par($ENGINE_PAR_START_CRITERIA_MODE, 1, 0, 0, -1)", 544, 0, 0, -1, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statement);
        const int result = RunInNote(std::string("$r := ") + row.statement);
        EXPECT_EQ(log.count, 0) << log.last;
        const std::vector<TSPAsyncStatement> statements = Drain();
        ASSERT_EQ(statements.size(), 1u);
        const TSPAsyncStatement& s = statements[0];
        EXPECT_EQ(s.tag, row.tag);
        EXPECT_EQ(s.a, 0);
        EXPECT_EQ(s.b, row.group);
        EXPECT_EQ(s.c, row.object);
        EXPECT_EQ(s.d, row.generic);
        EXPECT_EQ(s.flag, row.flag);
        EXPECT_TRUE(s.fromScript);
        if (row.withJob) {
            EXPECT_GE(result, 0);
            EXPECT_EQ(s.jobId, result);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(s.jobId, -1);
        }
    }
    EXPECT_EQ(InsertType(2), FX::typeNone);
    EXPECT_EQ(SendType(0), FX::typeNone);
}

// In init the effect types change at once; the same type again, types 5 and 6 anywhere and the
// send-levels effect on the main chain change nothing.
TEST_F(ScriptEngineParametersTest, EffectTypesInInitChangeTheChainsAtOnce)
{
    EXPECT_EQ(RunInInit("$r := set_engine_par($ENGINE_PAR_EFFECT_TYPE, 7, -1, 1, $OV_INSERT_BUS)"), -1);
    EXPECT_EQ(InsertType(1), FX::typeFilter);
    EXPECT_TRUE(engine->uiRefreshPending);
    EXPECT_TRUE(Drain().empty());

    const FX* before = program->GetMainBus()->fxParams.Get(1);
    engine->uiRefreshPending = false;
    RunInInit("set_engine_par($ENGINE_PAR_EFFECT_TYPE, 7, -1, 1, $OV_INSERT_BUS)");
    EXPECT_EQ(program->GetMainBus()->fxParams.Get(1), before);
    EXPECT_FALSE(engine->uiRefreshPending);

    for (const char* statement : {"set_engine_par($ENGINE_PAR_EFFECT_TYPE, 25, -1, 2, $OV_INSERT_BUS)",
                                  "set_engine_par($ENGINE_PAR_EFFECT_TYPE, 5, -1, 2, $OV_INSERT_BUS)",
                                  "set_engine_par($ENGINE_PAR_EFFECT_TYPE, 11, -1, 2, $OV_MAIN_BUS)",
                                  "set_engine_par($ENGINE_PAR_EFFECT_TYPE, 7, -1, 9, $OV_INSERT_BUS)",
                                  "set_engine_par($ENGINE_PAR_EFFECT_TYPE, 7, 0, 0, $OV_INSERT_BUS)"}) {
        SCOPED_TRACE(statement);
        RunInInit(statement);
        EXPECT_EQ(InsertType(2), FX::typeNone);
        EXPECT_EQ(MainType(2), FX::typeNone);
        EXPECT_EQ(GroupType(0, 0), FX::typeNone);
        EXPECT_FALSE(engine->uiRefreshPending);
    }

    // Replaced, removed, the filter's subtype by its fixed id; a group chain; a send effect.
    RunInInit("set_engine_par($ENGINE_PAR_EFFECT_TYPE, 41, -1, 1, $OV_INSERT_BUS)");
    EXPECT_EQ(InsertType(1), FX::typeSwirlo);
    RunInInit("set_engine_par($ENGINE_PAR_EFFECT_TYPE, 0, -1, 1, $OV_INSERT_BUS)");
    EXPECT_EQ(InsertType(1), FX::typeNone);
    RunInInit("set_engine_par($ENGINE_PAR_EFFECT_TYPE, 7, -1, 1, $OV_INSERT_BUS)\n"
              "set_engine_par($ENGINE_PAR_EFFECT_SUBTYPE, 30, -1, 1, $OV_INSERT_BUS)");
    EXPECT_EQ(program->GetMainBus()->fxParams.Get(1)->filterType, 22);
    EXPECT_EQ(RunInNote("$r := get_engine_par($ENGINE_PAR_EFFECT_SUBTYPE, -1, 1, $OV_INSERT_BUS)"), 30);
    RunInInit("set_engine_par($ENGINE_PAR_EFFECT_TYPE, 7, 0, 0, -1)");
    EXPECT_EQ(GroupType(0, 0), FX::typeFilter);
    EXPECT_EQ(GroupType(1, 0), FX::typeNone);
    RunInInit("set_engine_par($ENGINE_PAR_SEND_EFFECT_TYPE, 14, -1, 0, $OV_SEND_BUS)");
    EXPECT_EQ(SendType(0), FX::typePhaser);
    EXPECT_EQ(RunInNote("$r := get_engine_par($ENGINE_PAR_SEND_EFFECT_TYPE, -1, 0, $OV_SEND_BUS)"), 14);
    // A send effect only of the send types.
    RunInInit("set_engine_par($ENGINE_PAR_SEND_EFFECT_TYPE, 7, -1, 1, $OV_SEND_BUS)");
    EXPECT_EQ(SendType(1), FX::typeNone);
    // The main chain: bus 20 as $OV_MAIN_BUS.
    RunInInit("set_engine_par($ENGINE_PAR_EFFECT_TYPE, 2, -1, 4, $OV_MAIN_BUS)");
    EXPECT_EQ(MainType(4), FX::typeCompressor);
}

TEST_F(ScriptEngineParametersTest, MultiFormsAddressSlotsOutputsAndTheMulti)
{
    BBank& multi = *bank;
    multi.outputConfiguration.InitializeMinimumStereo();
    // A compressor in output 0's first slot, its objects built here (the audio side only writes).
    multi.outputConfiguration.partitions[0].fx[0].effectType = FX::typeCompressor;
    multi.UpdateTemplates(false, false, true, 0, 0, false);
    struct Row {
        const char* statement;
        const char* warning;
    };
    // The value is checked before the slot: 64 warns about the value even with a bad slot.
    const std::vector<Row> refused = {
        {"set_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 64, 99, 0, 0)", "set_engine_par_m(): value parameter out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, -2, 0, 0, 0)", "set_engine_par_m(): value parameter out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 5, 64, 0, 0)", "set_engine_par_m(): slot index out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_PAN, 5, -1, 0, 0)", "set_engine_par_m() not allowed with this parameter"},
        {"set_engine_par_m($ENGINE_PAR_VOLUME, 5, 64, -1, -1)", "set_engine_par(): slot index out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_VOLUME, 5, 7, -1, -1)", "set_engine_par_m(): slot not active"},
        {"set_engine_par_m($ENGINE_PAR_INSERT_EFFECT_OUTPUT_GAIN, 5, 128, 0, 0)",
         "set_engine_par_m(): output channel index out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_INSERT_EFFECT_OUTPUT_GAIN, 5, 100, 0, 0)",
         "set_engine_par_m(): output channel not active"},
        {"set_engine_par_m($ENGINE_PAR_INSERT_EFFECT_OUTPUT_GAIN, 5, 12345, 0, 1)",
         "set_engine_par_m(): output channel index out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_ATTACK, 5, 0, 0, 0)", "set_engine_par() not allowed with this parameter"},
        {"$r := get_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 64, 0, 0)", "get_engine_par_m(): slot index out of bounds"},
        {"$r := get_engine_par_m($ENGINE_PAR_PAN, -1, 0, 0)", "get_engine_par_m() not allowed with this parameter"},
        {"$r := get_engine_par_m($ENGINE_PAR_VOLUME, 7, -1, -1)", "get_engine_par_m(): slot not active"},
        {"$r := get_engine_par_m($ENGINE_PAR_EFFECT_TYPE, 100, 0, 0)", "get_engine_par(): output channel not active"},
        {"$r := get_engine_par_m($ENGINE_PAR_ATTACK, 0, 0, 0)", "get_engine_par() not allowed with this parameter"},
    };
    const float volume = multi.masterVolume;
    const std::int16_t channel = multi.midiChannels[0];
    for (const Row& row : refused) {
        SCOPED_TRACE(row.statement);
        RunInMulti(row.statement);
        EXPECT_EQ(log.count, 1);
        EXPECT_NE(std::string(log.last).find(row.warning), std::string::npos) << log.last;
        EXPECT_EQ(multi.masterVolume, volume);
        EXPECT_EQ(multi.midiChannels[0], channel);
    }

    EXPECT_EQ(RunInMulti("set_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 5, 0, 0, 0)\n"
                         "$r := get_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 0, 0, 0)"),
              5);
    EXPECT_EQ(multi.midiChannels[0], 6);
    EXPECT_EQ(RunInMulti("set_engine_par_m($ENGINE_PAR_VOLUME, 500000, -1, 0, 0)\n"
                         "$r := get_engine_par_m($ENGINE_PAR_VOLUME, -1, 0, 0)"),
              500000);
    EXPECT_FLOAT_EQ(multi.masterVolume, BParProperties::Get(parVolume).UnityToNat(0.5f));
    // The middle of the tune range is a factor of exactly 1, a whole step up 2^(1/6).
    EXPECT_EQ(RunInMulti("set_engine_par_m($ENGINE_PAR_TUNE, 500000, -1, 0, 0)\n"
                         "$r := get_engine_par_m($ENGINE_PAR_TUNE, -1, 0, 0)\n"
                         "@s := get_engine_par_disp_m($ENGINE_PAR_TUNE, -1, 0, 0)"),
              500000);
    EXPECT_EQ(multi.masterTune, 1.0f);
    EXPECT_EQ(Text(*this->multi, "@s"), "440.00");
    RunInMulti("set_engine_par_m($ENGINE_PAR_TUNE, 1000000, -1, 0, 0)");
    // The approximation stays within 0.3 % (a twentieth of a semitone).
    EXPECT_NEAR(multi.masterTune / std::exp2(1.0f / 6.0f), 1.0f, 3e-3f);
    EXPECT_TRUE(engine->IO_ScriptChangedPar(BEngine::kFirstOutputChannelProgram, parTune));
    // Slot 0's volume is the instrument's.
    RunInMulti("set_engine_par_m($ENGINE_PAR_VOLUME, 250000, 0, -1, -1)");
    EXPECT_NEAR(Get(parVolume, -1, -1, -1).GetF(), 0.25f, 1e-6f);
    EXPECT_EQ(RunInMulti("$r := get_engine_par_m($ENGINE_PAR_VOLUME, 0, -1, -1)"), 250000);
    // The first output channel's effect slot 0, by index and by its identifier.
    RunInMulti("set_engine_par_m($ENGINE_PAR_EFFECT_BYPASS, 1, 0, 0, 0)");
    EXPECT_TRUE(multi.outputConfiguration.partitions[0].fx[0].bypass);
    const int identifier = multi.outputConfiguration.GetOutputMaskFromPartitionIdx(0);
    RunInMulti("set_engine_par_m($ENGINE_PAR_EFFECT_BYPASS, 0, " + std::to_string(identifier) + ", 0, 1)");
    EXPECT_FALSE(multi.outputConfiguration.partitions[0].fx[0].bypass);
    EXPECT_EQ(log.count, 0) << log.last;
}

TEST_F(ScriptEngineParametersTest, DisplayTextsAreTheDispatchersOrNotAvailable)
{
    Set(parVolume, 0.3f, -1, -1, -1);
    RunInNote("@s := \"x\" & get_engine_par_disp($ENGINE_PAR_VOLUME, -1, -1, -1)");
    const BParVal text = Get(parVolume, -1, -1, -1, BParProperties::repDisplay);
    ASSERT_NE(text.GetS(), nullptr);
    ASSERT_NE(text.GetS()[0], '\0');
    EXPECT_EQ(Text(*parser, "@s"), std::string("x") + text.GetS());
    EXPECT_EQ(log.count, 0) << log.last;

    struct Row {
        const char* expression;
        const char* text;
        const char* warning;
    };
    const std::vector<Row> rows = {
        {"get_engine_par_disp($ENGINE_PAR_VOLUME, 3, -1, -1)", "", "get_engine_par_disp(): non-existent group!"},
        {"get_engine_par_disp($ENGINE_PAR_AUX_LEVEL_0, -1, -1, -1)", "",
         "get_engine_par_disp() not allowed with this parameter"},
        {"get_engine_par_disp($ENGINE_PAR_EFFECT_TYPE, -1, 0, 1)", "",
         "get_engine_par_disp() not allowed with this parameter"},
        // An empty slot has no text.
        {"get_engine_par_disp($ENGINE_PAR_SWIRLO_NOTCHES, -1, 5, 1)", "<not available>", nullptr},
        {"get_engine_par_disp(9999, -1, -1, -1)", "", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        RunInNote(std::string("@s := ") + row.expression);
        EXPECT_EQ(Text(*parser, "@s"), row.text);
        if (row.warning != nullptr)
            EXPECT_NE(std::string(log.last).find(row.warning), std::string::npos) << log.last;
        else
            EXPECT_EQ(log.count, 0) << log.last;
    }
}

} // namespace
