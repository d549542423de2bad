// Program-global storage: the entries an instrument's scripts share by key (created while they
// compile, on the engine's pool, freed with the instrument), their reads and writes under the
// real-time guard, the refusals that change nothing, and the one notification per program whose
// pgs_changed callbacks the engine runs in its next event pass.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BPGSChangedEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptVariables.h"

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "../ScriptWarningLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using P = BScriptParser;
using tessora::test::ScriptWarningLog;

// Both event passes of a block get this same length, so that in the MIDI test RunMIDIInEvents and
// RunEvents cover the same span.
constexpr int kBlock = 64;

// Works on program 0 of a running engine. Compile() puts a script into a slot, PlayNote() runs its
// note callback directly, and Block() lets the engine run what the writes queued. Keeping the last
// two apart is what lets a test look at the state between a write and its notification.
class ScriptPGSTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The end of init updates the MIDI mapping, which recompiles the instrument (and drops
        // parsers installed by hand) when the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
    }
    // Tests may end with notifications still queued, for instance after filling the pool, so the
    // queue is emptied here and none outlives the test that made it.
    void TearDownInstrument() override { engine->pgsChangedEvents.Clear(); }

    // Compiles `text` for use into script slot `slot` of the instrument and runs its init.
    BScriptParser& Compile(int slot, const std::string& text)
    {
        // The program takes the raw pointer at SetScriptParser, and nothing here deletes it.
        // Callers should treat the returned reference as good only until the same slot is compiled
        // again.
        auto* parser = new BScriptParser(engine.get());
        // Environment and message sink come before ReadScript: entries are created in the program
        // named here while the text compiles, and a warning raised that early must already reach
        // this slot's log.
        parser->SetEnvironment(0, slot);
        parser->SetDebugMessageSink(&ScriptWarningLog::Sink, &warnings[slot]);
        program->SetScriptParser(slot, parser);
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value,
        // which does not compile in a function that returns a reference.
        EXPECT_EQ(parser->ReadScript(text.c_str(), false, true), 0);
        EXPECT_EQ(parser->GetNumErrors(), 0) << parser->GetErrorText();
        // Init serves no event, hence the null; the note callback gets a real one from PlayNote().
        parser->RunCallback(MPrsCallback::kInit, nullptr);
        return *parser;
    }
    // The note callback of a slot, as the audio thread runs it (the event is not queued, so the
    // engine's event pass does not run note callbacks of its own).
    void PlayNote(BScriptParser& parser, int note, int velocity)
    {
        // The event lives on this stack frame, so it is valid only while the callback runs.
        BNoteEvent n;
        n.program = 0;
        n.channel = 0;
        n.note = note;
        n.velocity = velocity;
        // Incremented before use: the first note gets id 1001, and `served` still holds that id
        // after the call, so a test can compare it with what the notification recorded.
        n.eventId = ++served;
        audioSide([&] { parser.RunCallback(MPrsCallback::kNote, &n); });
    }
    // The engine's event pass of one block.
    void Block()
    {
        audioSide([&] { engine->RunEvents(kBlock); });
    }
    // Reads an integer variable by name; the index -1 stands for a variable without cells. A
    // failed lookup or read is reported as a test failure, and the returned value then stays 0.
    static int Value(const BScriptParser& parser, const char* name)
    {
        const int id = parser.LookupVariable(name);
        EXPECT_GE(id, P::kFirstUserVariableId) << name;
        int value = 0;
        EXPECT_TRUE(parser.GetVariableValue(id, -1, value)) << name;
        return value;
    }
    // Returns a marker naming the variable when it is absent or not a string, so a comparison
    // fails with a readable message instead of dereferencing null.
    static std::string Text(const BScriptParser& parser, const char* name)
    {
        const int id = parser.LookupVariable(name);
        // The const_cast is needed only because GetVariable is not const; the variable is read and
        // not changed.
        auto* v = dynamic_cast<P::VariableString*>(const_cast<BScriptParser&>(parser).GetVariable(id));
        return v != nullptr ? std::string(v->text.c_str()) : std::string("<no string ") + name + ">";
    }
    // The line of statement `n` of a callback's body, which its run-time warnings name.
    static int StatementLine(const BScriptParser& parser, int callback, int n)
    {
        // Counts from 0 along the `next` links: n = 0 gives the first statement of the body, n = 1
        // the second.
        const MPrsCallback* c = parser.GetFirstCallback(callback);
        const MPrsStatement* s = c != nullptr ? c->body : nullptr;
        // Stops at the wanted statement or at the end of the list. A body that is too short leaves
        // null, which fails the check below and yields -1, a line no warning should carry.
        for (; s != nullptr && n > 0; --n)
            s = s->next;
        EXPECT_NE(s, nullptr);
        return s != nullptr ? static_cast<int>(s->line) : -1;
    }
    // Copies the cells into a plain vector, so they compare with literals whatever allocator the
    // entry uses. An absent key gives an empty vector, which cannot be confused with an entry
    // because the smallest size is 1.
    std::vector<std::int32_t> Cells(const char* key) const
    {
        for (const BProgram::PGSEntry& entry : program->pgsEntries)
            if (std::strcmp(entry.key, key) == 0)
                return {entry.values.begin(), entry.values.end()};
        return {};
    }
    // Fills the notification pool with events of other programs.
    void FillNotificationPool()
    {
        // Starts at program 1 and uses a different program each time, because a second event for
        // the same program would be merged into the pending one and take no place. Program 0 is
        // left without a pending event, so its next write needs a place that is not there.
        for (int p = 1; p <= EngineConfig::kPGSChangedEventCapacity; ++p)
            ASSERT_TRUE(engine->ScriptInsertPGSChangedEvent(p, 0, 0)) << p;
        // One more program is refused, which proves the pool is full. A fatal assertion leaves
        // only this helper, not the test that called it.
        ASSERT_FALSE(engine->ScriptInsertPGSChangedEvent(EngineConfig::kPGSChangedEventCapacity + 1, 0, 0));
    }

    // Indexed by script slot, the same number that Compile() takes, so a test can tell which
    // script warned.
    ScriptWarningLog warnings[BProgram::kNumScriptSlots];
    // The id of the last note played, counted from 1000.
    std::int32_t served = 1000;
};

// ---- the storage ---------------------------------------------------------------------------

TEST_F(ScriptPGSTest, AnExistingKeyKeepsItsSizeAndValues)
{
    ASSERT_TRUE(engine->ScriptCreatePGSEntry(0, "steps", 4));
    // The last cell gets a value other than zero, so that a second creation which cleared or
    // replaced the cells would show.
    ASSERT_TRUE(engine->ScriptSetPGSValue(0, "steps", 3, 42));
    // True says that the key exists afterwards, not that it has the size asked for: the entry
    // keeps 4 cells although 8 were requested.
    EXPECT_TRUE(engine->ScriptCreatePGSEntry(0, "steps", 8));
    EXPECT_EQ(Cells("steps"), (std::vector<std::int32_t>{0, 0, 0, 42}));
    // Index 4 would be valid in an entry of 8 cells, so its refusal confirms that the old size
    // still bounds the writes.
    EXPECT_FALSE(engine->ScriptSetPGSValue(0, "steps", 4, 1));
    EXPECT_FALSE(engine->ScriptSetPGSValue(0, "steps", -1, 1));

    ASSERT_TRUE(engine->ScriptCreatePGSStrEntry(0, "title"));
    ASSERT_TRUE(engine->ScriptSetPGSStrValue(0, "title", "kept"));
    EXPECT_TRUE(engine->ScriptCreatePGSStrEntry(0, "title"));
    char text[BProgram::kPGSStrValueLength];
    ASSERT_TRUE(engine->ScriptGetPGSStrValue(0, "title", text));
    EXPECT_STREQ(text, "kept");

    // The integer and the text lists are apart: a key names an entry of one of them.
    EXPECT_FALSE(engine->ScriptCheckExistencePGSStrEntry(0, "steps"));
    EXPECT_FALSE(engine->ScriptCheckExistencePGSEntry(0, "title"));
    EXPECT_EQ(program->pgsEntries.size(), 1u);
    EXPECT_EQ(program->pgsStrEntries.size(), 1u);
}

TEST_F(ScriptPGSTest, SizesOutsideOneTo256AreRefused)
{
    // The values on either side of both limits, plus a negative one. Each row uses a key of its
    // own, so no row finds an entry made by an earlier one.
    const struct {
        int size;
        bool created;
    } rows[] = {{-1, false}, {0, false}, {1, true}, {256, true}, {257, false}};
    for (const auto& row : rows) {
        const std::string key = "size" + std::to_string(row.size);
        EXPECT_EQ(engine->ScriptCreatePGSEntry(0, key.c_str(), row.size), row.created) << row.size;
        EXPECT_EQ(engine->ScriptCheckExistencePGSEntry(0, key.c_str()), row.created) << row.size;
        if (row.created) {
            EXPECT_EQ(Cells(key.c_str()).size(), static_cast<std::size_t>(row.size));
        }
    }
    // Only the rows 1 and 256 left an entry; a refused size adds none, not even an empty one.
    EXPECT_EQ(program->pgsEntries.size(), 2u);
}

TEST_F(ScriptPGSTest, KeysThatDifferOnlyAfter63CharactersAreOneKey)
{
    // The two keys are 64 and 66 characters long and agree on the first 63, so they differ in
    // length as well as in their ends.
    const std::string stem(63, 'k');
    const std::string a = stem + "a";
    const std::string b = stem + "bbb";
    ASSERT_TRUE(engine->ScriptCreatePGSEntry(0, a.c_str(), 2));
    // Succeeds as a repeated creation: the key is cut before it is looked up, finds the entry made
    // from `a`, and the size 5 is ignored in favour of 2.
    EXPECT_TRUE(engine->ScriptCreatePGSEntry(0, b.c_str(), 5));
    ASSERT_EQ(program->pgsEntries.size(), 1u);
    EXPECT_EQ(std::string(program->pgsEntries[0].key), stem) << "stored on its first 63 characters";
    EXPECT_EQ(program->pgsEntries[0].values.size(), 2u);

    // Written through one long key and read through the bare stem, so the lookups of both calls
    // must cut the key as the creation does.
    ASSERT_TRUE(engine->ScriptSetPGSValue(0, b.c_str(), 1, 9));
    std::int32_t value = 0;
    EXPECT_TRUE(engine->ScriptGetPGSValue(0, stem.c_str(), 1, value));
    EXPECT_EQ(value, 9);
    // A key of 62 characters is a different key: the comparison covers the whole stored key and
    // does not accept a prefix.
    EXPECT_FALSE(engine->ScriptCheckExistencePGSEntry(0, stem.substr(0, 62).c_str()));

    ASSERT_TRUE(engine->ScriptCreatePGSStrEntry(0, a.c_str()));
    EXPECT_TRUE(engine->ScriptCreatePGSStrEntry(0, b.c_str()));
    EXPECT_EQ(program->pgsStrEntries.size(), 1u);
    EXPECT_TRUE(engine->ScriptCheckExistencePGSStrEntry(0, stem.c_str()));
}

// Absent keys, missing entries, indexes outside the entry and programs without an instrument:
// false, the result 0, the caller's text untouched, and no entry changed or added.
TEST_F(ScriptPGSTest, RefusedCallsChangeNothing)
{
    ASSERT_TRUE(engine->ScriptCreatePGSEntry(0, "steps", 4));
    ASSERT_TRUE(engine->ScriptCreatePGSStrEntry(0, "title"));
    ASSERT_TRUE(engine->ScriptSetPGSStrValue(0, "title", "kept"));
    // A program number at which no instrument was created; -1 further down is the case of a number
    // below the range.
    constexpr int kNoInstrument = 5;

    EXPECT_FALSE(engine->ScriptCreatePGSEntry(0, nullptr, 4));
    EXPECT_FALSE(engine->ScriptCreatePGSEntry(0, "", 4));
    EXPECT_FALSE(engine->ScriptCreatePGSStrEntry(0, nullptr));
    EXPECT_FALSE(engine->ScriptCreatePGSStrEntry(0, ""));
    EXPECT_FALSE(engine->ScriptCreatePGSEntry(kNoInstrument, "steps", 4));
    EXPECT_FALSE(engine->ScriptCreatePGSStrEntry(-1, "title"));

    // Creation allocates from the pool and stays outside this block. Existence checks, reads and
    // writes are what callbacks do while sound runs, so they are called under the real-time guard.
    audioSide([&] {
        // The cast gives the braced list one element type; a bare nullptr beside string literals
        // would leave the type impossible to deduce.
        for (const char* key : {static_cast<const char*>(nullptr), "", "missing"}) {
            EXPECT_FALSE(engine->ScriptCheckExistencePGSEntry(0, key));
            EXPECT_FALSE(engine->ScriptCheckExistencePGSStrEntry(0, key));
            EXPECT_FALSE(engine->ScriptSetPGSValue(0, key, 0, 1));
            EXPECT_FALSE(engine->ScriptSetPGSStrValue(0, key, "x"));
        }
        EXPECT_FALSE(engine->ScriptCheckExistencePGSEntry(kNoInstrument, "steps"));
        EXPECT_FALSE(engine->ScriptSetPGSValue(kNoInstrument, "steps", 0, 1));
        EXPECT_FALSE(engine->ScriptSetPGSStrValue(kNoInstrument, "title", "x"));

        // Just below the range, the first index past 4 cells, and a huge one: 1 << 30 times 4
        // bytes is 2^32, which would wrap to offset 0 in 32-bit arithmetic.
        for (int index : {-1, 4, 1 << 30}) {
            // Preset to 77 so that the 0 seen afterwards must have been written by the refused
            // call.
            std::int32_t value = 77;
            EXPECT_FALSE(engine->ScriptGetPGSValue(0, "steps", index, value)) << index;
            EXPECT_EQ(value, 0) << index;
        }
        std::int32_t value = 77;
        EXPECT_FALSE(engine->ScriptGetPGSValue(0, "missing", 0, value));
        EXPECT_EQ(value, 0);

        // Text reads behave differently from integer reads: on refusal the buffer keeps what the
        // caller had in it.
        char text[BProgram::kPGSStrValueLength] = "untouched";
        EXPECT_FALSE(engine->ScriptGetPGSStrValue(0, "missing", text));
        EXPECT_FALSE(engine->ScriptGetPGSStrValue(kNoInstrument, "title", text));
        EXPECT_STREQ(text, "untouched");
    });
    // The refused writes all carried 1 or "x", so four zeros and the text "kept" show that none of
    // them landed.
    EXPECT_EQ(Cells("steps"), (std::vector<std::int32_t>(4, 0)));
    char text[BProgram::kPGSStrValueLength];
    ASSERT_TRUE(engine->ScriptGetPGSStrValue(0, "title", text));
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(program->pgsEntries.size(), 1u);
    EXPECT_EQ(program->pgsStrEntries.size(), 1u);
}

TEST_F(ScriptPGSTest, TextsKeepTheirFirst320Characters)
{
    ASSERT_TRUE(engine->ScriptCreatePGSStrEntry(0, "title"));
    // 80 characters more than an entry keeps, so both the cut and the terminator after character
    // 320 are exercised.
    const std::string longText(400, 'x');
    // Exactly the caller's 321 characters, so that the address sanitizer sees a copy beyond it.
    auto text = std::make_unique<char[]>(BProgram::kPGSStrValueLength);
    audioSide([&] {
        EXPECT_TRUE(engine->ScriptSetPGSStrValue(0, "title", longText.c_str()));
        EXPECT_TRUE(engine->ScriptGetPGSStrValue(0, "title", text.get()));
    });
    EXPECT_EQ(std::string(text.get()), longText.substr(0, 320));
    // An empty text is a value like any other: it replaces the long one and the call succeeds.
    audioSide([&] { EXPECT_TRUE(engine->ScriptSetPGSStrValue(0, "title", "")); });
    ASSERT_TRUE(engine->ScriptGetPGSStrValue(0, "title", text.get()));
    EXPECT_STREQ(text.get(), "");
}

TEST_F(ScriptPGSTest, EntriesLiveOnTheEnginePoolAndGoWithTheirInstrument)
{
    BPoolMem* pool = engine->poolMem;
    ASSERT_NE(pool, nullptr);
    // Taken before the second instrument exists, so the last comparison covers the instrument and
    // its entries together.
    const std::uint64_t before = pool->GetBytesInUse();
    ASSERT_EQ(engine->GetBank()->NewProgram(1), BBank::Result::ok);
    BProgram* other = engine->GetProgram(1);
    ASSERT_NE(other, nullptr);
    // A second reading separates the cost of the instrument itself from that of the entries
    // created next.
    const std::uint64_t withInstrument = pool->GetBytesInUse();
    ASSERT_TRUE(engine->ScriptCreatePGSEntry(1, "big", 256));
    ASSERT_TRUE(engine->ScriptCreatePGSStrEntry(1, "title"));
    // A lower bound only: 256 cells of 4 bytes are 1024 bytes, and the text entry and the pool's
    // own bookkeeping may come on top.
    EXPECT_GE(pool->GetBytesInUse(), withInstrument + 256 * sizeof(std::int32_t));
    EXPECT_EQ(other->pgsEntries[0].values.get_allocator().pool(), pool);
    EXPECT_FALSE(engine->ScriptCheckExistencePGSEntry(0, "big")) << "every instrument has entries of its own";

    // `other` points to a destroyed instrument from here on and must not be used again.
    ASSERT_EQ(engine->GetBank()->RemoveProgram(1), BBank::Result::ok);
    EXPECT_EQ(pool->GetBytesInUse(), before);
}

// ---- the notification ---------------------------------------------------------------------------

TEST_F(ScriptPGSTest, OnePendingNotificationPerProgram)
{
    // Kept so that the test can count how many ids the two calls draw.
    const std::int32_t idBefore = engine->eventIdCounter;
    audioSide([&] {
        EXPECT_TRUE(engine->ScriptInsertPGSChangedEvent(0, 2, 17));
        // True although nothing new is queued, because the program already has a pending
        // notification. The slot 3 and id 18 given here are dropped, and the first call's 2 and 17
        // stay.
        EXPECT_TRUE(engine->ScriptInsertPGSChangedEvent(0, 3, 18));
    });
    ASSERT_EQ(engine->pgsChangedEvents.Count(), 1);
    const BPGSChangedEvent& ev = *engine->pgsChangedEvents.First();
    EXPECT_EQ(ev.program, 0);
    EXPECT_EQ(ev.scriptSlot, 2);
    EXPECT_EQ(ev.source, 2);
    EXPECT_EQ(ev.channel, 17) << "the id of the event the writing callback served";
    EXPECT_EQ(ev.time, 0);
    EXPECT_EQ(ev.eventId, idBefore + 1);
    EXPECT_EQ(engine->eventIdCounter, idBefore + 1) << "the second call drew no id";
}

// ---- from script texts ------------------------------------------------------------------------

const char kWriter[] = R"(
on init
    pgs_create_key(SHARED, 4)
    pgs_create_str_key(NAME)
    declare $changes := 0
end on

on note
    pgs_set_key_val(SHARED, 0, $EVENT_NOTE)
    pgs_set_key_val(SHARED, 1, $EVENT_VELOCITY)
    pgs_set_str_key_val(NAME, "note " & $EVENT_NOTE)
end on

on pgs_changed
    inc($changes)
end on
)";

// Asks for 8 cells but has to live with the 4 of a writer compiled before it. NAME is never
// created here, so $exists becomes 1 only if the writer's text key is visible and is not taken for
// an integer key. The -1 starts tell a callback that has not run from one that read 0.
const char kReader[] = R"(
on init
    pgs_create_key(SHARED, 8)
    declare $changes := 0
    declare $note := -1
    declare $velocity := -1
    declare $exists := 0
    declare @name
end on

on pgs_changed
    inc($changes)
    $note := pgs_get_key_val(SHARED, 0)
    $velocity := pgs_get_key_val(SHARED, 1)
    if (pgs_key_exists(SHARED) and pgs_str_key_exists(NAME) and not pgs_key_exists(NAME))
        $exists := 1
    end if
    @name := "<" & pgs_get_str_key_val(NAME) & ">"
end on
)";

// Two slots compiled from source: one writes in its note callback, the other reads in its
// pgs_changed callback, which runs only when the engine processes its events.
TEST_F(ScriptPGSTest, EveryScriptOfTheInstrumentSharesTheEntriesAndHearsOfWrites)
{
    // The writer must be compiled first: the entry takes the size of the first creation, 4, and
    // the reader's request for 8 then changes nothing.
    BScriptParser& writer = Compile(0, kWriter);
    BScriptParser& reader = Compile(2, kReader);
    ASSERT_EQ(program->pgsEntries.size(), 1u);
    EXPECT_EQ(Cells("SHARED").size(), 4u) << "the first creation wins";

    // Runs the note callback alone. No event pass follows until Block(), so the checks in between
    // see the written cells with the notification still waiting.
    PlayNote(writer, 64, 99);
    EXPECT_EQ(Cells("SHARED"), (std::vector<std::int32_t>{64, 99, 0, 0})) << "writes are immediate";
    ASSERT_EQ(engine->pgsChangedEvents.Count(), 1) << "three writes, one notification";
    EXPECT_EQ(engine->pgsChangedEvents.First()->scriptSlot, 0);
    EXPECT_EQ(engine->pgsChangedEvents.First()->channel, served);
    EXPECT_EQ(Value(reader, "$changes"), 0) << "no script calls into another";
    EXPECT_EQ(Value(writer, "$changes"), 0);

    Block();
    EXPECT_EQ(engine->pgsChangedEvents.Count(), 0);
    EXPECT_EQ(Value(reader, "$changes"), 1);
    EXPECT_EQ(Value(writer, "$changes"), 1) << "the writing slot is one of the instrument's scripts";
    EXPECT_EQ(Value(reader, "$note"), 64);
    EXPECT_EQ(Value(reader, "$velocity"), 99);
    EXPECT_EQ(Value(reader, "$exists"), 1);
    // The writer joined "note " with 64 and the reader put the brackets around it, so the text
    // made the whole way through the shared entry.
    EXPECT_EQ(Text(reader, "@name"), "<note 64>");
    EXPECT_EQ(warnings[2].count, 0) << warnings[2].last;

    // Handled: the next write queues a new one.
    Block();
    EXPECT_EQ(Value(reader, "$changes"), 1);
    PlayNote(writer, 65, 1);
    Block();
    EXPECT_EQ(Value(reader, "$changes"), 2);
    EXPECT_EQ(Value(reader, "$note"), 65);
}

// Driven by MIDI bytes through the engine's intake and event pass: the reader's callback runs
// once the writer's note callback has ended (it sees the last write too), in the event pass of
// the block that played the note.
TEST_F(ScriptPGSTest, ANotePlayedFromMIDINotifiesTheOtherScriptsInTheEventPass)
{
    for (auto& setting : engine->GetBank()->midiChannels)
        setting = 0; // every channel
    BScriptParser& writer = Compile(0, kWriter);
    BScriptParser& reader = Compile(3, kReader);
    audioSide([&] {
        // 0x90 is a note-on for the first MIDI channel, here with key 67 and velocity 80.
        engine->ReceiveMIDI(0x90, 67, 80, 0, 10 * 1024, -1, -1);
        // The four calls follow the note's path: received, committed, handled by the MIDI pass,
        // run by the event pass. RunEvents is called once, so the note callback and the
        // pgs_changed callbacks it causes both have to run within that single pass.
        engine->CommitReceivedMIDI(-1, -1);
        engine->RunMIDIInEvents(kBlock);
        engine->RunEvents(kBlock);
    });
    EXPECT_EQ(Value(reader, "$changes"), 1);
    EXPECT_EQ(Value(writer, "$changes"), 1);
    EXPECT_EQ(Value(reader, "$note"), 67);
    EXPECT_EQ(Value(reader, "$velocity"), 80);
    EXPECT_EQ(Text(reader, "@name"), "<note 67>") << "the writer's last write came before the notification";
    EXPECT_EQ(engine->pgsChangedEvents.Count(), 0);
}

// A statement of the note callback over the entries SHARED (4 cells, of which index 2 holds 5)
// and NAME ("kept"); the value or text it leaves in $r / @s.
struct RefusalRow {
    const char* statement;
    // Null means that the statement must not warn.
    const char* warning;
    // -1 and "-" are the values the init callback leaves, so they mean that the statement did not
    // assign. A refused read still assigns: 0 to $r, or an empty text inside the brackets of "[]".
    int r;
    const char* s;
};

TEST_F(ScriptPGSTest, RefusedStatementsWarnAndChangeNothing)
{
    // The messages are compared literally. The function names in them are not always the script's
    // spelling: pgs_get_key_val, for example, reports as pgs_get_key_value().
    const RefusalRow rows[] = {
        {"pgs_set_key_val(SHARED, 5, 1)", "pgs_set_key_val(): wrong parameter(s)", -1, "-"},
        {"pgs_set_key_val(SHARED, -1, 1)", "pgs_set_key_val(): wrong parameter(s)", -1, "-"},
        {"pgs_set_key_val(MISSING, 0, 1)", "pgs_set_key_val(): wrong parameter(s)", -1, "-"},
        {"pgs_set_key_val(NAME, 0, 1)", "pgs_set_key_val(): wrong parameter(s)", -1, "-"},
        {"pgs_set_str_key_val(MISSING, \"x\")", "pgs_set_key_str_val(): wrong parameter(s)", -1, "-"},
        {"pgs_set_str_key_val(SHARED, \"x\")", "pgs_set_key_str_val(): wrong parameter(s)", -1, "-"},
        {"$r := pgs_get_key_val(MISSING, 0)", "pgs_get_key_value(): error in parameter(s)", 0, "-"},
        {"$r := pgs_get_key_val(SHARED, 4)", "pgs_get_key_value(): error in parameter(s)", 0, "-"},
        {"@s := \"[\" & pgs_get_str_key_val(MISSING) & \"]\"", "pgs_get_str_key_value(): error in parameter(s)", -1,
         "[]"},
        // The reads that succeed, for contrast: no warning.
        {"$r := pgs_get_key_val(SHARED, 2)", nullptr, 5, "-"},
        {"@s := pgs_get_str_key_val(NAME)", nullptr, -1, "kept"},
    };
    // The entries are made through the engine instead of by a script, so they last over all rows
    // while slot 1 is recompiled for each.
    ASSERT_TRUE(engine->ScriptCreatePGSEntry(0, "SHARED", 4));
    ASSERT_TRUE(engine->ScriptSetPGSValue(0, "SHARED", 2, 5));
    ASSERT_TRUE(engine->ScriptCreatePGSStrEntry(0, "NAME"));
    ASSERT_TRUE(engine->ScriptSetPGSStrValue(0, "NAME", "kept"));
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.statement);
        // The log belongs to the slot and collects over several scripts, so it is emptied before
        // each row to make the count of 1 meaningful.
        warnings[1] = {};
        BScriptParser& parser = Compile(1, std::string("on init\n    declare $r := -1\n    declare @s\n    @s := \"-\"\n"
                                                       "end on\non note\n    ") +
                                               row.statement + "\nend on\n");
        PlayNote(parser, 60, 100);
        if (row.warning != nullptr) {
            EXPECT_EQ(warnings[1].count, 1);
            EXPECT_STREQ(warnings[1].last, row.warning);
            // The row's statement is the only one in the note callback, hence statement 0.
            EXPECT_EQ(warnings[1].lastLine, StatementLine(parser, MPrsCallback::kNote, 0));
        } else
            EXPECT_EQ(warnings[1].count, 0) << warnings[1].last;
        EXPECT_EQ(Value(parser, "$r"), row.r);
        EXPECT_EQ(Text(parser, "@s"), row.s);
        // Neither a refused write nor a read queues a notification.
        EXPECT_EQ(engine->pgsChangedEvents.Count(), 0);
        EXPECT_EQ(Cells("SHARED"), (std::vector<std::int32_t>{0, 0, 5, 0}));
        char text[BProgram::kPGSStrValueLength];
        ASSERT_TRUE(engine->ScriptGetPGSStrValue(0, "NAME", text));
        EXPECT_STREQ(text, "kept");
        EXPECT_EQ(program->pgsEntries.size(), 1u);
        EXPECT_EQ(program->pgsStrEntries.size(), 1u);
    }
}

// With the notification pool full the write still happens; the statement warns.
TEST_F(ScriptPGSTest, AFullNotificationPoolIsReportedAfterTheWrite)
{
    BScriptParser& writer = Compile(0, "on init\n    pgs_create_key(SHARED, 2)\n    pgs_create_str_key(NAME)\nend on\n"
                                       "on note\n    pgs_set_key_val(SHARED, 1, 7)\n"
                                       "    pgs_set_str_key_val(NAME, \"full\")\nend on\n");
    // Filled after compiling and before the note, so both writes of the callback meet a full pool.
    FillNotificationPool();
    PlayNote(writer, 60, 100);
    EXPECT_EQ(Cells("SHARED"), (std::vector<std::int32_t>{0, 7}));
    char text[BProgram::kPGSStrValueLength];
    ASSERT_TRUE(engine->ScriptGetPGSStrValue(0, "NAME", text));
    EXPECT_STREQ(text, "full");
    // Both writes warn: the first left no pending notification for program 0, so the second has to
    // ask for one again and is refused too.
    EXPECT_EQ(warnings[0].count, 2);
    EXPECT_STREQ(warnings[0].last, "pgs_set_key_str_val(): couldn't create PGS callback event (queue full)!");
    EXPECT_EQ(warnings[0].lastLine, StatementLine(writer, MPrsCallback::kNote, 1));

    engine->pgsChangedEvents.Clear();
    warnings[0] = {};
    FillNotificationPool();
    // This script creates nothing; SHARED still exists from slot 0. Its write to cell 0 leaves the
    // 7 in cell 1, which gives {3, 7}.
    BScriptParser& intOnly = Compile(1, "on note\n    pgs_set_key_val(SHARED, 0, 3)\nend on\n");
    PlayNote(intOnly, 60, 100);
    EXPECT_EQ(Cells("SHARED"), (std::vector<std::int32_t>{3, 7}));
    EXPECT_STREQ(warnings[1].last, "pgs_set_key_val(): couldn't create PGS callback event (queue full)!");
}

} // namespace
