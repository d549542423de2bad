// RunForAllTargetsInt of a sine LFO with 1, 4 and 16 targets, each a distinct key running the
// generated form "$out := $in + $signal * $intensity", for block sizes 16 to 1024 frames (1 to
// 32 control values). Every iteration is a new voice block (new serial, buffers handed out
// anew), so each slot is the first writer of its key; the varying case runs every value, the
// constant case one run per target. Counters report control values per second over all targets.
#include <benchmark/benchmark.h>

#include "Engine/Voice/BVoice.h"

#include "ModBenchSupport.h"

namespace {

// The varying control values every block runs.
float* values()
{
    static float v[BModBufferManager::kValuesPerBuffer] = {};
    static const bool ready = [] {
        for (int i = 0; i < BModBufferManager::kValuesPerBuffer; ++i)
            v[i] = static_cast<float>((i * 7) % 13) * 0.1f - 0.6f;
        return true;
    }();
    (void)ready;
    return v;
}

template <int N>
void BM_RunForAllTargets(benchmark::State& state)
{
    tessora::bench::ModBenchSetup& s = tessora::bench::ModSetup();
    float* varying = values();
    const int frames = static_cast<int>(state.range(0));
    const bool constant = state.range(1) != 0;
    const int ticks = (frames + 31) / 32;
    auto* mod = tessora::bench::NewAddSignalModulator<BLfoSineWithTargets<N>>(s.engine.get());
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    mod->PrepareTargetsForNote();
    BVoice voice;
    BDSPTimeStamp stamp;
    const std::int16_t counts[16] = {};
    for (auto _ : state) {
        s.NewVoiceBlock(stamp);
        s.RunTargets(*mod, voice, constant ? nullptr : varying, stamp, ticks, counts, 0, constant);
        benchmark::ClobberMemory();
    }
    tessora::bench::ReportValuesPerSecond(state, ticks, N);
    BPoolDelete(mod);
}

void blockSizes(benchmark::internal::Benchmark* b)
{
    for (int constant : {0, 1})
        for (int frames = 16; frames <= 1024; frames *= 2)
            b->Args({frames, constant});
    b->ArgNames({"frames", "constant"});
}

BENCHMARK_TEMPLATE(BM_RunForAllTargets, 1)->Apply(blockSizes);
BENCHMARK_TEMPLATE(BM_RunForAllTargets, 4)->Apply(blockSizes);
BENCHMARK_TEMPLATE(BM_RunForAllTargets, 16)->Apply(blockSizes);

} // namespace
