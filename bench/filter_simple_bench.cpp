// The simple low-pass/high-pass filter over two channels of noise in 512-frame blocks at 48 kHz:
// both parts' cutoffs moving every control step through modulation buffers (one value per 32
// frames), low-pass resonance 0.5; and the same with the cutoffs held. Items are channel frames.
#include <benchmark/benchmark.h>

#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "FilterNoiseBlock.h"

#include <cmath>

namespace {

using Block = tessora::bench::FilterNoiseBlock<BFilterSimpleLPHP>;

void runSimpleLPHP(benchmark::State& state, bool modulated)
{
    Block block;
    auto& filter = block.filter;
    filter->GetLowPass().setFilter(0.7f, 0.5f);
    filter->GetHighPass().setFilter(0.3f, 0.0f);
    block.start();
    float lowMod[Block::kSteps], highMod[Block::kSteps];
    double phase = 0.0;
    for (auto _ : state) {
        for (int s = 0; s < Block::kSteps; ++s) {
            lowMod[s] = static_cast<float>(0.7 + 0.2 * std::sin(phase));
            highMod[s] = static_cast<float>(0.3 + 0.2 * std::cos(phase));
            phase += 0.05;
        }
        filter->GetLowPass().setModDataCutoff(modulated ? lowMod : nullptr, false);
        filter->GetHighPass().setModDataCutoff(modulated ? highMod : nullptr, false);
        block.process();
    }
    Block::countItems(state);
}

void BM_FilterSimpleLPHP(benchmark::State& s) { runSimpleLPHP(s, true); }
void BM_FilterSimpleLPHP_Settled(benchmark::State& s) { runSimpleLPHP(s, false); }

} // namespace

BENCHMARK(BM_FilterSimpleLPHP);
BENCHMARK(BM_FilterSimpleLPHP_Settled);
