// The versatile filter over two channels of noise in 512-frame blocks at 48 kHz, the cutoff moving
// every control step through a modulation buffer (one value per 32 frames), so each step redesigns
// the three stages and the normalisation: once with the shift, type and bypass buffers as well,
// once settled. Scalar loop and four-lane pass; items are channel frames.
#include <benchmark/benchmark.h>

#include "Core/BSIMDFeatures.h"
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "FilterNoiseBlock.h"

#include <cmath>

namespace {

using tessora::bench::FilterNoiseBlock;

void runVersatile(benchmark::State& state, bool sse, bool modulated, bool stageModulation)
{
    BSIMDFeatures::Check();
    const bool saved = BSIMDFeatures::ssePresent;
    BSIMDFeatures::ssePresent = sse && saved;
    using Block = FilterNoiseBlock<BFilterVersatile>;
    Block block;
    auto& filter = block.filter;
    BParFXFilter params;
    params.ResetParameters();
    params.cutoff = 0.5f;
    params.resonance = 0.6f;
    params.filter_resB = params.filter_resC = 0.4f;
    params.filter_shiftB = params.filter_shiftC = 0.1f;
    params.filter_typeA = 0.2f;
    params.filter_typeB = 0.5f;
    params.filter_typeC = 0.8f;
    params.filter_bypA = params.filter_bypB = params.filter_bypC = 1.0f;
    filter->ApplyBlock(params);
    filter->Reset();
    block.start();
    float cutoff[Block::kSteps], shift[Block::kSteps], type[Block::kSteps], bypass[Block::kSteps];
    double phase = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < Block::kSteps; ++i) {
            cutoff[i] = static_cast<float>(0.5 + 0.3 * std::sin(phase));
            shift[i] = static_cast<float>(0.05 * std::sin(phase * 0.7));
            type[i] = static_cast<float>(0.2 * std::sin(phase * 0.3));
            bypass[i] = static_cast<float>(-0.3 + 0.2 * std::sin(phase * 0.5));
            phase += 0.05;
        }
        filter->SetModDataCutoff(modulated ? cutoff : nullptr);
        filter->SetModDataShift(stageModulation ? shift : nullptr);
        filter->SetModDataType(stageModulation ? type : nullptr);
        filter->SetModDataBypass(stageModulation ? bypass : nullptr);
        block.process();
    }
    Block::countItems(state);
    BSIMDFeatures::ssePresent = saved;
}

void BM_FilterVersatile_Cutoff(benchmark::State& s, bool sse) { runVersatile(s, sse, true, false); }
void BM_FilterVersatile_AllTargets(benchmark::State& s, bool sse) { runVersatile(s, sse, true, true); }
void BM_FilterVersatile_Settled(benchmark::State& s, bool sse) { runVersatile(s, sse, false, false); }

} // namespace

BENCHMARK_CAPTURE(BM_FilterVersatile_Cutoff, scalar, false);
BENCHMARK_CAPTURE(BM_FilterVersatile_Cutoff, sse, true);
BENCHMARK_CAPTURE(BM_FilterVersatile_AllTargets, scalar, false);
BENCHMARK_CAPTURE(BM_FilterVersatile_AllTargets, sse, true);
BENCHMARK_CAPTURE(BM_FilterVersatile_Settled, scalar, false);
BENCHMARK_CAPTURE(BM_FilterVersatile_Settled, sse, true);
