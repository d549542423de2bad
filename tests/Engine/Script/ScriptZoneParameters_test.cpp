// The zone, loop and sample built-ins of user zones and the sample detections, compiled from
// script text and run on a real engine: the init callback makes its changes at once, every other
// callback runs under the real-time guard and hands its change to the main thread, where the
// engine's helpers carry it out as the executor of asynchronous statements calls them.

#include "../AudioSide.h"
#include "../SampleWaveFiles.h"
#include "../ScriptSlotSetup.h"
#include "../ScriptWarningLog.h"
#include "../ZonedInstrumentFixture.h"

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/TSPAsyncStatement.h"
#include "gp/ReadWriteLock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using tessora::test::ScriptWarningLog;

// Names both the slot the parser is installed in and the slot whose user zones are asked for, so
// the two have to agree. A detection statement carries the same number back in its field c.
constexpr int kScriptSlot = 1;
// The id 9999 stands for a zone that does not exist, so no zone of these tests may get it; the
// plain zone has 500 and the user zones take their ids from the engine.
constexpr const char* kNoZone = "Zone with Id 9999 doesn't exist.";

// Drives a script from text to effect. Compile installs a new parser and runs init, RunNote runs
// the note callback, Drain collects what that callback queued, and Execute carries out one
// collected statement. Nothing queued takes effect until a test calls Execute, which lets the
// tests look at the zones before and after the change.
class ScriptZoneParametersTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        // The end of init updates the MIDI mapping, which would recompile the instrument (and
        // drop a parser installed by hand) while the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
        // The handler only records a copy of the statement. The engine's helpers run when a test
        // passes that copy to Execute, so queued and executed states can be checked apart.
        engine->setAsyncTspStatementHandler([this](const TSPAsyncStatement& s) { sent.push_back(s); });
        // A zone of the instrument's own, not a script's user zone.
        plainZone = addZone(0, 0, 127);
        // A fixed id lets a script name this zone. The zone exists, so the setters cannot refuse
        // it as missing and must refuse it for not being a user zone.
        program->GetZone(plainZone)->uniqueID = 500;
    }
    void TearDownInstrument() override
    {
        // The handler captures this fixture, so it is taken out first; no statement can then reach
        // `sent` while the rest is being torn down.
        engine->setAsyncTspStatementHandler({});
        // Samples that set_sample loaded have to leave their zones while the program and its zones
        // still exist, hence before the base class tears them down.
        for (BZone* zone : program->zones)
            DropPoolSample(*zone);
        ZonedInstrumentEngineTest::TearDownInstrument();
    }
    // A sample the pool loaded leaves its zone as a failed load takes it away.
    static void DropPoolSample(BZone& zone)
    {
        // The pointer is kept because the pool item is still needed after the zone's own reference
        // has been cleared.
        BSample* s = zone.GetSample();
        // A zone may be empty or play a sample that a test or the base fixture owns. Such a sample
        // has no pool item, so there is nothing to detach and the zone is left as it is.
        if (s == nullptr || s->GetSamplePoolItem() == nullptr)
            return;
        using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;
        // Held to the end of the function, so that clearing the reference and detaching from the
        // pool happen under one write lock.
        Guard write(BSamplePool::poolLock, Guard::Kind::Write);
        // The reference goes first: once the pool is told to detach the sample, the zone no longer
        // points at it.
        zone.SetSampleRef(nullptr);
        BSamplePool::DetachSample(zone, s->GetSamplePoolItem());
    }

    // Compiles a script of slot 1 with two user zones ($z0, $z1 their ids), the declarations
    // `decls` and the statements `init` in its init callback and `note` in its note callback,
    // and runs the init callback.
    void Compile(const std::string& init, const std::string& note = "", const std::string& decls = "")
    {
        // The number of user zones is set before their ids are read into $z0 and $z1. `decls` is
        // joined directly to `init`, so a non-empty `decls` must end with a line break, or its
        // last declaration would run into the first statement.
        const std::string text = "on init\n  set_num_user_zones(2)\n  declare $z0\n  declare $z1\n"
                                 "  $z0 := %OV_USER_ZONE_IDS[0]\n  $z1 := %OV_USER_ZONE_IDS[1]\n"
                                 "  declare $r\n  declare $v\n" +
                                 decls + init + "\nend on\non note\n" + note + "\nend on\n";
        // Each call puts a new parser into the slot, which owns it. Variable values and variable
        // indices taken from the parser before belong to that parser and do not carry over.
        parser = tessora::test::InstallScriptParser(*engine, *program, kScriptSlot, &log);
        // Cleared after the installation, so that afterwards the log holds the warnings of this
        // compile and its init callback alone.
        log.count = 0;
        log.last[0] = '\0';
        // A compile error is a fatal failure inside the helper, but in GoogleTest that returns
        // from the helper only. The test carries on, so the first reported failure is the one to
        // read.
        tessora::test::CompileAndRunInit(*parser, text);
    }
    // The note callback, as the audio thread runs it; warnings counted from here.
    void RunNote()
    {
        // Warnings of compiling and init are dropped here, which lets a test expect an exact count
        // from the note callback.
        log.count = 0;
        log.last[0] = '\0';
        note.program = 0;
        note.note = 60;
        note.velocity = 100;
        audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, &note); });
    }
    // Reads a plain variable, or element 0 of an array. An unknown name is reported and gives 0,
    // so an expected 0 alone does not prove that the variable was read.
    int Int(const char* name)
    {
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, value)) << name;
        return value;
    }
    // `index` selects the element of a real array; plain variables use 0.
    double Real(const char* name, int index = 0)
    {
        double value = 0.0;
        EXPECT_TRUE(parser->GetVariableValueD(name, index, value)) << name;
        return value;
    }
    std::string Text(const char* name)
    {
        std::string value;
        EXPECT_TRUE(parser->GetVariableValueS(name, 0, value)) << name;
        return value;
    }
    // Returns the statements of this drain alone, since the list is emptied first. The result is a
    // copy, so references into it stay valid when a later call clears `sent`.
    std::vector<TSPAsyncStatement> Drain()
    {
        sent.clear();
        engine->GetScriptSync()->drain();
        return sent;
    }
    // Gives -1 when the script has fewer user zones, so a missing zone shows up as a failed check
    // and not as a read past the list.
    int UserZoneId(int i)
    {
        std::vector<int> ids;
        program->getUserZoneIds(kScriptSlot, ids);
        return static_cast<std::size_t>(i) < ids.size() ? ids[static_cast<std::size_t>(i)] : -1;
    }
    // Goes from the id to the index within program 0 and from there to the zone. Tests look zones
    // up by id because the id is what scripts and statements carry.
    BZone* ZoneById(int id) { return program->GetZone(engine->IO_FindZoneFromUniqueID(0, id)); }
    // The executor's calls for the zone tags (661, 662, 664) and the detections (513..519).
    bool Execute(const TSPAsyncStatement& s)
    {
        // Field a is the program and b the zone id. For a zone parameter c is its number. For a
        // loop, c is the loop index and d the parameter number. For a detection, c is the script
        // slot and d the variable, which is why c comes before b in that call. A missing `option`
        // becomes -1, meaning that no array element was named.
        switch (static_cast<int>(s.tag)) {
        case 661: return BEngine::AsyncHelpers::SetSample(*engine, s.a, s.b, s.text1);
        case 662: return BEngine::AsyncHelpers::SetZonePar(*engine, s.a, s.b, s.c, s.value);
        case 664: return BEngine::AsyncHelpers::SetLoopPar(*engine, s.a, s.b, s.c, s.d, s.value);
        // Any other tag is taken for a detection, so the zone refresh that can follow zone changes
        // must not be passed in.
        default:
            return BEngine::AsyncHelpers::RunMIRDetection(*engine, s.tag, s.a, s.c, s.option.value_or(-1), s.b, s.d,
                                                          s.line);
        }
    }

    // Not owned here: the slot holds the parser. It is null until the first Compile and changes
    // with each further one.
    BScriptParser* parser = nullptr;
    ScriptWarningLog log;
    BNoteEvent note;
    std::vector<TSPAsyncStatement> sent;
    // The zone's index in the program, not its id.
    int plainZone = -1;
};

// ---- zone parameters ----------------------------------------------------------------------------

// Each row sets one parameter of a user zone in init (at once, result -1), reads it back with
// get_zone_par and checks what the zone holds.
TEST_F(ScriptZoneParametersTest, ZoneParametersConvertScriptUnitsBothWays)
{
    struct Row {
        const char* par;
        int value;
        int readBack;
        std::function<bool(const BZone&)> holds;
    };
    // The tolerance is relative above 1 and absolute below it: 36.0 may be off by 0.00036, 0.5 by
    // 0.00001.
    const auto near = [](float a, double b) { return std::abs(a - b) < 1e-5 * std::max(1.0, std::abs(b)); };
    // Volume counts 600 for a doubling of gain, tune 1200 for a doubling of the factor, and pan
    // 1000 for 1.0. The limit of 36 therefore reads back as 600 * log2(36) = 3101.95, rounded to
    // 3102, and as 1200 * log2(36) = 6203.9, rounded to 6204. Keys stop at 127 and a velocity of 0
    // becomes 1.
    const std::vector<Row> rows = {
        {"$ZONE_PAR_VOLUME", 600, 600, [&](const BZone& z) { return near(z.zoneVolume, 2.0); }},
        {"$ZONE_PAR_VOLUME", -600, -600, [&](const BZone& z) { return near(z.zoneVolume, 0.5); }},
        {"$ZONE_PAR_VOLUME", 0, 0, [&](const BZone& z) { return near(z.zoneVolume, 1.0); }},
        // At most a gain of 36.
        {"$ZONE_PAR_VOLUME", 100000, 3102, [&](const BZone& z) { return near(z.zoneVolume, 36.0); }},
        // A gain of nothing reads as the lowest integer.
        {"$ZONE_PAR_VOLUME", -1000000, INT_MIN, [](const BZone& z) { return z.zoneVolume < 1e-9f; }},
        {"$ZONE_PAR_PAN", 500, 500, [&](const BZone& z) { return near(z.zonePan, 0.5); }},
        {"$ZONE_PAR_PAN", -250, -250, [&](const BZone& z) { return near(z.zonePan, -0.25); }},
        // The engine keeps pan within -1..1.
        {"$ZONE_PAR_PAN", 5000, 1000, [&](const BZone& z) { return near(z.zonePan, 1.0); }},
        {"$ZONE_PAR_TUNE", 1200, 1200, [&](const BZone& z) { return near(z.zoneTune, 2.0); }},
        {"$ZONE_PAR_TUNE", -100, -100, [&](const BZone& z) { return near(z.zoneTune, std::exp2(-1.0 / 12.0)); }},
        {"$ZONE_PAR_TUNE", 12000, 6204, [&](const BZone& z) { return near(z.zoneTune, 36.0); }},
        {"$ZONE_PAR_ROOT_KEY", 61, 61, [](const BZone& z) { return z.rootKey == 61; }},
        {"$ZONE_PAR_ROOT_KEY", 200, 127, [](const BZone& z) { return z.rootKey == 127; }},
        {"$ZONE_PAR_HIGH_KEY", 72, 72, [](const BZone& z) { return z.highKey == 72; }},
        {"$ZONE_PAR_LOW_VELO", 0, 1, [](const BZone& z) { return z.lowVelocity == 1; }},
    };
    for (const Row& row : rows) {
        // The user zones outlive a recompile, so a row finds the values that earlier rows left.
        // This does no harm as long as a row checks just the parameter it sets.
        Compile(std::string("$r := set_zone_par($z0, ") + row.par + ", " + std::to_string(row.value) +
                ")\n$v := get_zone_par($z0, " + row.par + ")");
        const std::string what = std::string(row.par) + " " + std::to_string(row.value);
        EXPECT_EQ(log.count, 0) << what << ": " << log.last;
        EXPECT_EQ(Int("$r"), -1) << what;
        EXPECT_EQ(Int("$v"), row.readBack) << what;
        const BZone* zone = ZoneById(UserZoneId(0));
        ASSERT_NE(zone, nullptr);
        EXPECT_TRUE(row.holds(*zone)) << what;
    }
}

TEST_F(ScriptZoneParametersTest, AKeyRangeSetByAScriptStaysConsistent)
{
    // Keys 40 to 50 are 11 keys, already fewer than the two fades of 8 ask for. The last statement
    // then puts the high key below the low key, so both the range and the fades have to give way.
    Compile("set_zone_par($z0, $ZONE_PAR_LOW_KEY, 40)\nset_zone_par($z0, $ZONE_PAR_HIGH_KEY, 50)\n"
            "set_zone_par($z0, $ZONE_PAR_FADE_LOW_KEY, 8)\nset_zone_par($z0, $ZONE_PAR_FADE_HIGH_KEY, 8)\n"
            "set_zone_par($z0, $ZONE_PAR_HIGH_KEY, 30)");
    const BZone* zone = ZoneById(UserZoneId(0));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->highKey, 30);
    EXPECT_EQ(zone->lowKey, 30) << "the low key follows a high key set below it";
    // The range is now 30 to 30, which is one key, so the two fades together may cover one key at
    // most.
    EXPECT_LE(zone->fadeLowKey + zone->fadeHighKey, zone->highKey - zone->lowKey + 1);
}

TEST_F(ScriptZoneParametersTest, ASilentZoneReadsAsTheLowestInteger)
{
    // Init is left empty because the factors are zeroed directly on the zone afterwards; the note
    // callback is the first to read them.
    Compile("", "$v := get_zone_par($z0, $ZONE_PAR_VOLUME)\n$r := get_zone_par($z0, $ZONE_PAR_TUNE)");
    BZone* zone = ZoneById(UserZoneId(0));
    ASSERT_NE(zone, nullptr);
    zone->zoneVolume = 0.0f;
    zone->zoneTune = 0.0f;
    RunNote();
    // The same number as INT_MIN. The logarithm of a zero gain is minus infinity, which no int can
    // hold, so the getter needs a fixed answer for it.
    EXPECT_EQ(Int("$v"), -2147483648LL);
    EXPECT_EQ(Int("$r"), INT_MIN) << "a factor of nothing has no cents either";
}

// Outside init the change goes to the main thread as tag 662 with its job id; the zone changes
// only when the statement runs there, and the run leaves one zone refresh behind it.
TEST_F(ScriptZoneParametersTest, OutsideInitAZoneChangeIsAJobForTheMainThread)
{
    // Two different parameters go out in one callback, one with a real value and one with an
    // integer, to show that they become separate jobs.
    Compile("", "$r := set_zone_par($z1, $ZONE_PAR_TUNE, 1200)\n$v := set_zone_par($z1, $ZONE_PAR_GROUP, 1)");
    RunNote();
    EXPECT_EQ(log.count, 0) << log.last;
    const int id = Int("$r");
    EXPECT_GE(id, 0) << "a job id";
    // Two calls in the same callback must not share a job id, or a script could not tell them
    // apart.
    EXPECT_NE(Int("$v"), id);
    BZone* zone = ZoneById(UserZoneId(1));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->zoneTune, 1.0f) << "nothing changes on the audio thread";

    const std::vector<TSPAsyncStatement> statements = Drain();
    // Two changes and a single refresh: the refresh is sent once for the run, not once for each
    // change, and it comes last.
    ASSERT_EQ(statements.size(), 3u);
    const TSPAsyncStatement& tune = statements[0];
    EXPECT_EQ(tune.tag, 662);
    EXPECT_EQ(tune.a, 0);
    EXPECT_EQ(tune.b, UserZoneId(1));
    EXPECT_EQ(tune.c, 12);
    // The conversion happens before sending: 1200 cents travel as the factor 2.0, which the helper
    // stores unchanged.
    EXPECT_FLOAT_EQ(tune.value.GetF(), 2.0f);
    EXPECT_EQ(tune.jobId, id);
    EXPECT_EQ(statements[1].c, 13);
    // The value is typed by parameter: a group number is sent as an integer, a tuning as a real
    // number.
    EXPECT_EQ(statements[1].value.GetI(), 1);
    EXPECT_EQ(statements[2].tag, TSPAsyncStatement::kTagZoneRefresh);

    EXPECT_TRUE(Execute(tune));
    EXPECT_FLOAT_EQ(zone->zoneTune, 2.0f);
    EXPECT_TRUE(Execute(statements[1]));
    // The zone is found again by its id here, so the check does not depend on the pointer taken
    // before the move between groups.
    EXPECT_EQ(ZoneById(UserZoneId(1))->groupIdx, 1) << "moved into group 1";
}

// The setters take user zones only; a missing zone warns with its id. Nothing is sent.
TEST_F(ScriptZoneParametersTest, RefusedZoneStatementsWarnAndSendNothing)
{
    // `result` is the value $r must have after the note callback. Init sets it to 7, so -1 or 0
    // proves that the refused call returned something, while the text row assigns @s and leaves
    // the 7 standing.
    struct Row {
        const char* statement;
        int result;
        const char* warning;
    };
    // A refused setter and a missing zone give -1, a getter with a bad parameter or loop index
    // gives 0. The parameter number 526 is one past the loop tuning, which is 525.
    const std::vector<Row> rows = {
        {"$r := set_zone_par($plain, $ZONE_PAR_VOLUME, 0)", -1, "set_zone_par can only be used for user zones."},
        {"$r := set_loop_par($plain, 0, $LOOP_PAR_START, 0)", -1, "set_loop_par can only be used for user zones."},
        {"$r := set_sample($plain, \"a.wav\")", -1, "set_sample can only be used for user zones."},
        {"$r := set_zone_par(9999, $ZONE_PAR_VOLUME, 0)", -1, kNoZone},
        {"$r := get_zone_par(9999, $ZONE_PAR_VOLUME)", -1, kNoZone},
        {"$r := set_loop_par(9999, 0, $LOOP_PAR_START, 0)", -1, kNoZone},
        {"$r := get_loop_par(9999, 0, $LOOP_PAR_START)", -1, kNoZone},
        {"$r := set_sample(9999, \"a.wav\")", -1, kNoZone},
        {"@s := get_sample(9999, $OV_FILE_NAME)", 7, kNoZone},
        {"$r := get_loop_par($z0, 0, 519)", 0, "get_loop_par(): parameter not valid!"},
        {"$r := get_loop_par($z0, 0, 526)", 0, "get_loop_par(): parameter not valid!"},
        // Only loops 0..7 are read or written: the ninth record of the zone is no loop.
        {"$r := get_loop_par($z0, 8, $LOOP_PAR_START)", 0, "get_loop_par(): loop index out of range!"},
        {"$r := get_loop_par($z0, -1, $LOOP_PAR_START)", 0, "get_loop_par(): loop index out of range!"},
        {"$r := set_loop_par($z0, 8, $LOOP_PAR_START, 5)", -1, "set_loop_par(): loop index out of range!"},
    };
    for (const Row& row : rows) {
        Compile("declare $plain := " + std::to_string(program->GetZone(plainZone)->uniqueID) + "\n$r := 7",
                row.statement, "  declare @s\n");
        RunNote();
        // Exactly one warning: a refused statement must neither stay silent nor report the same
        // mistake twice.
        EXPECT_EQ(log.count, 1) << row.statement << ": " << log.last;
        EXPECT_STREQ(log.last, row.warning) << row.statement;
        EXPECT_EQ(Int("$r"), row.result) << row.statement;
        // An empty queue also shows that no zone refresh was sent for a change that did not
        // happen.
        EXPECT_TRUE(Drain().empty()) << row.statement;
    }
    // The plain zone still plays the fixture's sample, so the refused set_sample did not clear it
    // on the way.
    EXPECT_EQ(program->GetZone(plainZone)->GetSample(), sample.get());
    EXPECT_EQ(program->GetZone(plainZone)->loops.loops[8].loopStart, 0);
}

// ---- loops --------------------------------------------------------------------------------------

TEST_F(ScriptZoneParametersTest, LoopParametersReadBackAsTheScriptSetThem)
{
    struct Row {
        const char* par;
        int value;
        int readBack;
        std::function<bool(const BLoop&)> holds;
    };
    // Among the modes 1 to 4 an odd number runs forward and an even one alternates; 1 and 2 loop
    // until the end, 3 and 4 until release. Tuning is in cents: 1200 gives the factor 2, and 20000
    // is cut to 14400, which is 2 to the power of 12, or 4096. A start sets both `loopStart` and
    // `loopStart2`.
    const std::vector<Row> rows = {
        {"$LOOP_PAR_MODE", 1, 1, [](const BLoop& l) { return l.GetLoopMode() == BLoop::eLoopUntilEnd && !l.alternating; }},
        {"$LOOP_PAR_MODE", 2, 2, [](const BLoop& l) { return l.GetLoopMode() == BLoop::eLoopUntilEnd && l.alternating; }},
        {"$LOOP_PAR_MODE", 3, 3,
         [](const BLoop& l) { return l.GetLoopMode() == BLoop::eLoopUntilRelease && !l.alternating; }},
        {"$LOOP_PAR_MODE", 4, 4, [](const BLoop& l) { return l.GetLoopMode() == BLoop::eLoopUntilRelease && l.alternating; }},
        // 2m + f - 5 of the one-shot mode (m = 1).
        {"$LOOP_PAR_MODE", -3, -3, [](const BLoop& l) { return l.GetLoopMode() == BLoop::eLoopOneShot; }},
        {"$LOOP_PAR_MODE", 0, 0, [](const BLoop& l) { return l.GetLoopMode() == BLoop::eLoopOff; }},
        // No mode has the number 5: the loop stays off.
        {"$LOOP_PAR_MODE", 5, 0, [](const BLoop& l) { return l.GetLoopMode() == BLoop::eLoopOff; }},
        {"$LOOP_PAR_START", 100, 100, [](const BLoop& l) { return l.loopStart == 100 && l.loopStart2 == 100; }},
        {"$LOOP_PAR_LENGTH", 400, 400, [](const BLoop& l) { return l.loopLength == 400; }},
        {"$LOOP_PAR_XFADE", 30, 30, [](const BLoop& l) { return l.xfadeLength == 30; }},
        {"$LOOP_PAR_COUNT", 3, 3, [](const BLoop& l) { return l.loopCount == 3; }},
        {"$LOOP_PAR_TUNING", 1200, 1200, [](const BLoop& l) { return std::abs(l.loopTuning - 2.0f) < 1e-5f; }},
        {"$LOOP_PAR_TUNING", -50, -50,
         [](const BLoop& l) { return std::abs(l.loopTuning - std::exp2(-50.0f / 1200.0f)) < 1e-6f; }},
        // At most twelve octaves either way.
        {"$LOOP_PAR_TUNING", 20000, 14400, [](const BLoop& l) { return std::abs(l.loopTuning - 4096.0f) < 1e-2f; }},
    };
    for (const Row& row : rows) {
        // Loop 7 is the last one a script may reach, so these rows also cover the upper end of the
        // index range.
        Compile(std::string("$r := set_loop_par($z0, 7, ") + row.par + ", " + std::to_string(row.value) +
                ")\n$v := get_loop_par($z0, 7, " + row.par + ")");
        const std::string what = std::string(row.par) + " " + std::to_string(row.value);
        EXPECT_EQ(Int("$r"), -1) << what;
        EXPECT_EQ(Int("$v"), row.readBack) << what;
        const BZone* zone = ZoneById(UserZoneId(0));
        ASSERT_NE(zone, nullptr);
        EXPECT_TRUE(row.holds(zone->loops.loops[7])) << what;
        EXPECT_EQ(zone->loops.loops[0].loopStart, 0) << "another loop";
    }
}

TEST_F(ScriptZoneParametersTest, OutsideInitALoopChangeIsAJobAndStaysInsideTheSample)
{
    Compile("", "$r := set_loop_par($z0, 2, $LOOP_PAR_TUNING, -2400)\n"
                "$v := set_loop_par($z0, 2, $LOOP_PAR_START, 5000)");
    BZone* zone = ZoneById(UserZoneId(0));
    ASSERT_NE(zone, nullptr);
    // The zone needs a sample here, because its number of frames is what the start is limited by.
    zone->SetSampleRef(sample.get());
    // The loop is switched on and given a length, so that its end, and not just its start, has to
    // fit into the sample.
    zone->loops.loops[2].SetLoopMode(BLoop::eLoopUntilEnd);
    zone->loops.loops[2].loopLength = 100;
    RunNote();
    EXPECT_GE(Int("$r"), 0);
    std::vector<TSPAsyncStatement> statements = Drain();
    // Two statements and no third: unlike the zone parameters, these loop changes are not followed
    // by a zone refresh.
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].tag, 664);
    EXPECT_EQ(statements[0].b, UserZoneId(0));
    EXPECT_EQ(statements[0].c, 2);
    EXPECT_EQ(statements[0].d, 525);
    // Loop tuning travels in octaves, -2400 / 1200 = -2, and not as a factor as zone tuning does.
    // The helper turns it into 2 to the power of -2 = 0.25 when it runs.
    EXPECT_FLOAT_EQ(statements[0].value.GetF(), -2.0f) << "octaves";
    EXPECT_EQ(statements[0].jobId, Int("$r"));
    for (const TSPAsyncStatement& s : statements)
        EXPECT_TRUE(Execute(s));
    EXPECT_FLOAT_EQ(zone->loops.loops[2].loopTuning, 0.25f);
    // The sample has kZonedFrames frames: a start beyond it is brought back inside.
    EXPECT_LT(zone->loops.loops[2].loopStart + zone->loops.loops[2].loopLength, tessora::test::kZonedFrames + 1);
}

// ---- samples ------------------------------------------------------------------------------------

TEST_F(ScriptZoneParametersTest, GetSampleGivesTheNamePathOrExtension)
{
    // The reads cover the four named kinds, a number that is no kind, a call without a kind, a
    // zone without sample, and a result used inside a longer text expression.
    Compile("", "@a := get_sample($z0, $OV_FILE_NAME)\n@b := get_sample($z0, $OV_FILE_FULL_PATH)\n"
                "@c := get_sample($z0, $OV_FILE_FULL_PATH_OS)\n@d := get_sample($z0, $OV_FILE_EXTENSION)\n"
                "@e := get_sample($z0, 17)\n@f := get_sample($z0)\n@g := get_sample($z1, $OV_FILE_NAME)\n"
                "@h := \"<\" & get_sample($z0, $OV_FILE_EXTENSION) & \">\"",
            "  declare @a\n  declare @b\n  declare @c\n  declare @d\n  declare @e\n  declare @f\n  declare @g\n"
            "  declare @h\n");
    // The sample carries a file name and no audio, which is enough because get_sample reads the
    // name alone. The name has two dots, and just the part after the last one counts as the
    // extension.
    auto named = std::make_unique<BSample>(tessora::test::pathOf("/samples/Kit One/Snare.Top.wav"));
    ZoneById(UserZoneId(0))->SetSampleRef(named.get());
    RunNote();
    EXPECT_EQ(log.count, 0) << log.last;
    EXPECT_EQ(Text("@a"), "Snare.Top");
    EXPECT_EQ(Text("@b"), "/samples/Kit One/Snare.Top.wav");
    EXPECT_EQ(Text("@c"), "/samples/Kit One/Snare.Top.wav");
    EXPECT_EQ(Text("@d"), "wav");
    EXPECT_EQ(Text("@e"), "/samples/Kit One/Snare.Top.wav") << "any other kind is the path";
    EXPECT_EQ(Text("@f"), "Snare.Top") << "no kind reads as 0";
    EXPECT_EQ(Text("@g"), "") << "a zone without sample";
    EXPECT_EQ(Text("@h"), "<wav>");
    // `named` is destroyed when the test body ends, before the teardown walks over the zones and
    // looks at their samples. Without this line the zone would still point at it then.
    ZoneById(UserZoneId(0))->SetSampleRef(nullptr);
}

// set_sample names come from scripts: an absolute name stands, a relative one is taken in the
// instrument's folder and must stay in it.
TEST_F(ScriptZoneParametersTest, SetSampleLoadsFilesAndRefusesNamesThatLeaveTheInstrumentFolder)
{
    tessora::test::TempDir dir;
    const std::string wave = tessora::test::sineWave441(2000, 44100);
    dir.write("inst/a.wav", wave);
    dir.write("inst/sub/b.wav", wave);
    dir.write("outside.wav", wave);
    // Neither link has \"..\" in its name, yet both lead out of the folder: one is a file link to
    // outside.wav, the other a directory link to the parent. Checking the text of the name alone
    // would let them through.
    std::filesystem::create_symlink(dir / "outside.wav", dir / "inst" / "link.wav");
    std::filesystem::create_directory_symlink(dir.path(), dir / "inst" / "up");
    // Only the folder part matters for relative names; the instrument file itself is not written.
    program->instrumentFileName = tessora::test::pathOf(dir / "inst" / "drums.oti");

    struct Row {
        std::string name;
        bool loads;
        std::string file; // what the zone then plays, below the folder
    };
    // A name may contain \"..\" as long as it ends up inside: sub/../a.wav loads,
    // sub/../../outside.wav does not. The absolute path to outside.wav loads although the same
    // file is refused when reached by a relative name.
    const std::vector<Row> rows = {
        {"a.wav", true, "inst/a.wav"},
        {"sub/b.wav", true, "inst/sub/b.wav"},
        {"sub/../a.wav", true, "inst/a.wav"},
        {(dir / "outside.wav").string(), true, "outside.wav"},
        {"../outside.wav", false, ""},
        {"sub/../../outside.wav", false, ""},
        {"link.wav", false, ""},
        {"up/outside.wav", false, ""},
        {"missing.wav", false, ""},
        {"", false, ""},
    };
    // One compile creates the user zone. The script is not compiled again in this test, so the id
    // holds for all rows.
    const int id = [&] {
        Compile("");
        return UserZoneId(0);
    }();
    for (const Row& row : rows) {
        EXPECT_EQ(BEngine::AsyncHelpers::SetSample(*engine, 0, id, row.name.c_str()), row.loads) << row.name;
        const BSample* loaded = ZoneById(id)->GetSample();
        if (row.loads) {
            ASSERT_NE(loaded, nullptr) << row.name;
            // The stored name is the resolved path, so sub/../a.wav has to show up as inst/a.wav.
            EXPECT_EQ(tessora::test::textOf(loaded->fileName), (dir / row.file).string()) << row.name;
        } else {
            EXPECT_EQ(loaded, nullptr) << row.name;
        }
        // Each row starts from a zone without sample.
        DropPoolSample(*ZoneById(id));
    }

    // An instrument that has no file yet has no folder for relative names.
    program->instrumentFileName = BFileName();
    EXPECT_FALSE(BEngine::AsyncHelpers::SetSample(*engine, 0, id, "a.wav"));
    // The path is absolute and the file loaded in an earlier row, so the kind of zone is the one
    // thing left to refuse.
    EXPECT_FALSE(BEngine::AsyncHelpers::SetSample(*engine, 0, program->GetZone(plainZone)->uniqueID,
                                                  (dir / "outside.wav").string().c_str()))
        << "not a user zone";
}

TEST_F(ScriptZoneParametersTest, SetSampleInInitLoadsAtOnceAndOutsideSendsThePath)
{
    tessora::test::TempDir dir;
    dir.write("a.wav", tessora::test::sineWave441(2000, 44100));
    program->instrumentFileName = tessora::test::pathOf(dir / "drums.oti");
    Compile("$r := set_sample($z0, \"a.wav\")", "$v := set_sample($z1, \"a\" & \".wav\")");
    EXPECT_EQ(Int("$r"), -1);
    ASSERT_NE(ZoneById(UserZoneId(0))->GetSample(), nullptr);
    // The frame count written to the file above, which shows that the audio was read and not just
    // the name stored.
    EXPECT_EQ(ZoneById(UserZoneId(0))->GetSample()->numFrames, 2000);

    RunNote();
    EXPECT_GE(Int("$v"), 0);
    const std::vector<TSPAsyncStatement> statements = Drain();
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0].tag, 661);
    EXPECT_EQ(statements[0].b, UserZoneId(1));
    // The name is sent as the script built it, still relative. The instrument's folder comes in
    // when the helper runs.
    EXPECT_STREQ(statements[0].text1, "a.wav");
    EXPECT_EQ(ZoneById(UserZoneId(1))->GetSample(), nullptr);
    EXPECT_TRUE(Execute(statements[0]));
    EXPECT_NE(ZoneById(UserZoneId(1))->GetSample(), nullptr);
}

// ---- detections ---------------------------------------------------------------------------------

class ScriptDetectionTest : public ScriptZoneParametersTest {
protected:
    // A zone over one second of a half-scale A4 sine.
    void GiveZoneATone(int zoneId)
    {
        // The sample has no file name and does not come from the pool, so DropPoolSample leaves it
        // in its zone and this class has to take it out itself.
        tone = std::make_unique<BSample>(BFileName());
        std::vector<float> audio(44100);
        // The amplitude of 0.5 sets the expected levels: a peak of 20 * log10(0.5) = -6.02 dB and
        // an RMS of 20 * log10(0.5 / sqrt(2)) = -9.03 dB.
        for (std::size_t f = 0; f < audio.size(); ++f)
            audio[f] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * f / 44100.0));
        ASSERT_TRUE(tone->SetAudioF32(audio.data(), static_cast<int>(audio.size()), 1, 44100));
        ZoneById(zoneId)->SetSampleRef(tone.get());
    }
    void TearDownInstrument() override
    {
        // Runs before the base teardown, which reads the zones' samples. When a test made no tone,
        // the comparison matches empty zones, and clearing those again changes nothing.
        for (BZone* zone : program->zones)
            if (zone->GetSample() == tone.get())
                zone->SetSampleRef(nullptr);
        ScriptZoneParametersTest::TearDownInstrument();
    }
    // Owns the tone; zones merely point at it, so it has to outlive their references.
    std::unique_ptr<BSample> tone;
};

// In init the detections run at once: a tone reads as A4, an instrument sample, loudness in dB;
// a zone without sample, or no zone, leaves the invalid value of the variable's kind.
TEST_F(ScriptDetectionTest, DetectionsInInitWriteTheirResultOrTheInvalidValue)
{
    const std::string decls = "  declare ~pitch\n  declare ~rms\n  declare ~peak\n  declare ~loud\n"
                              "  declare $type\n  declare $drum\n  declare $instr\n  declare ?levels[3]\n"
                              "  declare ~none\n  declare $noneType\n  declare %types[2]\n";
    // The zone ids exist before the script: the engine makes them from its counter.
    Compile("", "", decls);
    // The tone must be in place before the second compile, because the detections analyse it while
    // init runs.
    GiveZoneATone(UserZoneId(0));
    // Both a plain variable and an array element can be the target. The last three calls cover a
    // user zone without sample and an id with no zone.
    Compile("detect_pitch($z0, ~pitch)\ndetect_rms($z0, ~rms)\ndetect_peak($z0, ~peak)\n"
            "detect_loudness($z0, ~loud)\ndetect_sample_type($z0, $type)\ndetect_drum_type($z0, $drum)\n"
            "detect_instrument_type($z0, $instr)\ndetect_peak($z0, ?levels[1])\n"
            "detect_pitch($z1, ~none)\ndetect_sample_type(9999, $noneType)\ndetect_drum_type($z1, %types[1])",
            "", decls);
    ASSERT_NE(ZoneById(UserZoneId(0))->GetSample(), nullptr) << "user zones kept across compiles";
    // 440 Hz is MIDI note 69; the result is a note number, not a frequency.
    EXPECT_NEAR(Real("~pitch"), 69.0, 0.05);
    EXPECT_NEAR(Real("~rms"), -9.03, 0.02);
    EXPECT_NEAR(Real("~peak"), -6.02, 0.02);
    EXPECT_LT(Real("~loud"), -5.0);
    EXPECT_EQ(Int("$type"), 0) << "$OV_DETECT_SAMPLE_TYPE_INSTRUMENT";
    EXPECT_EQ(Int("$instr"), 3) << "a pure steady tone";
    EXPECT_NEAR(Real("?levels", 1), -6.02, 0.02);
    // The neighbouring element keeps its 0, so the result went into the named element alone.
    EXPECT_EQ(Real("?levels", 0), 0.0);
    // The invalid value depends on the detection: 1000000 for a pitch, but -1 for the sample and
    // drum types below.
    EXPECT_EQ(Real("~none"), 1000000.0) << "~OV_DETECT_PITCH_INVALID";
    EXPECT_EQ(Int("$noneType"), -1) << "$OV_DETECT_SAMPLE_TYPE_INVALID";
    int cell = 0;
    EXPECT_TRUE(parser->GetVariableValueI("%types", 1, cell));
    EXPECT_EQ(cell, -1);
}

TEST_F(ScriptDetectionTest, OutsideInitADetectionIsAJobThatFillsTheVariableLater)
{
    // This compile just creates the user zones, so that there is an id to give the tone to before
    // the real script is compiled.
    Compile("", "", "  declare ~pitch\n  declare %types[4]\n");
    GiveZoneATone(UserZoneId(0));
    Compile("", "detect_pitch($z0, ~pitch)\n$v := detect_sample_type($z0, %types[2])",
            "  declare ~pitch\n  declare %types[4]\n");
    RunNote();
    EXPECT_EQ(log.count, 0) << log.last;
    EXPECT_GE(Int("$v"), 0) << "a job id";
    // The variable keeps its starting value until the statement has been executed, so a script
    // must not read the result straight after the call.
    EXPECT_EQ(Real("~pitch"), 0.0) << "nothing analysed on the audio thread";
    const std::vector<TSPAsyncStatement> statements = Drain();
    ASSERT_EQ(statements.size(), 2u);
    const TSPAsyncStatement& pitch = statements[0];
    EXPECT_EQ(pitch.tag, 513);
    EXPECT_EQ(pitch.b, UserZoneId(0));
    EXPECT_EQ(pitch.c, kScriptSlot);
    // The variable travels as its index in the parser, so it is valid only for the script that
    // sent it, and the lookup has to use the current parser.
    EXPECT_EQ(pitch.d, parser->LookupVariable("~pitch"));
    EXPECT_FALSE(pitch.option.has_value()) << "no element";
    // A job id is given even though the script ignores the result of this call.
    EXPECT_GE(pitch.jobId, 0);
    EXPECT_NE(pitch.jobId, Int("$v"));
    EXPECT_GT(pitch.line, 0);
    EXPECT_EQ(statements[1].tag, 519);
    EXPECT_EQ(statements[1].option.value_or(-1), 2);
    EXPECT_EQ(statements[1].jobId, Int("$v"));

    EXPECT_TRUE(Execute(pitch));
    EXPECT_NEAR(Real("~pitch"), 69.0, 0.05);
    EXPECT_TRUE(Execute(statements[1]));
    // Starts at a value that no result here has, because the expected answer is 0 and a read that
    // wrote nothing must not pass for it.
    int cell = -5;
    EXPECT_TRUE(parser->GetVariableValueI("%types", 2, cell));
    EXPECT_EQ(cell, 0);

    // An element outside the array is not written, and the job fails.
    TSPAsyncStatement outside = statements[1];
    // The array has four elements, 0 to 3, so 4 is the first index past its end.
    outside.option = 4;
    EXPECT_FALSE(Execute(outside));
}

} // namespace
