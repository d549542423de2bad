// The script compiler and a typical note callback, side by side with Lua 5.4 doing the same work.
// (a) ReadScript of a 5,000-line script (50 functions of 100 lines) against luaL_loadbuffer of the
//     same program; target: at most 4x Lua's time. The "line" counter is the time per line.
// (b) A note callback compiled from text (event note and velocity, a 128-cell curve lookup, a
//     select over key ranges, an 8-pass while loop over an array, polyphonic variables) run
//     through RunCallback, against the same logic as a Lua function called per note (target: at
//     most 1.5x Lua) and in plain C++. The "note" counter is the time per note.
// The texts are those of tests/Engine/Script/ScriptCompileTexts.h, whose end-to-end tests check
// that the script and the C++ agree.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

#include "../tests/Engine/Script/ScriptCompileTexts.h"
#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>
#include <string>

namespace {

namespace texts = tessora::test::compile_texts;

constexpr int kLargeScriptLines = texts::kFunctions * texts::kLinesPerFunction;

void perLine(benchmark::State& state)
{
    state.counters["line"] = benchmark::Counter(kLargeScriptLines,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

void perNote(benchmark::State& state)
{
    state.counters["note"] = benchmark::Counter(texts::kNotesPerPass,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

BEngine& engine()
{
    static BEngine* made = [] {
        tessora::bench::EnsureGlobalPool();
        return new BEngine();
    }();
    return *made;
}

// ---- (a) compiling ----

void BM_ScriptCompile5000Lines(benchmark::State& state)
{
    const std::string text = texts::LargeScript();
    auto parser = std::make_unique<BScriptParser>(&engine());
    parser->SetEnvironment(0, 1);
    for (auto _ : state) {
        state.PauseTiming();
        parser->Reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(parser->ReadScript(text.c_str(), false, false));
    }
    if (parser->GetNumErrors() != 0 || parser->GetFirstCallback(MPrsCallback::kFunction) == nullptr)
        state.SkipWithError(("the script does not compile: " + parser->GetFirstErrorText()).c_str());
    perLine(state);
}
BENCHMARK(BM_ScriptCompile5000Lines)->Unit(benchmark::kMillisecond);

void BM_LuaLoad5000Lines(benchmark::State& state)
{
    const std::string text = texts::LargeLua();
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        const int status = luaL_loadbuffer(lua, text.data(), text.size(), "large");
        if (status != LUA_OK) {
            state.SkipWithError("the Lua program does not compile");
            break;
        }
        lua_pop(lua, 1);
    }
    perLine(state);
    lua_close(lua);
}
BENCHMARK(BM_LuaLoad5000Lines)->Unit(benchmark::kMillisecond);

// ---- (b) a note callback ----

void BM_ScriptNoteCallback(benchmark::State& state)
{
    auto parser = std::make_unique<BScriptParser>(&engine());
    parser->SetEnvironment(0, 1); // an instrument script: note callbacks are its own
    const std::string text = texts::NoteScript();
    parser->ReadScript(text.c_str(), false, false);
    if (parser->GetNumErrors() != 0 || parser->GetFirstCallback(MPrsCallback::kNote) == nullptr) {
        state.SkipWithError(("the script does not compile: " + parser->GetFirstErrorText()).c_str());
        return;
    }
    parser->RunCallback(MPrsCallback::kInit, nullptr);
    // Each note its own record, as the engine's note pool holds them.
    const auto notes = std::make_unique<BNoteEvent[]>(texts::kNotesPerPass);
    for (int n = 0; n < texts::kNotesPerPass; ++n) {
        const texts::NoteInput in = texts::NoteAt(n);
        notes[n].note = in.note;
        notes[n].velocity = in.velocity;
        notes[n].poolSlot = in.slot;
        notes[n].eventId = n + 1;
    }
    for (auto _ : state) {
        for (int n = 0; n < texts::kNotesPerPass; ++n)
            benchmark::DoNotOptimize(parser->RunCallback(MPrsCallback::kNote, &notes[n]));
    }
    int sum = 0;
    texts::NoteLogic reference;
    for (int n = 0; n < texts::kNotesPerPass; ++n)
        reference.OnNote(texts::NoteAt(n).note, texts::NoteAt(n).velocity, texts::NoteAt(n).slot);
    if (!parser->GetVariableValueI("$sum", 0, sum) || sum != reference.sum)
        state.SkipWithError("the script's result differs from the C++ one");
    perNote(state);
}
BENCHMARK(BM_ScriptNoteCallback)->Unit(benchmark::kMicrosecond);

void BM_LuaNoteFunction(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    const std::string text = texts::NoteLua();
    if (luaL_loadbuffer(lua, text.data(), text.size(), "note") != LUA_OK || lua_pcall(lua, 0, 0, 0) != LUA_OK) {
        state.SkipWithError("the Lua program does not run");
        lua_close(lua);
        return;
    }
    lua_getglobal(lua, "on_note");
    const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
    texts::NoteInput inputs[texts::kNotesPerPass];
    for (int n = 0; n < texts::kNotesPerPass; ++n)
        inputs[n] = texts::NoteAt(n);
    lua_Integer last = 0;
    for (auto _ : state) {
        for (const texts::NoteInput& in : inputs) {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
            lua_pushinteger(lua, in.note);
            lua_pushinteger(lua, in.velocity);
            lua_pushinteger(lua, in.slot);
            lua_call(lua, 3, 1);
            last = lua_tointeger(lua, -1);
            lua_pop(lua, 1);
        }
        benchmark::DoNotOptimize(last);
    }
    texts::NoteLogic reference;
    for (const texts::NoteInput& in : inputs)
        reference.OnNote(in.note, in.velocity, in.slot);
    if (last != reference.sum)
        state.SkipWithError("Lua's result differs from the C++ one");
    perNote(state);
    lua_close(lua);
}
BENCHMARK(BM_LuaNoteFunction)->Unit(benchmark::kMicrosecond);

void BM_CppNoteFunction(benchmark::State& state)
{
    texts::NoteLogic logic;
    texts::NoteInput inputs[texts::kNotesPerPass];
    for (int n = 0; n < texts::kNotesPerPass; ++n)
        inputs[n] = texts::NoteAt(n);
    for (auto _ : state) {
        for (const texts::NoteInput& in : inputs) {
            benchmark::DoNotOptimize(inputs);
            benchmark::DoNotOptimize(logic.OnNote(in.note, in.velocity, in.slot));
        }
    }
    perNote(state);
}
BENCHMARK(BM_CppNoteFunction)->Unit(benchmark::kMicrosecond);

} // namespace
