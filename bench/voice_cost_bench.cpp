// What a sustained voice costs per host block through BEngine::Process: the voice scene
// (VoiceScene.h: one render thread, 44.1 kHz, stereo out, one looped 16-bit mono sample, every
// voice interpolating) for N = 1, 16, 64 and 256 voices, host blocks of 64 and 512 frames, the
// three interpolation qualities, with and without the AHDSR envelope on the volume.
// Counters: ns_per_voice_frame (the block's time over N x frames) and rt_voices_per_core (how
// many such voices one core renders in real time). Arguments: voices, block, quality, envelope.
//
// Profile one case, e.g.:
//   valgrind --tool=callgrind voice_cost_bench --benchmark_filter='BM_VoiceCost/voices:64/block:64/quality:0/env:1$'

#include "VoiceScene.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using tessora::bench::VoiceScene;
using tessora::bench::VoiceSceneConfig;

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
        scene.RenderBlock();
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

BENCHMARK_MAIN();
