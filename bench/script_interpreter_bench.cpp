// The statement interpreter on a 1,000,000-pass while loop (`while ($i < 1000000) inc($i) end
// while`, $i from 0: exactly the passes one run may make), side by side with the same loop in Lua
// 5.4 (the counter a local, and a global as the script's variables are) and in plain C++ with a
// volatile counter. The "pass" counter is the time per loop pass; the target is at most 2x
// Lua's.

#include "Engine/Script/BScriptParser.h"

#include "../tests/Engine/Script/ScriptTrees.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

namespace {

constexpr int kPasses = 1000000;

void countPasses(benchmark::State& state)
{
    state.counters["pass"] =
        benchmark::Counter(kPasses, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScriptWhileLoop(benchmark::State& state)
{
    BScriptParser parser{nullptr};
    tessora::test::ScriptTrees t(parser);
    const int i = t.Integer("$i");
    MPrsStatement* loop = t.Linearize(t.While(t.Less(t.Var(i), t.Int(kPasses)), t.Inc(i)));
    for (auto _ : state) {
        t.ValueOf(i) = 0;
        parser.RunStatementList(loop, nullptr);
        benchmark::DoNotOptimize(t.ValueOf(i));
    }
    if (t.ValueOf(i) != kPasses)
        state.SkipWithError("the loop did not make its passes");
    countPasses(state);
    parser.DiscardParse();
}
BENCHMARK(BM_ScriptWhileLoop)->Unit(benchmark::kMillisecond);

void runLua(benchmark::State& state, const char* chunk)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, chunk) != LUA_OK) {
        state.SkipWithError("the Lua chunk does not compile");
        lua_close(lua);
        return;
    }
    const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_Integer last = 0;
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
        lua_call(lua, 0, 1);
        last = lua_tointeger(lua, -1);
        lua_pop(lua, 1);
        benchmark::DoNotOptimize(last);
    }
    if (last != kPasses)
        state.SkipWithError("the Lua loop did not make its passes");
    countPasses(state);
    lua_close(lua);
}

void BM_LuaWhileLoopLocal(benchmark::State& state)
{
    runLua(state, "local i = 0 while i < 1000000 do i = i + 1 end return i");
}
BENCHMARK(BM_LuaWhileLoopLocal)->Unit(benchmark::kMillisecond);

void BM_LuaWhileLoopGlobal(benchmark::State& state)
{
    runLua(state, "i = 0 while i < 1000000 do i = i + 1 end return i");
}
BENCHMARK(BM_LuaWhileLoopGlobal)->Unit(benchmark::kMillisecond);

void BM_CppWhileLoop(benchmark::State& state)
{
    for (auto _ : state) {
        volatile int counter = 0;
        while (counter < kPasses)
            counter = counter + 1;
        benchmark::DoNotOptimize(counter);
    }
    countPasses(state);
}
BENCHMARK(BM_CppWhileLoop)->Unit(benchmark::kMillisecond);

} // namespace
