// RunForAllTargetsInt of a sine LFO with 1, 4 and 16 targets, each a distinct key running the
// generated form "$out := $in + $signal * $intensity", for block sizes 16 to 1024 frames (1 to
// 32 control values). Every iteration is a new voice block (new serial, buffers handed out
// anew), so each slot is the first writer of its key; the varying case runs every value, the
// constant case one run per target. Counters report control values per second over all targets.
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
    float values[BModBufferManager::kValuesPerBuffer] = {};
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
        for (int i = 0; i < BModBufferManager::kValuesPerBuffer; ++i)
            made.values[i] = static_cast<float>((i * 7) % 13) * 0.1f - 0.6f;
        return made;
    }();
    return s;
}

template <int N>
void BM_RunForAllTargets(benchmark::State& state)
{
    Setup& s = setup();
    const int frames = static_cast<int>(state.range(0));
    const bool constant = state.range(1) != 0;
    const int ticks = (frames + 31) / 32;
    auto* mod = BPoolNew<BLfoSineWithTargets<N>>();
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    mod->InitializeModParser(s.engine.get());
    for (int i = 0; i < N; ++i) {
        BModTargetWithParser& slot = *mod->GetTarget(i);
        slot.targetId = BModTargetBase::targetFilterCutoff;
        slot.objIdx = static_cast<std::int8_t>(i);
        slot.intensity = 0.5f;
        slot.program.ReadScript(kScript);
        slot.program.Reset();
    }
    mod->PrepareTargetsForNote();
    BVoice voice;
    BDSPTimeStamp stamp;
    const std::int16_t counts[16] = {};
    for (auto _ : state) {
        ++stamp.renderSerial;
        s.manager->numUsed = 0;
        mod->RunForAllTargetsInt(s.engine.get(), &voice, constant ? nullptr : s.values, stamp, s.manager.get(), ticks,
                                 counts, 0, constant, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["values_per_s"] = benchmark::Counter(
        static_cast<double>(ticks) * N * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

BENCHMARK_MAIN();
