// The modulator execution order of one group, recomputed at every template rebuild: a dense
// group of 48 modulators in which each modulates the next `fanOut` ones (the chains that reach
// the later modulators run far beyond the 16-bit counters), against a group of 48 independent
// ones. Fixed inputs; the group is built once per row.

#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Support/BPoolNew.h"

#include <benchmark/benchmark.h>

#include "BenchPool.h"

namespace {

BParModBase& modulator(BGroup& g, int m)
{
    if (m < BGroup::kNumIntMods) {
        BParInternalMod* mod = g.intMods.Create(m);
        mod->kind = BParInternalMod::kindLFO;
        return *mod;
    }
    BParExternalMod* mod = g.extMods.Create(m - BGroup::kNumIntMods);
    mod->kind = BParExternalMod::kindZoneEnvelope;
    mod->source = BExternalModSource::none;
    return *mod;
}

void addTarget(BParModBase& mod, int id, int objIdx)
{
    BModTarget& entry = mod.targetList.targets[mod.targetList.count++];
    entry.targetId = id;
    entry.objIdx = static_cast<std::int8_t>(objIdx);
}

// fanOut 0: every modulator drives the volume only. wrap: the last ones modulate the first ones
// again, so the assignments form cycles.
BGroup* makeGroup(int fanOut, bool wrap = false)
{
    BGroup* g = BPoolNew<BGroup>();
    for (int m = 0; m < BGroup::kNumMods; ++m) {
        BParModBase& mod = modulator(*g, m);
        for (int to = m + 1; to <= m + fanOut && (wrap || to < BGroup::kNumMods); ++to)
            addTarget(mod, BModTargetBase::targetFrequency, to % BGroup::kNumMods);
        if (mod.targetList.count == 0)
            addTarget(mod, BModTargetBase::targetVolume, -1);
    }
    g->UpdateTemplates(true, false, false, false);
    return g;
}

void BM_ModExecutionOrder(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    BGroup* g = makeGroup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        g->CaclulateModExecutionOrder();
        benchmark::DoNotOptimize(g->m_modExecOrder);
    }
    if (g->m_modExecOrder[BGroup::kNumMods - 1] != BGroup::kNumMods - 1)
        state.SkipWithError("the order does not place all 48 modulators in index order");
    BPoolDelete(g);
}
BENCHMARK(BM_ModExecutionOrder)->ArgName("fanOut")->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

// The same with cycles: no order puts every modulator after its modulators, and the walks that
// decide count chains until the counters are full.
void BM_ModExecutionOrderCyclic(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    BGroup* g = makeGroup(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        g->CaclulateModExecutionOrder();
        benchmark::DoNotOptimize(g->m_modExecOrder);
    }
    BPoolDelete(g);
}
BENCHMARK(BM_ModExecutionOrderCyclic)->ArgName("fanOut")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
