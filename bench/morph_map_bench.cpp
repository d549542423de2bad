// Morph map recalculation after a mapping edit: an instrument with one zone per layer and key
// range, on the editing thread. The automation map's reuse of the previous velocity's duplicate
// source keeps its cost near one comparison per cell.
#include "Core/BPoolMem.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"

#include <benchmark/benchmark.h>

namespace {

void EnsurePool() {
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(64u << 20);
        BPoolMem::globalPoolMem = pool;
    }
}

// Every layer gets zones of 12 keys x 4 velocity bands.
BProgram* MakeInstrument(int layers) {
    BProgram* program = BProgram::Create(nullptr, nullptr, 0);
    for (int l = 0; l < layers; ++l)
        for (int k = 0; k < 128; k += 12)
            for (int v = 0; v < 4; ++v) {
                const int idx = program->AddZone(0, nullptr);
                BZone& z = *program->zones[static_cast<std::size_t>(idx)];
                z.lowKey = static_cast<std::int16_t>(k);
                z.highKey = static_cast<std::int16_t>(k + 11 > 127 ? 127 : k + 11);
                z.lowVelocity = static_cast<std::int16_t>(v == 0 ? 1 : v * 32);
                z.highVelocity = static_cast<std::int16_t>(v * 32 + 31);
                z.morphGroupIdx = l;
            }
    return program;
}

void BM_RecalcMorphMapA(benchmark::State& state) {
    EnsurePool();
    const int layers = static_cast<int>(state.range(0));
    BProgram* program = MakeInstrument(layers);
    BDyxMorphMap map;
    map.type = BDyxMorphMap::typeAutomation;
    for (int l = 0; l < layers; ++l)
        map.morphGroups[l] = l;
    map.EnsureData();
    for (auto _ : state) {
        program->RecalcMorphMapA(map);
        benchmark::DoNotOptimize(map.mapData->GetNumEntries(0));
    }
    map.mapData.reset();
    BProgram::Destroy(program);
}
BENCHMARK(BM_RecalcMorphMapA)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_RecalcMorphMapV(benchmark::State& state) {
    EnsurePool();
    BProgram* program = MakeInstrument(1);
    BDyxMorphMap map;
    map.morphGroups[0] = 0;
    map.EnsureData();
    for (auto _ : state) {
        program->RecalcMorphMapV(map);
        benchmark::DoNotOptimize(map.mapData->GetNumEntries(0));
    }
    map.mapData.reset();
    BProgram::Destroy(program);
}
BENCHMARK(BM_RecalcMorphMapV)->Unit(benchmark::kMillisecond);

} // namespace
