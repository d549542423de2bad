// What a sustained voice costs per host block through BEngine::Process: the voice scene
// (VoiceScene.h: one render thread, 44.1 kHz, stereo out, one looped 16-bit mono sample, every
// voice interpolating) for N = 1, 16, 64 and 256 voices, host blocks of 64 and 512 frames, the
// three interpolation qualities, with and without the AHDSR envelope on the volume.
// Counters: ns_per_voice_frame (the block's time over N x frames) and rt_voices_per_core (how
// many such voices one core renders in real time). Arguments: voices, block, quality, envelope.
//
// On a shared machine, pin it (taskset -c <cpu>): unpinned runs here came out at either about 17
// or about 32 ns per voice-frame for the same case, pinned ones at 17.
//
// Profile one case, the timed blocks only (not the set-up and warm-up), e.g.:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*timedBlock*' voice_cost_bench
//     --benchmark_filter='BM_VoiceCost/voices:64/block:64/quality:0/env:1$' --benchmark_min_time=0.01
//   perf record -e cpu-clock -g voice_cost_bench --benchmark_filter=...

#include "VoiceScene.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using tessora::bench::VoiceScene;
using tessora::bench::VoiceSceneConfig;

// A function of its own, so that a profiler can collect the timed blocks alone.
[[gnu::noinline]] void timedBlock(VoiceScene& scene)
{
    scene.RenderBlock();
}

void BM_VoiceCost(benchmark::State& state)
{
    VoiceSceneConfig config;
    config.voices = static_cast<int>(state.range(0));
    config.blockFrames = static_cast<int>(state.range(1));
    config.quality = static_cast<int>(state.range(2));
    config.envelope = state.range(3) != 0;
    VoiceScene scene(config);
    if (const char* error = scene.Error()) {
        state.SkipWithError(error);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        timedBlock(scene);
        benchmark::DoNotOptimize(scene.Left());
        benchmark::ClobberMemory();
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double voiceFrames = static_cast<double>(state.iterations()) * config.voices * config.blockFrames;
    if (scene.SoundingVoices() != config.voices)
        state.SkipWithError("a voice ended while timed");
    state.SetItemsProcessed(static_cast<std::int64_t>(voiceFrames));
    state.counters["ns_per_voice_frame"] = ns / voiceFrames;
    state.counters["rt_voices_per_core"] = voiceFrames / tessora::bench::kSceneRate / (ns * 1e-9);
}

void voiceCostArgs(benchmark::internal::Benchmark* b)
{
    for (int envelope : {1, 0})
        for (int quality : {0, 1, 2})
            for (int block : {64, 512})
                for (int voices : {1, 16, 64, 256})
                    b->Args({voices, block, quality, envelope});
}

} // namespace

BENCHMARK(BM_VoiceCost)->Apply(voiceCostArgs)->ArgNames({"voices", "block", "quality", "env"});
