// The Daft filters over two channels of noise in 512-frame blocks at 48 kHz, the cutoff moving
// every control step through a modulation buffer (one value per 32 frames), resonance 0.4 and
// input gain 0 dB: BFilterDaft as low-pass and high-pass, and the low-pass with a settled cutoff.
// Items are channel frames.
#include <benchmark/benchmark.h>

#include "Engine/Filter/BFilterDaft.h"
#include "FilterNoiseBlock.h"

namespace {

using tessora::bench::FilterNoiseBlock;

void runDaft(benchmark::State& state, unsigned subType, bool modulated)
{
    using Block = FilterNoiseBlock<BFilterDaft>;
    Block block;
    auto& filter = block.filter;
    filter->setTypeFromTessoraEnum(subType);
    filter->setFilter(0.5f, 0.4f);
    filter->setInputGain(0.0f);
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

void BM_FilterDaft_LP(benchmark::State& s) { runDaft(s, 62, true); }
void BM_FilterDaft_HP(benchmark::State& s) { runDaft(s, 63, true); }
void BM_FilterDaft_LP_Settled(benchmark::State& s) { runDaft(s, 62, false); }

BENCHMARK(BM_FilterDaft_LP);
BENCHMARK(BM_FilterDaft_HP);
BENCHMARK(BM_FilterDaft_LP_Settled);

} // namespace
