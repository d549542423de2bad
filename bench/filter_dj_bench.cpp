// The DJ filters over two channels of noise in 512-frame blocks at 48 kHz, the cutoff moving
// every control step through a modulation buffer (one value per 32 frames) and the resonance at
// 0.7: BFilterDJ as LP2, LP4, BP4 and LP2/4, and BFilterSimpleHP (the extended-range core).
// Items are channel frames.
#include <benchmark/benchmark.h>

#include "Engine/Filter/BFilterDJ.h"
#include "Engine/Filter/BFilterSimpleHP.h"
#include "FilterNoiseBlock.h"

namespace {

using tessora::bench::FilterNoiseBlock;

template <typename F>
void runFilter(benchmark::State& state, unsigned subType, float type, bool modulated = true)
{
    using Block = FilterNoiseBlock<F>;
    Block block;
    auto& filter = block.filter;
    filter->setTypeFromTessoraEnum(subType);
    if (type >= 0.0f)
        filter->setParameter(OV::TESSORAFX::FilterDJ::kType, type);
    filter->setFilter(0.5f, 0.7f);
    block.start();
    float mod[Block::kSteps];
    double phase = 0.0;
    for (auto _ : state) {
        Block::sweep(mod, phase);
        filter->setModDataCutoff(modulated ? mod : nullptr, false);
        block.process();
    }
    Block::countItems(state);
}

void BM_FilterDJ_LP2(benchmark::State& s) { runFilter<BFilterDJ>(s, 70, -1.0f); }
void BM_FilterDJ_LP4(benchmark::State& s) { runFilter<BFilterDJ>(s, 73, -1.0f); }
void BM_FilterDJ_BP4(benchmark::State& s) { runFilter<BFilterDJ>(s, 74, -1.0f); }
void BM_FilterDJ_LP2_4(benchmark::State& s) { runFilter<BFilterDJ>(s, 76, -1.0f); }
// The same without modulation: the settled loop, no smoother arithmetic.
void BM_FilterDJ_LP2_Settled(benchmark::State& s) { runFilter<BFilterDJ>(s, 70, -1.0f, false); }
// The high-pass 2-pole type, as the simple LP/HP filter sets it.
void BM_FilterSimpleHP(benchmark::State& s) { runFilter<BFilterSimpleHP>(s, 82, 0.25f); }

BENCHMARK(BM_FilterDJ_LP2);
BENCHMARK(BM_FilterDJ_LP4);
BENCHMARK(BM_FilterDJ_BP4);
BENCHMARK(BM_FilterDJ_LP2_4);
BENCHMARK(BM_FilterSimpleHP);
BENCHMARK(BM_FilterDJ_LP2_Settled);

} // namespace
