// One block of the saw-tooth, random, multi-wave and digital multi-wave LFOs bound to 1, 4 and 16
// targets, as a voice renders it: Generate, then RunForAllTargetsInt with each target a distinct
// key running the generated form "$out := $in + $signal * $intensity". Blocks of 128 and 1024
// frames (4 and 32 modulation values); every iteration is a new voice render, so each slot is its
// key's first writer. Counters report modulation values per second over all targets.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Engine/Voice/BVoice.h"

#include "ModBenchSupport.h"

namespace {

template <class M>
void BM_LfoBlock(benchmark::State& state)
{
    tessora::bench::ModBenchSetup& s = tessora::bench::ModSetup();
    const int frames = static_cast<int>(state.range(0));
    const int ticks = (frames + 31) / 32;
    auto* mod = tessora::bench::NewAddSignalModulator<M>(s.engine.get());
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    mod->Initialize(44100.0f * 0.03125f);
    mod->phaseIncrement = 0.013;
    mod->Reset(0);
    mod->PrepareTargetsForNote();
    BVoice voice;
    BDSPTimeStamp stamp;
    const std::int16_t counts[16] = {};
    float values[BModBufferManager::kValuesPerBuffer];
    for (auto _ : state) {
        s.NewVoiceBlock(stamp);
        mod->Generate(values, ticks);
        s.RunTargets(*mod, voice, values, stamp, ticks, counts, 0, false);
        benchmark::ClobberMemory();
    }
    tessora::bench::ReportValuesPerSecond(state, ticks, mod->GetNumTargets());
    BPoolDelete(mod);
}

void blockSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(128)->Arg(1024)->ArgName("frames");
}

#define TESSORA_LFO_BLOCK_BENCH(Source)                                                                                \
    BENCHMARK_TEMPLATE(BM_LfoBlock, Source##WithTargets<1>)->Apply(blockSizes);                                       \
    BENCHMARK_TEMPLATE(BM_LfoBlock, Source##WithTargets<4>)->Apply(blockSizes);                                       \
    BENCHMARK_TEMPLATE(BM_LfoBlock, Source##WithTargets<16>)->Apply(blockSizes);

TESSORA_LFO_BLOCK_BENCH(BLfoSawTooth)
TESSORA_LFO_BLOCK_BENCH(BLfoChaotic)
TESSORA_LFO_BLOCK_BENCH(BLfoMulti)
TESSORA_LFO_BLOCK_BENCH(BLfoMultiDigital)

#undef TESSORA_LFO_BLOCK_BENCH

} // namespace
