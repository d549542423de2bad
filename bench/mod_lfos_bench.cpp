// One block of the saw-tooth, random, multi-wave and digital multi-wave LFOs bound to 1, 4 and 16
// targets, as a voice renders it: Generate, then RunForAllTargetsInt with each target a distinct
// key running the generated form "$out := $in + $signal * $intensity". Blocks of 128 and 1024
// frames (4 and 32 modulation values); every iteration is a new voice render, so each slot is its
// key's first writer. Counters report modulation values per second over all targets.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Core/BOptions.h"
#include "Engine/BEngine.h"
#include "Engine/BModBufferManager.h"
#include "Engine/BModWithTargets.h"
#include "Engine/BPoolNew.h"
#include "Engine/BVoice.h"

#include "BenchPool.h"

namespace {

const char* const kScript = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in + $signal * $intensity\nend on\n";

struct Setup {
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<BModBufferManager> manager;
    std::vector<float> buffers;
};

Setup& setup()
{
    static Setup s = [] {
        tessora::bench::EnsureGlobalPool();
        BOptions::numCPUsUsed = 1;
        Setup made;
        made.engine = std::make_unique<BEngine>();
        made.manager = std::make_unique<BModBufferManager>();
        made.buffers.assign(BModBufferManager::kNumValueBuffers * BModBufferManager::kValuesPerBuffer, 0.0f);
        made.manager->SetValueBuffers(made.buffers.data());
        return made;
    }();
    return s;
}

template <class M>
void BM_LfoBlock(benchmark::State& state)
{
    Setup& s = setup();
    const int frames = static_cast<int>(state.range(0));
    const int ticks = (frames + 31) / 32;
    auto* mod = BPoolNew<M>();
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    mod->Initialize(44100.0f * 0.03125f);
    mod->InitializeModParser(s.engine.get());
    const int n = mod->GetNumTargets();
    for (int i = 0; i < n; ++i) {
        BModTargetWithParser& slot = *mod->GetTarget(i);
        slot.targetId = BModTargetBase::targetFilterCutoff;
        slot.objIdx = static_cast<std::int8_t>(i);
        slot.intensity = 0.5f;
        slot.program.ReadScript(kScript);
        slot.program.Reset();
    }
    mod->phaseIncrement = 0.013;
    mod->Reset(0);
    mod->PrepareTargetsForNote();
    BVoice voice;
    BDSPTimeStamp stamp;
    const std::int16_t counts[16] = {};
    float values[BModBufferManager::kValuesPerBuffer];
    for (auto _ : state) {
        ++stamp.renderSerial;
        s.manager->numUsed = 0;
        mod->Generate(values, ticks);
        mod->RunForAllTargetsInt(s.engine.get(), &voice, values, stamp, s.manager.get(), ticks, counts, 0, false,
                                 nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["values_per_s"] = benchmark::Counter(
        static_cast<double>(ticks) * n * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

BENCHMARK_MAIN();
