// Parameter dispatcher throughput: one group-volume write spread over the 16 edited groups of an
// instrument, and the reads a panel makes of it each frame, in each representation; the same for
// an effect tag, the insert slot's output gain (21), with every group holding the same effect in
// the slot, so each write also matches the effect and rebuilds the group's effect templates.
// Writes run on the control thread (a blocking lock per group) and on a thread marked as the
// audio thread (a try-lock per group), as scripts and host automation write there.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kGroups = 16;

void ensurePool() {
    tessora::bench::EnsureGlobalPool();
    if (BOptions::numCPUsUsed < 1)
        BOptions::numCPUsUsed = 1;
}

constexpr int kEffectSlot = 0;
constexpr BParTag kOutputGain = static_cast<BParTag>(21);

// An engine whose instrument 0 has 16 groups, all selected for editing; with an effect type, each
// group holds that effect in slot kEffectSlot.
struct SixteenGroups {
    explicit SixteenGroups(int effectType = BParFX::typeNone) {
        ensurePool();
        engine = std::make_unique<BEngine>();
        engine->GetBank()->NewProgram(0);
        BProgram* program = engine->GetProgram(0);
        while (program->GetNumGroups() < kGroups)
            program->AddGroup(-1, nullptr, false);
        for (int g = 0; g < kGroups; ++g) {
            program->GetGroup(g)->selectedForEdit = true;
            if (effectType != BParFX::typeNone)
                engine->IO_InsertFXGroup(0, kEffectSlot, effectType, 0, g);
        }
    }
    std::unique_ptr<BEngine> engine;
};

void BM_SpreadGroupVolumeWrite(benchmark::State& state) {
    SixteenGroups multi;
    const bool asAudioThread = state.range(0) != 0;
    if (asAudioThread)
        multi.engine->GetJobManager()->EnterProcess(); // this thread now counts as the audio thread
    float u = 0.0f;
    for (auto _ : state) {
        u = u < 1.0f ? u + 0.001f : 0.0f;
        benchmark::DoNotOptimize(multi.engine->IO_SetEnginePar(0, parVolume, BParProperties::repUnity, BParVal(u), 0,
                                                               7, 0, false, asAudioThread, true));
    }
    if (asAudioThread)
        multi.engine->GetJobManager()->AudioProcessingWasStopped();
    state.SetItemsProcessed(state.iterations());
    state.counters["groups_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kGroups,
                                                        benchmark::Counter::kIsRate);
    state.SetLabel(asAudioThread ? "audio thread (try-lock)" : "control thread (lock)");
}
BENCHMARK(BM_SpreadGroupVolumeWrite)->Arg(0)->Arg(1);

void BM_GroupVolumeRead(benchmark::State& state) {
    SixteenGroups multi;
    const auto rep = static_cast<BParProperties::rep_mode>(state.range(0));
    int group = 0;
    for (auto _ : state) {
        group = (group + 1) % kGroups;
        benchmark::DoNotOptimize(multi.engine->IO_GetEnginePar(0, parVolume, rep, 0, group, 0));
    }
    state.SetItemsProcessed(state.iterations());
    static const char* const kNames[] = {"", "natural", "unity", "display", "exists"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_GroupVolumeRead)->DenseRange(1, 4);

// Whether every group holds the effect, so that a spread write reaches all 16.
bool allHoldTheEffect(const SixteenGroups& multi) {
    const BProgram* program = multi.engine->GetProgram(0);
    for (int g = 0; g < kGroups; ++g) {
        const BParFX* fx = program->GetGroup(g)->effects.Get(kEffectSlot);
        if (fx == nullptr || fx->effectType == BParFX::typeNone)
            return false;
    }
    return true;
}

void BM_SpreadEffectOutputGainWrite(benchmark::State& state) {
    SixteenGroups multi(BParFX::typeCompressor);
    if (!allHoldTheEffect(multi)) {
        state.SkipWithError("a group holds no effect");
        return;
    }
    const bool asAudioThread = state.range(0) != 0;
    if (asAudioThread)
        multi.engine->GetJobManager()->EnterProcess();
    float u = 0.0f;
    for (auto _ : state) {
        u = u < 1.0f ? u + 0.001f : 0.0f;
        benchmark::DoNotOptimize(multi.engine->IO_SetEnginePar(0, kOutputGain, BParProperties::repUnity, BParVal(u),
                                                               kEffectSlot, 7, 0, false, asAudioThread, true));
    }
    if (asAudioThread)
        multi.engine->GetJobManager()->AudioProcessingWasStopped();
    state.SetItemsProcessed(state.iterations());
    state.counters["groups_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kGroups,
                                                        benchmark::Counter::kIsRate);
    state.SetLabel(asAudioThread ? "audio thread (try-lock)" : "control thread (lock)");
}
BENCHMARK(BM_SpreadEffectOutputGainWrite)->Arg(0)->Arg(1);

void BM_EffectOutputGainRead(benchmark::State& state) {
    SixteenGroups multi(BParFX::typeCompressor);
    if (!allHoldTheEffect(multi)) {
        state.SkipWithError("a group holds no effect");
        return;
    }
    const auto rep = static_cast<BParProperties::rep_mode>(state.range(0));
    int group = 0;
    for (auto _ : state) {
        group = (group + 1) % kGroups;
        benchmark::DoNotOptimize(multi.engine->IO_GetEnginePar(0, kOutputGain, rep, kEffectSlot, group, 0));
    }
    state.SetItemsProcessed(state.iterations());
    static const char* const kNames[] = {"", "natural", "unity", "display", "exists"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_EffectOutputGainRead)->DenseRange(1, 4);

} // namespace
