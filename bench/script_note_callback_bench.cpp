// The note callback users write first, side by side in one run: play the note an octave up for as
// long as its key is held and fade it out over 10 ms (stopping at the end of the fade).
// (a) the script, compiled from text by ReadScript on a real engine and run through RunCallback
//     with a held note event of the engine's pool as the current event;
// (b) the same logic as a Lua 5.4 function called per note, whose C functions play_note and
//     fade_out do what the two statements do to the engine (same pools, same event fields);
// (c) plain C++ calling those two operations directly.
// Each iteration runs kNotesPerBatch callbacks; the notes they create go back to the pool outside
// the timed region, so the pools never run dry. The "note" counter is the time per callback. The
// run ends with the script's time over Lua's (target: at most 1.5) and the C++ time.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

#include "Core/BOptions.h"
#include "Core/BSIMDFeatures.h"
#include "gp/SystemInfo.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNotesPerBatch = 256;
constexpr int kProgramIdx = 0;
constexpr int kScriptSlot = 1;
constexpr int kHeldNote = 60;
constexpr int kHeldVelocity = 100;
constexpr int kFadeMicroseconds = 10000;

const char kScript[] = R"(
on init
    declare $id
end on

on note
    $id := play_note($EVENT_NOTE + 12, $EVENT_VELOCITY, 0, -1)
    fade_out($id, 10000, 1)
end on
)";

const char kLua[] = R"(
function on_note(note, velocity)
    local id = play_note(note + 12, velocity, 0, -1)
    fade_out(id, 10000, 1)
    return id
end
)";

void perNote(benchmark::State& state)
{
    state.counters["note"] = benchmark::Counter(kNotesPerBatch, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

// An engine whose slot 0 holds one instrument, and a key held on it: a note event of the pool,
// listed by its instrument and sounding, as the note-on processing leaves it before the note
// callbacks run.
struct HeldKey {
    HeldKey()
    {
        tessora::bench::EnsureGlobalPool();
        engine = std::make_unique<BEngine>();
        if (engine->GetBank()->NewProgram(kProgramIdx) != BBank::Result::ok)
            return;
        program = engine->GetProgram(kProgramIdx);
        // The system scripts exist, so that the MIDI update at the end of a script's init does
        // not recompile the instrument.
        if (program != nullptr)
            engine->GenerateSysScript(kProgramIdx, false);
    }
    // The key goes down once the script's init has run.
    bool press()
    {
        note = program != nullptr ? engine->InsertNoteEvent() : nullptr;
        if (note == nullptr)
            return false;
        note->channel = 0;
        note->eventId = engine->NextEventId();
        note->program = kProgramIdx;
        note->note = kHeldNote;
        note->velocity = kHeldVelocity;
        note->disallowedGroups.reset();
        program->insertToList(note);
        note->flags |= BNoteEvent::kSounding;
        note->poolSlot = BDoubleChainedArray<BNoteEvent>::PoolIndex(note);
        return true;
    }
    // Outside the timed region: the notes one batch made go back to the pool (the held one stays);
    // false, with the error, when the batch did not play and fade one note per callback.
    bool recycle(benchmark::State& state, const char* error)
    {
        state.PauseTiming();
        // The newest note is the last callback's: an octave up, fading over 10 ms, then ending.
        const BNoteEvent* last = program->heldNotesHead;
        if (made() != kNotesPerBatch || last == nullptr || last->note != kHeldNote + 12 ||
            last->fadeOut != kFadeMicroseconds * 0.001f || (last->flags & BNoteEvent::kEndVoicesAfterFade) == 0) {
            state.SkipWithError(error);
            return false;
        }
        for (BNoteEvent* e = engine->noteEvents.First(); e != nullptr;) {
            BNoteEvent* next = BDoubleChainedArray<BNoteEvent>::Next(e);
            if (e != note)
                engine->TryExtractNoteEvent(e, false);
            e = next;
        }
        state.ResumeTiming();
        return true;
    }
    int made() const { return engine->noteEvents.Count() - 1; }

    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;
    BNoteEvent* note = nullptr;
};

// What play_note (a note callback, the duration as long as the key) and fade_out do to the engine,
// through its public operations.
struct NoteStatements {
    BEngine& engine;
    BNoteEvent& current;

    // play_note's range rule: -1 stays, 128 and more become 127, below -1 becomes -1, and values
    // under `lowest` become it.
    static int clamped(int value, int lowest) noexcept
    {
        return value == -1 ? -1 : value >= 128 ? 127 : value < -1 ? -1 : std::max(value, lowest);
    }

    // The new note's id; 0 when none was made.
    std::int32_t playNote(int note, int velocity, int offset, int duration) noexcept
    {
        const std::int32_t first = current.parentId != 0 ? current.parentId : current.eventId;
        const std::int32_t second = current.syncReleaseId != 0 ? current.syncReleaseId : current.eventId;
        if (duration < 0 && engine.FindKeyDownNoteEvent(second) == nullptr)
            return 0;
        BNoteEvent* e = engine.InsertNoteEvent();
        if (e == nullptr)
            return 0;
        e->disallowedGroups = current.disallowedGroups;
        e->toMidiOut = (BOptions::midiOutMode & 4) != 0;
        e->program = kProgramIdx;
        if (BProgram* program = engine.GetProgram(kProgramIdx))
            program->insertToList(e);
        e->source = current.source;
        e->scriptSlot = kScriptSlot;
        e->channel = current.channel >= 0 ? current.channel : engine.GetBank()->midiChannels[0] - 1;
        e->eventId = engine.NextEventId();
        e->parentId = first;
        if (duration < 0)
            e->syncReleaseId = second;
        e->sampleOffset = std::max(0, offset);
        e->note = clamped(note, 0);
        e->velocity = clamped(velocity, 1);
        e->time = std::max(0, current.time);
        e->receivedTime = current.time;
        e->flags &= static_cast<std::uint8_t>(~BNoteEvent::kNoteOffDone);
        if (duration == 0)
            e->flags |= BNoteEvent::kNoteOffDone;
        return e->eventId;
    }

    void fadeOut(std::int32_t id, int microseconds, int stop) noexcept
    {
        engine.ScriptFadeOut(id, kProgramIdx, current.time >> 10, stop != 0, static_cast<float>(microseconds) * 0.001f);
    }
};

// ---- (a) the script ----

void BM_ScriptPlayAndFade(benchmark::State& state)
{
    HeldKey key;
    auto parser = std::make_unique<BScriptParser>(key.engine.get());
    parser->SetEnvironment(kProgramIdx, kScriptSlot);
    parser->ReadScript(kScript, false, false);
    if (parser->GetNumErrors() != 0 || parser->GetFirstCallback(MPrsCallback::kNote) == nullptr) {
        state.SkipWithError(("the script does not compile: " + parser->GetFirstErrorText()).c_str());
        return;
    }
    parser->RunCallback(MPrsCallback::kInit, nullptr);
    if (!key.press()) {
        state.SkipWithError("no instrument or note pool");
        return;
    }
    for (auto _ : state) {
        for (int n = 0; n < kNotesPerBatch; ++n)
            benchmark::DoNotOptimize(parser->RunCallback(MPrsCallback::kNote, key.note));
        if (!key.recycle(state, "the script did not play and fade one note per callback"))
            break;
    }
    perNote(state);
}
BENCHMARK(BM_ScriptPlayAndFade)->Unit(benchmark::kMicrosecond);

// ---- (b) Lua ----

NoteStatements& statementsOf(lua_State* lua)
{
    return *static_cast<NoteStatements*>(lua_touserdata(lua, lua_upvalueindex(1)));
}

int luaPlayNote(lua_State* lua)
{
    NoteStatements& s = statementsOf(lua);
    const auto id = s.playNote(static_cast<int>(luaL_checkinteger(lua, 1)), static_cast<int>(luaL_checkinteger(lua, 2)),
                               static_cast<int>(luaL_checkinteger(lua, 3)), static_cast<int>(luaL_checkinteger(lua, 4)));
    lua_pushinteger(lua, id);
    return 1;
}

int luaFadeOut(lua_State* lua)
{
    statementsOf(lua).fadeOut(static_cast<std::int32_t>(luaL_checkinteger(lua, 1)),
                              static_cast<int>(luaL_checkinteger(lua, 2)), static_cast<int>(luaL_checkinteger(lua, 3)));
    return 0;
}

void BM_LuaPlayAndFade(benchmark::State& state)
{
    HeldKey key;
    if (!key.press()) {
        state.SkipWithError("no instrument or note pool");
        return;
    }
    NoteStatements statements{*key.engine, *key.note};
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_pushlightuserdata(lua, &statements);
    lua_pushcclosure(lua, &luaPlayNote, 1);
    lua_setglobal(lua, "play_note");
    lua_pushlightuserdata(lua, &statements);
    lua_pushcclosure(lua, &luaFadeOut, 1);
    lua_setglobal(lua, "fade_out");
    if (luaL_loadstring(lua, kLua) != LUA_OK || lua_pcall(lua, 0, 0, 0) != LUA_OK) {
        state.SkipWithError("the Lua program does not run");
        lua_close(lua);
        return;
    }
    lua_getglobal(lua, "on_note");
    const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        for (int n = 0; n < kNotesPerBatch; ++n) {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
            lua_pushinteger(lua, key.note->note);
            lua_pushinteger(lua, key.note->velocity);
            lua_call(lua, 2, 1);
            benchmark::DoNotOptimize(lua_tointeger(lua, -1));
            lua_pop(lua, 1);
        }
        if (!key.recycle(state, "Lua did not play and fade one note per call"))
            break;
    }
    perNote(state);
    lua_close(lua);
}
BENCHMARK(BM_LuaPlayAndFade)->Unit(benchmark::kMicrosecond);

// ---- (c) plain C++ ----

void BM_CppPlayAndFade(benchmark::State& state)
{
    HeldKey key;
    if (!key.press()) {
        state.SkipWithError("no instrument or note pool");
        return;
    }
    NoteStatements statements{*key.engine, *key.note};
    BNoteEvent* const current = key.note;
    for (auto _ : state) {
        for (int n = 0; n < kNotesPerBatch; ++n) {
            benchmark::DoNotOptimize(current);
            const std::int32_t id = statements.playNote(current->note + 12, current->velocity, 0, -1);
            statements.fadeOut(id, kFadeMicroseconds, 1);
            benchmark::DoNotOptimize(id);
        }
        if (!key.recycle(state, "C++ did not play and fade one note per call"))
            break;
    }
    perNote(state);
}
BENCHMARK(BM_CppPlayAndFade)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per callback for the closing lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto counter = run.counters.find("note");
            if (counter != run.counters.end())
                nsPerNote[run.run_name.function_name] = counter->second.value * 1e9;
        }
    }
    std::map<std::string, double> nsPerNote;
};

} // namespace

// A main of its own, so that one run prints the ratio; the processor probe runs first, as in the
// shared main.
int main(int argc, char** argv)
{
    OV::GP::SystemInfo::init();
    BSIMDFeatures::Check();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& t = reporter.nsPerNote;
    const auto script = t.find("BM_ScriptPlayAndFade");
    const auto lua = t.find("BM_LuaPlayAndFade");
    const auto cpp = t.find("BM_CppPlayAndFade");
    if (script != t.end() && lua != t.end() && lua->second > 0.0) {
        const double ratio = script->second / lua->second;
        std::printf("\nper callback: script %.1f ns, Lua %.1f ns; script / Lua = %.2f (target at most 1.50: %s)\n",
                    script->second, lua->second, ratio, ratio <= 1.5 ? "met" : "MISSED");
    }
    if (cpp != t.end())
        std::printf("per callback: plain C++ %.1f ns\n", cpp->second);
    return 0;
}
