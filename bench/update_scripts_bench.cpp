// The script update of an instrument with 4,096 groups that all have start criteria (key
// switches over the keyboard, every fourth group also in a cycle), against compiling its three
// system-script texts alone: the update adds the generation of those texts, the parser rebuilds,
// the init runs and what follows them. Target: at most 1.5x the compile alone. Fixed inputs; the
// instrument is built once per row.

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BenchPool.h"

namespace {

constexpr int kGroups = 4096;
constexpr int kFirstSystemSlot = 5;
constexpr int kSystemSlots = 3;

struct Rig {
    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;

    Rig()
    {
        tessora::bench::EnsureGlobalPool();
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
        if (engine->GetBank()->NewProgram(0) != BBank::Result::ok)
            return;
        program = engine->GetProgram(0);
        while (program->GetNumGroups() < kGroups)
            if (program->AddGroup(-1, nullptr, false) < 0)
                break;
        for (int g = 0; g < program->GetNumGroups(); ++g) {
            BParStartCriteria& key = program->GetGroup(g)->startCriteria[0];
            key.mode = BParStartCriteria::modeKey;
            key.keyLow = 24 + g % 24;
            key.keyHigh = key.keyLow;
            if (g % 4 == 0) {
                BParStartCriteria& cycle = program->GetGroup(g)->startCriteria[1];
                cycle.mode = BParStartCriteria::modeCycle;
                cycle.cycleClass = g / 4 % 8;
            }
        }
        engine->UpdateScripts(0, false);
    }
};

void BM_UpdateScripts4096Groups(benchmark::State& state)
{
    Rig rig;
    if (rig.program == nullptr) {
        state.SkipWithError("no instrument");
        return;
    }
    for (auto _ : state) {
        rig.engine->UpdateScripts(0, false);
        benchmark::DoNotOptimize(rig.program->scriptParsers[kFirstSystemSlot]);
    }
    std::size_t bytes = 0;
    for (int s = kFirstSystemSlot; s < kFirstSystemSlot + kSystemSlots; ++s)
        bytes += static_cast<std::size_t>(rig.program->scriptPars[s].source.Length());
    state.counters["script_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UpdateScripts4096Groups)->Unit(benchmark::kMillisecond);

// Runs step once per iteration after moving one group's key switch, so that every step sees an
// edited instrument.
template <class Step>
void RunAfterAnEdit(benchmark::State& state, Step step)
{
    Rig rig;
    if (rig.program == nullptr) {
        state.SkipWithError("no instrument");
        return;
    }
    BParStartCriteria& edited = rig.program->GetGroup(kGroups / 2)->startCriteria[0];
    const std::int32_t key = edited.keyLow;
    bool moved = false;
    for (auto _ : state) {
        moved = !moved;
        edited.keyLow = moved ? key - 1 : key;
        step(rig);
    }
}

// The update after an edit: the texts are written anew from the changed settings (the update's
// later generations find them unchanged).
void BM_UpdateScriptsAfterAnEdit4096Groups(benchmark::State& state)
{
    RunAfterAnEdit(state, [](Rig& rig) {
        rig.engine->UpdateScripts(0, false);
        benchmark::DoNotOptimize(rig.program->scriptParsers[kFirstSystemSlot]);
    });
}
BENCHMARK(BM_UpdateScriptsAfterAnEdit4096Groups)->Unit(benchmark::kMillisecond);

// The same three texts, each read into a parser of its own with the instrument's conditions, as
// the update's compilation pass does.
void BM_ReadScriptSystemTexts4096Groups(benchmark::State& state)
{
    Rig rig;
    if (rig.program == nullptr) {
        state.SkipWithError("no instrument");
        return;
    }
    std::vector<std::string> texts;
    for (int s = kFirstSystemSlot; s < kFirstSystemSlot + kSystemSlots; ++s)
        texts.emplace_back(rig.program->scriptPars[s].source.c_str() != nullptr ? rig.program->scriptPars[s].source.c_str()
                                                                                : "");
    std::array<std::unique_ptr<BScriptParser>, kSystemSlots> parsers;
    BScriptParser::ConditionSet conditions;
    for (int i = 0; i < kSystemSlots; ++i) {
        parsers[i] = std::make_unique<BScriptParser>(rig.engine.get());
        parsers[i]->AttachConditionSet(&conditions);
        parsers[i]->SetEnvironment(0, kFirstSystemSlot + i);
    }
    for (auto _ : state) {
        conditions.clear();
        for (int i = 0; i < kSystemSlots; ++i) {
            parsers[i]->Reset();
            parsers[i]->ReadScript(texts[i].c_str(), false, true);
            benchmark::DoNotOptimize(parsers[i]->GetFirstCallback(1));
        }
    }
}
BENCHMARK(BM_ReadScriptSystemTexts4096Groups)->Unit(benchmark::kMillisecond);

// Where the rest of the update goes: one generation of the three texts, in compare mode as the
// MIDI mapping update at the end of each init callback runs it.
void BM_GenerateSysScriptCompare4096Groups(benchmark::State& state)
{
    Rig rig;
    if (rig.program == nullptr) {
        state.SkipWithError("no instrument");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.engine->GenerateSysScript(0, true));
}
BENCHMARK(BM_GenerateSysScriptCompare4096Groups)->Unit(benchmark::kMillisecond);

// One generation after the same edit as the update row after an edit: the settings read and the
// three texts written anew.
void BM_GenerateSysScriptAfterAnEdit4096Groups(benchmark::State& state)
{
    RunAfterAnEdit(state, [](Rig& rig) { benchmark::DoNotOptimize(rig.engine->GenerateSysScript(0, false)); });
}
BENCHMARK(BM_GenerateSysScriptAfterAnEdit4096Groups)->Unit(benchmark::kMillisecond);

} // namespace
