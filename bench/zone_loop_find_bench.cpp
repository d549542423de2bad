// The loop search of the sample editor: the wide command searches 40000 frames with a 512-frame
// window through the per-frame accessor, on the editing thread.
#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Times BZone::FindLoopAC on a synthetic sine wave held in a BSample. A run first makes sure the
// global pool exists, then fills planar float audio, attaches the sample to a zone with a preset
// loop and repeats the search. The sample is detached again before the zone and the sample go out
// of scope.
void EnsurePool() {
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(32u << 20);
        BPoolMem::globalPoolMem = pool;
    }
}

void BM_FindLoopAC(benchmark::State& state) {
    EnsurePool();
    const int channels = static_cast<int>(state.range(1));
    const int frames = 60000;
    std::vector<float> planar(static_cast<std::size_t>(frames * channels));
    // Channel c starts at index c * frames, so channel 1 begins at 60000; adding c to the phase
    // makes the channels differ.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            planar[static_cast<std::size_t>(c * frames + i)] = static_cast<float>(std::sin(0.0731 * i + c));
    BSample sample(BFileName("bench.wav", false));
    sample.SetAudioF32(planar.data(), frames, channels, 44100);
    BZone zone;
    zone.SetSampleRef(&sample);
    zone.GetLoop(0)->loopStart = 1000;
    zone.GetLoop(0)->loopLength = 500;
    for (auto _ : state)
        benchmark::DoNotOptimize(zone.FindLoopAC(true, true, 0, static_cast<int>(state.range(0))));
    zone.SetSampleRef(nullptr);
}
// The first argument goes to the search as its last parameter, the second is the channel count.
BENCHMARK(BM_FindLoopAC)->Args({3200, 1})->Args({3200, 2})->Args({40000, 2})->Unit(benchmark::kMillisecond);

} // namespace
