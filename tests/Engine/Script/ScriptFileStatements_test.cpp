// The file, array, patch and job statements, compiled from script text and run on a real engine:
// what each hands to the main thread (observed through the executor's test hook), the job ids
// the script sees, the warnings of refused operands, the work the init callback does at once,
// the shared purge job of one callback run and the zone look-up by sample name. Callbacks other
// than init run under the real-time guard, as on the audio thread.

#include "../AudioSide.h"
#include "../ScriptWarningLog.h"
#include "../ZonedInstrumentFixture.h"

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tessora::test::ScriptWarningLog;

// The array statements carry this slot in field b of the hand-over. Being nonzero, it can be told
// apart there from a field left at 0.
constexpr int kScriptSlot = 1;
// Goes with program index -1 instead of 0; the patch, reset and unload statements of such a script
// hand over that -1 in field a.
constexpr int kMultiSlot = 2;
// Expected of the multi statements below and of an impulse response loaded in init, where the
// script also reads -1 from its assignment.
constexpr int kNoJob = -1;
// ExpectHandOver branches on this marker and does not compare it with a job id, so it has to
// differ from -1 and from every id of 0 or more.
constexpr int kAnyJob = -2; // a drawn id: 0 or more

// Goes directly after the "on init" line. Every declaration ends with its own newline, so further
// init lines can be appended as they are. $r takes the result under test; the other names are
// operands or extra results.
const std::string kDeclarations = "  declare $r\n  declare $a\n  declare $b\n  declare $c\n  declare %arr[4]\n"
                                  "  declare !names[2]\n";

// What a hand-over carries besides the program index.
struct Expected {
    // Compared as a plain number with the statement's tag. A value-initialised Expected has tag 0,
    // which the multi script table reads as "nothing goes over".
    int tag;
    int a;
    int b;
    int c;
    int d;
    // Compared as C strings, and gtest treats null and "" as different. An unused text must
    // therefore be written as ""; the null pointers of an Expected{} would not match it.
    const char* text1;
    const char* text2;
    int job; // kNoJob, or kAnyJob for a drawn id that the script also sees in $r
};

// A test calls Compile, then Run, then Drain, and passes the result to ExpectHandOver. Statements
// reach `sent` by two ways: init work that the executor gets directly arrives while Compile runs,
// and work queued by a callback arrives when Drain empties the script sync. Warnings go to `log`
// through the parser's sink. Both stores are cleared on the way, so look at `sent` before the
// first Drain, and at `log` before the next Compile or Run.
class ScriptFileStatementsTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        // The end of init updates the MIDI mapping, which would recompile the instrument (and
        // drop a parser installed by hand) while the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
        // The handler stores a copy of every statement it is given. It captures `this`, so it must
        // not outlive the fixture; TearDownInstrument replaces it with an empty one.
        engine->setAsyncTspStatementHandler([this](const TSPAsyncStatement& s) { sent.push_back(s); });
    }
    void TearDownInstrument() override
    {
        // Goes first, so that nothing the rest of the teardown sets off can still call into this
        // fixture.
        engine->setAsyncTspStatementHandler({});
        // This parser was built with a pointer to the engine, so it is destroyed before the base
        // class takes its own things down.
        multi.reset();
        ZonedInstrumentEngineTest::TearDownInstrument();
    }

    // Compiles `text` into a fresh script of instrument slot 1 (or of a multi slot) and runs its
    // init callback; the statements init ran at once stay in `sent`.
    void Compile(const std::string& text, bool multiScript = false)
    {
        // Has to come before the parser runs, because init can fill `sent` directly and the test
        // wants only this script's statements there.
        sent.clear();
        if (multiScript) {
            // Assigning here destroys the multi parser of an earlier Compile. `parser` still
            // points at that one until the next line moves it on.
            multi = std::make_unique<BScriptParser>(engine.get());
            parser = multi.get();
            parser->SetEnvironment(-1, kMultiSlot);
        } else {
            // The fixture does not delete this parser; SetScriptParser passes it to the program.
            // Each further Compile installs a new one in the same slot, so a pointer to an earlier
            // parser must not be kept.
            parser = new BScriptParser(engine.get());
            parser->SetEnvironment(0, kScriptSlot);
            program->SetScriptParser(kScriptSlot, parser);
        }
        parser->SetDebugMessageSink(&ScriptWarningLog::Sink, &log);
        // Assigning a fresh value keeps the object's address, which the sink was just given. Doing
        // it before ReadScript means that warnings from compiling and from init are both counted.
        log = ScriptWarningLog{};
        // A failing ASSERT leaves only Compile, not the test that called it. The test then goes on
        // with a parser whose init has not run, and later failures may merely follow from this
        // one.
        ASSERT_EQ(parser->ReadScript(text.c_str(), false, false), 0);
        // Checked separately because ReadScript returns 0 for a text with syntax errors as well.
        ASSERT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText() << "\n" << text;
        // Called directly rather than through audioSide: init may do file work at once, which the
        // real-time guard is not meant to watch.
        parser->RunCallback(MPrsCallback::kInit, nullptr);
    }
    // Runs a callback of `kind` as the audio thread does; warnings are counted from here on.
    void Run(int kind)
    {
        log = ScriptWarningLog{};
        // Throws away what init left in the queue, so the caller's next Drain holds only what this
        // callback handed over.
        Drain();
        // Only the callback itself runs inside audioSide. The hand-overs it queues stay in the
        // script sync until the test drains them outside.
        audioSide([&] { return parser->RunCallback(kind, nullptr); });
    }
    std::vector<TSPAsyncStatement> Drain()
    {
        // Also drops whatever init put into `sent` directly. The drain then calls the handler for
        // each queued statement before it returns, and the caller gets a copy that later calls do
        // not change.
        sent.clear();
        engine->GetScriptSync()->drain();
        return sent;
    }
    int Value(const char* name)
    {
        // Gives a failed look-up a defined starting value; the EXPECT reports the unknown name and
        // the test goes on.
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, value)) << name;
        return value;
    }
    // The look-up result is not checked, so the name must be declared in the current script.
    BScriptParser::VariableBase* Variable(const char* name) { return parser->GetVariable(parser->LookupVariable(name)); }

    // The one statement that went over matches `e`; a drawn job id is the one in $r.
    void ExpectHandOver(const std::vector<TSPAsyncStatement>& got, const Expected& e, const std::string& what)
    {
        // Must be an ASSERT, since the next line reads element 0. It leaves only this helper, and
        // the calling test continues.
        ASSERT_EQ(got.size(), 1u) << what;
        const TSPAsyncStatement& s = got[0];
        EXPECT_EQ(static_cast<int>(s.tag), e.tag) << what;
        EXPECT_EQ(s.a, e.a) << what;
        EXPECT_EQ(s.b, e.b) << what;
        EXPECT_EQ(s.c, e.c) << what;
        EXPECT_EQ(s.d, e.d) << what;
        EXPECT_STREQ(s.text1, e.text1) << what;
        EXPECT_STREQ(s.text2, e.text2) << what;
        EXPECT_TRUE(s.fromScript) << what;
        EXPECT_EQ(s.representation, BParProperties::repUnity) << what;
        // If the engine drew id 5, the statement must carry 5, $r must read 5 and job 5 must still
        // be active. Call this before outcomes are applied, because that ends the activity.
        if (e.job == kAnyJob) {
            EXPECT_GE(s.jobId, 0) << what;
            EXPECT_EQ(Value("$r"), s.jobId) << what << ": the script sees the id it waits for";
            EXPECT_TRUE(engine->isAsyncIdActive(s.jobId)) << what;
        } else {
            EXPECT_EQ(s.jobId, e.job) << what;
        }
    }

    // Not an owner: points at the parser in `multi` or at one passed to the program, whichever was
    // set up last.
    BScriptParser* parser = nullptr;
    std::unique_ptr<BScriptParser> multi;
    // The sink holds the address of this member, so it is reset by assignment and not replaced.
    ScriptWarningLog log;
    std::vector<TSPAsyncStatement> sent;
};

std::string InstrumentScript(const std::string& callback, const std::string& body, const std::string& init = "")
{
    // $r starts at 77, a value that no row expects, so a 0 or a job id found there later was
    // written by the statement under test. `body` needs no final newline, as one is added here;
    // `init` lines have to bring their own.
    return "on init\n" + kDeclarations + init + "end on\non " + callback + "\n  $r := 77\n" + body + "\nend on\n";
}

// ---- hand-overs of an instrument script ---------------------------------------------------------

TEST_F(ScriptFileStatementsTest, InstrumentStatementsHandTheirWorkToTheMainThread)
{
    struct Row {
        const char* statement;
        Expected expected;
        const char* warning = nullptr;
    };
    // Field c of load_ir_sample shows how its third argument is translated. From 1024 to 1039 the
    // rows expect the value less 1021: 1024 gives 3, 1030 gives 9, 1039 gives 18. 2 gives 20,
    // while 1 and 1040 pass unchanged. mf_insert_file puts its mode in d; the invalid mode 3 warns
    // and still goes over, but with 0 instead of 5 in b. Array statements carry the mode in c, and
    // the _str forms have 3 there plus the path in text2.
    const std::vector<Row> rows = {
        {"$r := load_ir_sample(\"rooms/hall.wav\", 1, 1030)", {657, 0, 1, 9, 0, "rooms/hall.wav", "", kAnyJob}},
        {"$r := load_ir_sample(\"hall.wav\", 0, 1024)", {657, 0, 0, 3, 0, "hall.wav", "", kAnyJob}},
        {"$r := load_ir_sample(\"hall.wav\", 0, 1039)", {657, 0, 0, 18, 0, "hall.wav", "", kAnyJob}},
        {"$r := load_ir_sample(\"hall.wav\", 2, 2)", {657, 0, 2, 20, 0, "hall.wav", "", kAnyJob}},
        {"$r := load_ir_sample(\"hall.wav\", 0, 1040)", {657, 0, 0, 1040, 0, "hall.wav", "", kAnyJob}},
        {"$r := load_ir_sample(\"hall.wav\", 0, 1)", {657, 0, 0, 1, 0, "hall.wav", "", kAnyJob}},
        {"$r := load_midi_file(\"songs/a.mid\")", {658, 0, 0, 0, 4, "songs/a.mid", "", kAnyJob}},
        {"$r := save_midi_file(\"b.mid\")", {659, 0, 0, 0, 0, "b.mid", "", kAnyJob}},
        {"$r := mf_insert_file(\"c.mid\", 5, 6, 2)", {658, 0, 5, 6, 2, "c.mid", "", kAnyJob}},
        {"$r := mf_insert_file(\"c.mid\", 5, 6, 3)", {658, 0, 0, 6, 3, "c.mid", "", kAnyJob},
         "mf_insert_file(): mode not valid"},
        {"$r := save_array(%arr, 1)", {509, 0, kScriptSlot, 1, 0, "%arr", "", kAnyJob}},
        {"$r := save_array(!names, 0)", {509, 0, kScriptSlot, 0, 0, "!names", "", kAnyJob}},
        {"$r := save_array_str(%arr, \"tables/steps.dat\")",
         {509, 0, kScriptSlot, 3, 0, "%arr", "tables/steps.dat", kAnyJob}},
        {"$r := load_array(%arr, 0)", {510, 0, kScriptSlot, 0, 0, "%arr", "", kAnyJob}},
        {"$r := load_array(!names, 2)", {510, 0, kScriptSlot, 2, 0, "!names", "", kAnyJob}},
        {"$r := load_array_str(!names, \"lists/n.dat\")",
         {510, 0, kScriptSlot, 3, 0, "!names", "lists/n.dat", kAnyJob}},
    };
    for (const Row& row : rows) {
        // A new script for each row, so $r and the warning log hold nothing from the row before.
        Compile(InstrumentScript("pgs_changed", row.statement));
        Run(MPrsCallback::kPGSChanged);
        ExpectHandOver(Drain(), row.expected, row.statement);
        if (row.warning != nullptr) {
            EXPECT_STREQ(log.last, row.warning) << row.statement;
        } else {
            EXPECT_EQ(log.count, 0) << row.statement << ": " << log.last;
        }
    }
}

TEST_F(ScriptFileStatementsTest, RefusedArrayModesWarnAndHandNothingOver)
{
    struct Row {
        const char* callback;
        int kind;
        const char* statement;
        const char* warning;
    };
    const char* const saveModes = "save_array() only allowed with mode 0 and 1!";
    const char* const loadModes = "load_array() mode must be 0,1 or 2";
    // Mode 0 is refused only in persistence_changed; pgs_changed accepts it, as the hand-over test
    // shows. The warning text is the same for both causes.
    const Row rows[] = {
        {"pgs_changed", MPrsCallback::kPGSChanged, "$r := save_array(%arr, 2)", saveModes},
        {"pgs_changed", MPrsCallback::kPGSChanged, "$r := save_array(%arr, -1)", saveModes},
        {"persistence_changed", MPrsCallback::kPersistenceChanged, "$r := save_array(%arr, 0)", saveModes},
        {"pgs_changed", MPrsCallback::kPGSChanged, "$r := load_array(%arr, 3)", loadModes},
        {"pgs_changed", MPrsCallback::kPGSChanged, "$r := load_array(!names, -1)", loadModes},
        {"persistence_changed", MPrsCallback::kPersistenceChanged, "$r := load_array(%arr, 0)", loadModes},
    };
    for (const Row& row : rows) {
        Compile(InstrumentScript(row.callback, row.statement));
        Run(row.kind);
        EXPECT_TRUE(Drain().empty()) << row.statement;
        EXPECT_STREQ(log.last, row.warning) << row.statement;
        // The callback set $r to 77 first, so the 0 was written by the refused statement itself.
        EXPECT_EQ(Value("$r"), 0) << row.statement << ": a refused statement draws no job";
    }
    // The modes that persistence_changed keeps go over.
    Compile(InstrumentScript("persistence_changed", "$r := save_array(%arr, 1)\n$a := load_array(%arr, 1)"));
    Run(MPrsCallback::kPersistenceChanged);
    // Saving and loading the same array in one run are not merged; each is a hand-over of its own.
    EXPECT_EQ(Drain().size(), 2u);
    EXPECT_EQ(log.count, 0) << log.last;
}

// ---- the init callback does the work at once ----------------------------------------------------

TEST_F(ScriptFileStatementsTest, InitRunsImpulseResponsesMidiFilesAndArrayLoadsAtOnce)
{
    // An impulse response goes to the executor directly, without a job.
    Compile("on init\n" + kDeclarations + "  $r := load_ir_sample(\"hall.wav\", 1, 1030)\nend on\n");
    // Read before any Drain, which would clear it. The statement is here already because init
    // reached the executor without the queue.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<int>(sent[0].tag), 657);
    EXPECT_EQ(sent[0].c, 9);
    EXPECT_EQ(sent[0].jobId, kNoJob);
    EXPECT_EQ(Value("$r"), -1);
    EXPECT_TRUE(Drain().empty());

    // A MIDI file and an array file are read at once; the outcome reaches the job's record.
    struct Row {
        const char* statement;
        bool drawsJob;
        const char* warning;
    };
    // Only load_midi_file and the array loads with an accepted mode draw a job. mf_insert_file
    // gives -1 even with a valid mode, and so does load_array with mode 0, which init refuses.
    const Row rows[] = {
        {"$r := load_midi_file(\"a.mid\")", true, nullptr},
        {"$r := mf_insert_file(\"a.mid\", 1, 2, 0)", false, nullptr},
        {"$r := mf_insert_file(\"a.mid\", 1, 2, 7)", false, "mf_insert_file(): mode not valid"},
        {"$r := load_array(%arr, 1)", true, nullptr},
        {"$r := load_array_str(%arr, \"t.dat\")", true, nullptr},
        {"$r := load_array(%arr, 0)", false, "load_array() only mode 1 and 2 allowed in init callback!"},
    };
    for (const Row& row : rows) {
        Compile("on init\n" + kDeclarations + "  " + row.statement + "\nend on\n");
        // The work is done inside init and not by the executor, so the hook sees nothing; the next
        // line checks that nothing is queued either.
        EXPECT_TRUE(sent.empty()) << row.statement;
        EXPECT_TRUE(Drain().empty()) << row.statement;
        const int job = Value("$r");
        if (row.drawsJob) {
            ASSERT_GE(job, 0) << row.statement;
            EXPECT_TRUE(engine->isAsyncIdActive(job)) << row.statement;
            // The job stays active until this call reports its outcome, so the check above has to
            // come first.
            engine->ApplyScriptAsyncOutcomes();
            EXPECT_FALSE(engine->isAsyncIdActive(job)) << row.statement << ": the outcome was reported";
        } else {
            EXPECT_EQ(job, -1) << row.statement;
        }
        if (row.warning != nullptr) {
            EXPECT_STREQ(log.last, row.warning) << row.statement;
        } else {
            EXPECT_EQ(log.count, 0) << row.statement << ": " << log.last;
        }
    }
}

TEST_F(ScriptFileStatementsTest, AnArrayLoadedInInitTakesItsStoredValueAndBecomesPersistent)
{
    // The stored line of an array, as a saved instrument carries it.
    std::vector<BString> stored;
    {
        // A throwaway parser that is not installed in the program. It is gone after this block,
        // and only the exported lines live on.
        BScriptParser source(engine.get());
        source.SetEnvironment(0, 0);
        ASSERT_EQ(source.ReadScript("on init\n  declare %arr[4] := (4, 5, 6, 7)\n  make_persistent(%arr)\nend on\n",
                                    false, false),
                  0);
        source.RunCallback(MPrsCallback::kInit, nullptr);
        // Runs after init, since init is what gives the array its values and marks it persistent.
        source.ExportPersistentVariables(stored, false);
        ASSERT_EQ(stored.size(), 1u);
    }
    struct Row {
        const char* statement;
        int persistence;
    };
    const Row rows[] = {
        {"load_array(%arr, 1)", BScriptParser::VariableBase::kInstrumentPersistent},
        {"load_array(%arr, 2)", BScriptParser::VariableBase::kInstrumentPersistent},
        {"load_array_str(%arr, \"t.dat\")", BScriptParser::VariableBase::kPersistent},
    };
    for (const Row& row : rows) {
        // Set up by hand instead of with Compile, because the stored lines must be put in between
        // ReadScript and the init run, and Compile does both in one go.
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        program->SetScriptParser(kScriptSlot, parser);
        ASSERT_EQ(parser->ReadScript(("on init\n" + kDeclarations + "  $r := " + row.statement +
                                      "\n  $a := %arr[2]\nend on\n")
                                         .c_str(),
                                     false, false),
                  0)
            << parser->GetFirstErrorText();
        // A copy, so every row starts from the same stored line whatever init does with its own.
        parser->PendingPersistenceLines() = stored;
        parser->RunCallback(MPrsCallback::kInit, nullptr);
        // Indexes start at 0, so element 2 of (4, 5, 6, 7) is 6. $a is set on the line after the
        // load, which shows that the value was there before init ended.
        EXPECT_EQ(Value("$a"), 6) << row.statement << ": the stored value came before the file";
        EXPECT_EQ(Variable("%arr")->persistence, row.persistence) << row.statement;
    }
}

// ---- zones by name ------------------------------------------------------------------------------

TEST_F(ScriptFileStatementsTest, FindZoneMatchesTheSampleNameWithoutFolderAndExtension)
{
    BFileName inFolder("samples", true);
    inFolder.Concat(BFileName("Loud C3.wav", false));
    // Owns the samples. The zones are given raw pointers, so the vector has to stay alive during
    // the look-ups.
    std::vector<std::unique_ptr<BSample>> samples;
    samples.push_back(std::make_unique<BSample>(BFileName("Soft C3.wav", false)));
    samples.push_back(std::make_unique<BSample>(inFolder));
    samples.push_back(std::make_unique<BSample>(BFileName("Soft C3.aif", false)));
    // Ids as a loaded instrument's zones carry them.
    const std::vector<int> ids = {100, 101, 102};
    // addZone returns the index by which GetZone finds the new zone; its id is then overwritten
    // with a known one, so the rows can name the zone they expect.
    for (std::size_t i = 0; i < samples.size(); ++i)
        program->GetZone(addZone(0, 60, 60, 1, 127, samples[i].get()))->uniqueID = ids[i];

    struct Row {
        const char* name;
        int id; // -1: not found
    };
    // The name has to match exactly, including upper and lower case. "Loud C3" finds the sample
    // stored as samples/Loud C3.wav, but adding either the folder or the extension to the name
    // fails.
    const Row rows[] = {
        {"Soft C3", ids[0]}, // the first of two zones with that name
        {"Loud C3", ids[1]},
        {"Loud C3.wav", -1},
        {"samples/Loud C3", -1},
        {"soft c3", -1},
        {"", -1},
    };
    for (const Row& row : rows) {
        Compile("on init\n" + kDeclarations + "  $r := find_zone(\"" + row.name + "\")\nend on\n");
        EXPECT_EQ(Value("$r"), row.id) << row.name;
        if (row.id < 0) {
            EXPECT_EQ(std::string(log.last), std::string("zone \"") + row.name + "\" not found - index will be invalid!");
        } else {
            EXPECT_EQ(log.count, 0) << row.name << ": " << log.last;
        }
    }
    EXPECT_EQ(engine->GetUniqueZoneIdByName(5, "Soft C3"), -1) << "no instrument";
    EXPECT_EQ(engine->GetUniqueZoneIdByName(0, nullptr), -1);
}

// ---- group purges -------------------------------------------------------------------------------

TEST_F(ScriptFileStatementsTest, ThePurgesOfOneRunShareOneJobHandedOverOnceAtTheEnd)
{
    // For purge_group, 1 as second argument loads a group and 0 purges it. Groups 0 and 1 exist,
    // so 2 and -1 lie just outside on either side.
    Compile(InstrumentScript("persistence_changed",
                             "  $a := purge_group(0, 1)\n  purge_group(1, 0)\n  $b := purge_group(0, 1)\n"
                             "  $c := purge_group(2, 1)\n  purge_group(-1, 1)"));
    // Both groups start in the opposite of the state the callback asks for, so the checks below
    // can only pass if the statements took effect.
    program->GetGroup(0)->setGroupPurged(true);
    program->GetGroup(0)->setMustLoadSamples(false);
    program->GetGroup(1)->setGroupPurged(false);
    Run(MPrsCallback::kPersistenceChanged);

    const int job = Value("$a");
    ASSERT_GE(job, 0);
    EXPECT_EQ(Value("$b"), job) << "later purges reuse the run's job";
    EXPECT_EQ(Value("$c"), 0) << "a group index equal to the number of groups gives no id";
    EXPECT_FALSE(program->GetGroup(0)->isGroupPurged());
    EXPECT_TRUE(program->GetGroup(0)->getMustLoadSamples());
    EXPECT_TRUE(program->GetGroup(1)->isGroupPurged());
    // Three accepted purges lead to one statement. The id is passed explicitly because $r still
    // holds 77 here, which the kAnyJob branch would compare.
    ExpectHandOver(Drain(), {507, 0, 0, 0, 0, "", "", job}, "the run's purge job");

    // The next run has a job of its own.
    Run(MPrsCallback::kPersistenceChanged);
    // The groups are already in the wanted state from the first run, and the purges still draw a
    // job and hand it over.
    const std::vector<TSPAsyncStatement> again = Drain();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(static_cast<int>(again[0].tag), 507);
    EXPECT_EQ(again[0].jobId, Value("$a"));
    EXPECT_NE(again[0].jobId, job);
}

TEST_F(ScriptFileStatementsTest, APurgeOfNoGroupDrawsNoJobAndHandsNothingOver)
{
    Compile(InstrumentScript("persistence_changed", "  purge_group(2, 1)\n  purge_group(-1, 0)"));
    Run(MPrsCallback::kPersistenceChanged);
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(program->GetGroup(0)->isGroupPurged());
    EXPECT_FALSE(program->GetGroup(1)->isGroupPurged());
}

// ---- multi scripts ------------------------------------------------------------------------------

TEST_F(ScriptFileStatementsTest, MultiStatementsHandOverPatchesResetsAndPartitionImpulseResponses)
{
    // st. 1 and st. 2 (masks 131072, 131073), surr. 5.1 (393216), four stereo aux partitions.
    engine->GetBank()->outputConfiguration.InitializeDefaults();
    // An identifier is the channel count times 65536 plus the partition's place among those with
    // that count: six channels, place 0, gives 393216, and the second stereo partition is 2 *
    // 65536 + 1 = 131073.
    const int surround = 6 * 65536;
    struct Row {
        std::string statement;
        Expected expected; // tag 0: nothing goes over
        const char* warning = nullptr;
    };
    const char* const outOfBounds = "load_ir_sample_m(): output channel index out of bounds";
    // Field a is 8192 plus the partition index. With a last argument of 0 the second argument is
    // that index, so 1 gives 8193; with 1 it is an identifier, so 393216 is found at index 2 and
    // gives 8194. load_next_patch accepts slot 64 and refuses 65 and -1, and its first argument
    // travels in c.
    const std::vector<Row> rows = {
        {"load_ir_sample_m(\"hall.wav\", 1, 2, 0)", {657, 8193, 2, 0, 0, "hall.wav", "", kNoJob}},
        {"load_ir_sample_m(\"hall.wav\", " + std::to_string(surround) + ", 3, 1)",
         {657, 8194, 3, 0, 0, "hall.wav", "", kNoJob}},
        {"load_ir_sample_m(\"hall.wav\", 131073, 0, 1)", {657, 8193, 0, 0, 0, "hall.wav", "", kNoJob}},
        {"load_ir_sample_m(\"hall.wav\", 12345, 0, 1)", {}, outOfBounds},
        // An unused partition has an identifier too (no channels, its place among them).
        {"load_ir_sample_m(\"hall.wav\", 4, 0, 1)", {}, "load_ir_sample_m(): output channel not active"},
        {"load_ir_sample_m(\"hall.wav\", 10, 0, 0)", {}, "load_ir_sample_m(): output channel not active"},
        {"load_ir_sample_m(\"hall.wav\", 128, 0, 0)", {}, outOfBounds},
        {"load_ir_sample_m(\"hall.wav\", -1, 0, 0)", {}, outOfBounds},
        {"load_patch(\"drums.oti\", 3)", {504, -1, 3, 0, 0, "drums.oti", "", kNoJob}},
        {"load_next_patch(1, 64)", {504, -1, 64, 1, 0, "", "", kNoJob}},
        {"load_next_patch(-1, 0)", {504, -1, 0, -1, 0, "", "", kNoJob}},
        {"load_next_patch(1, 65)", {}, "load_patch(): slot doesn't exist"},
        {"load_next_patch(1, -1)", {}, "load_patch(): slot doesn't exist"},
        {"reset_engine(-1)", {505, -1, -1, 0, 0, "", "", kNoJob}},
        {"reset_engine(7)", {505, -1, 7, 0, 0, "", "", kNoJob}},
        {"unload_slot(5)", {506, -1, 5, 0, 0, "", "", kNoJob}},
    };
    for (const Row& row : rows) {
        Compile("on init\n  declare $r\nend on\non midi_in\n  " + row.statement + "\nend on\n", true);
        Run(MPrsCallback::kMidiIn);
        const std::vector<TSPAsyncStatement> got = Drain();
        // Rows without a hand-over hold an empty Expected, whose null texts must not reach
        // ExpectHandOver.
        if (row.expected.tag == 0) {
            EXPECT_TRUE(got.empty()) << row.statement;
        } else {
            ExpectHandOver(got, row.expected, row.statement);
        }
        if (row.warning != nullptr) {
            EXPECT_STREQ(log.last, row.warning) << row.statement;
        } else {
            EXPECT_EQ(log.count, 0) << row.statement << ": " << log.last;
        }
    }
}

// ---- read_persistent_var ------------------------------------------------------------------------

TEST_F(ScriptFileStatementsTest, ReadPersistentVarTakesTheStoredValueInInit)
{
    parser = new BScriptParser(engine.get());
    parser->SetEnvironment(0, kScriptSlot);
    program->SetScriptParser(kScriptSlot, parser);
    // $v starts at 1 and $seen copies it inside init. A stored value that arrived only after init
    // would leave 1 in $seen.
    ASSERT_EQ(parser->ReadScript("on init\n  declare $v := 1\n  declare $seen\n  make_persistent($v)\n"
                                 "  read_persistent_var($v)\n  $seen := $v\nend on\n",
                                 false, false),
              0)
        << parser->GetFirstErrorText();
    // A stored line is the variable's name with its sigil, a space and the value. It must be in
    // place before init runs, as init is where it is read.
    parser->PendingPersistenceLines() = {BString("$v 42")};
    parser->RunCallback(MPrsCallback::kInit, nullptr);
    EXPECT_EQ(Value("$seen"), 42);
}

} // namespace
