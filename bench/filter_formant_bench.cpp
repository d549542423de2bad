// The formant filters over two channels of noise in 512-frame blocks at 48 kHz, talk moving every
// control step through a modulation buffer (one value per 32 frames), sharpness 0.7: both vowel
// sets, the size modulated too, and a settled run without modulation (the resonators are still
// redesigned every fourth sample). Items are channel frames.
#include <benchmark/benchmark.h>

#include "Engine/Filter/BFilterFormant.h"
#include "FilterNoiseBlock.h"

#include <cmath>

namespace {

using tessora::bench::FilterNoiseBlock;

void runFormant(benchmark::State& state, unsigned subType, bool modulated, bool sizeModulated)
{
    using Block = FilterNoiseBlock<BFilterFormant>;
    Block block;
    auto& filter = block.filter;
    filter->setTypeFromTessoraEnum(subType);
    filter->setFilter(0.5f, 0.7f);
    filter->setParamSize(0.5f);
    block.start();
    float talk[Block::kSteps], size[Block::kSteps];
    double phase = 0.0;
    for (auto _ : state) {
        for (int s = 0; s < Block::kSteps; ++s) {
            talk[s] = static_cast<float>(0.5 + 0.45 * std::sin(phase));
            size[s] = static_cast<float>(0.5 + 0.3 * std::cos(phase));
            phase += 0.05;
        }
        filter->setModDataCutoff(modulated ? talk : nullptr, false);
        filter->setModDataSize(sizeModulated ? size : nullptr, false);
        block.process();
    }
    Block::countItems(state);
}

void BM_FilterFormant1_Talk(benchmark::State& s) { runFormant(s, 66, true, false); }
void BM_FilterFormant2_Talk(benchmark::State& s) { runFormant(s, 67, true, false); }
void BM_FilterFormant1_TalkAndSize(benchmark::State& s) { runFormant(s, 66, true, true); }
void BM_FilterFormant1_Settled(benchmark::State& s) { runFormant(s, 66, false, false); }

BENCHMARK(BM_FilterFormant1_Talk);
BENCHMARK(BM_FilterFormant2_Talk);
BENCHMARK(BM_FilterFormant1_TalkAndSize);
BENCHMARK(BM_FilterFormant1_Settled);

} // namespace
