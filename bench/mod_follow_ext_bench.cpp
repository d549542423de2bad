// One block of the envelope follower and of the external source bound to 1 and 16 targets, as a
// voice renders it. The follower: Generate, RunForAllTargetsInt, then SetAudioIn with the block's
// audio. The external source settled (no Generate, the constant run) and with a change pending
// inside the block (Generate, the per-value run). Each target is a distinct key running
// "$out := $in + $signal * $intensity"; every iteration is a new voice render, so each slot is its
// key's first writer. Blocks of 16, 128 and 1024 frames (the longest block); counters report modulation values per second
// over all targets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/Voice/BVoice.h"

#include "ModBenchSupport.h"

namespace {

constexpr float kControlRate = 44100.0f * 0.03125f;

template <class M>
M* makeModulator(tessora::bench::ModBenchSetup& s)
{
    auto* mod = tessora::bench::NewAddSignalModulator<M>(s.engine.get());
    if (mod != nullptr)
        mod->Initialize(kControlRate);
    return mod;
}

template <int N>
void BM_FollowerBlock(benchmark::State& state)
{
    tessora::bench::ModBenchSetup& s = tessora::bench::ModSetup();
    const int frames = static_cast<int>(state.range(0));
    const int ticks = (frames + 31) / 32;
    auto* mod = makeModulator<BEnvFollowAWithTargets<N>>(s);
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    mod->SetParameters(6.0f, -12.0f, 10.0f, 200.0f);
    mod->Reset(0);
    mod->PrepareTargetsForNote();
    std::vector<float> audio(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        audio[static_cast<std::size_t>(i)] = 0.6f * std::sin(static_cast<float>(i) * 0.05f);
    BVoice voice;
    BDSPTimeStamp stamp;
    const std::int16_t counts[16] = {};
    float values[BModBufferManager::kValuesPerBuffer];
    for (auto _ : state) {
        s.NewVoiceBlock(stamp);
        mod->Generate(values, ticks);
        s.RunTargets(*mod, voice, values, stamp, ticks, counts, 0, false);
        mod->SetAudioIn(audio.data(), frames);
        benchmark::ClobberMemory();
    }
    tessora::bench::ReportValuesPerSecond(state, ticks, N);
    BPoolDelete(mod);
}

// pending: a change lands in the middle of every block, so each block generates and runs per
// value; settled: the held value, one constant run per target.
template <int N, bool kPending>
void BM_ExtModBlock(benchmark::State& state)
{
    tessora::bench::ModBenchSetup& s = tessora::bench::ModSetup();
    const int frames = static_cast<int>(state.range(0));
    const int ticks = (frames + 31) / 32;
    auto* mod = makeModulator<BExtModWithTargets<N>>(s);
    if (mod == nullptr) {
        state.SkipWithError("no pool block");
        return;
    }
    mod->sourceType = BExternalModSource::midiController;
    mod->ccNumber = 74;
    mod->SetHeld(0.25f);
    mod->Reset(0);
    mod->PrepareTargetsForNote();
    BVoice voice;
    BDSPTimeStamp stamp;
    const std::int16_t counts[16] = {};
    float values[BModBufferManager::kValuesPerBuffer];
    float next = 0.0f;
    for (auto _ : state) {
        s.NewVoiceBlock(stamp);
        if constexpr (kPending) {
            next = next < 0.5f ? 0.75f : 0.25f;
            mod->Schedule(next, ticks / 2);
        }
        if (mod->StaysConstant()) {
            s.RunTargets(*mod, voice, nullptr, stamp, ticks, counts, 16, true);
        } else {
            mod->Generate(values, ticks);
            s.RunTargets(*mod, voice, values, stamp, ticks, counts, 16, mod->WasConstant());
        }
        benchmark::ClobberMemory();
    }
    tessora::bench::ReportValuesPerSecond(state, ticks, N);
    BPoolDelete(mod);
}

void blockSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16)->Arg(128)->Arg(1024)->ArgName("frames");
}

BENCHMARK_TEMPLATE(BM_FollowerBlock, 1)->Apply(blockSizes);
BENCHMARK_TEMPLATE(BM_FollowerBlock, 16)->Apply(blockSizes);
BENCHMARK_TEMPLATE(BM_ExtModBlock, 1, false)->Apply(blockSizes);
BENCHMARK_TEMPLATE(BM_ExtModBlock, 16, false)->Apply(blockSizes);
BENCHMARK_TEMPLATE(BM_ExtModBlock, 1, true)->Apply(blockSizes);
BENCHMARK_TEMPLATE(BM_ExtModBlock, 16, true)->Apply(blockSizes);

} // namespace
