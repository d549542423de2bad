// The wavetable voice's source block against the plain sampler voice of the same sample, side
// by side: a stereo sample of eight 2048-sample cycles (a band-rich saw morphing into a square),
// 1024-frame blocks at 44.1 and 96 kHz. The sampler reads it with its standard (linear)
// resampler at ratio 0.75, and, for reference, the unit-ratio copy; the wavetable machine plays a
// 220 Hz note between two frames in its Lo-Fi and Best qualities (targets: at most 2x and 10x
// the sampler's time), plus Best with the inharmonic shift and a warp mode. Counter ns_per_frame:
// per output frame of the voice.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

namespace {

constexpr int kCycles = 8;
constexpr int kFrames = kCycles * 2048;
constexpr int kBlockFrames = 1024;

struct Voice {
    Voice()
    {
        std::vector<float> planar(2 * static_cast<std::size_t>(kFrames));
        for (int c = 0; c < 2; ++c)
            for (int m = 0; m < kFrames; ++m) {
                const double t = static_cast<double>(m % 2048) / 2048.0;
                const double morph = static_cast<double>(m / 2048) / (kCycles - 1);
                const double saw = 2.0 * t - 1.0;
                const double square = t < 0.5 ? 0.8 : -0.8;
                planar[static_cast<std::size_t>(c) * kFrames + m] = static_cast<float>(saw + morph * (square - saw));
            }
        ok = sample.SetAudioF32(planar.data(), kFrames, 2, 44100) && sample.wavetableInfo.CreateWaveTable(&sample);
        storage->AttachTo(*cache);
        voice.sample = &sample;
        cache->voice = &voice;
    }

    BSample sample{BFileName("wavetable_bench.wav", false)};
    bool ok = true;
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
};

Voice& sharedVoice()
{
    static Voice v;
    return v;
}

void count(benchmark::State& state)
{
    const double frames = static_cast<double>(state.iterations()) * kBlockFrames;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ratio 1: the unit-ratio copy; otherwise the standard resampler.
void sampler(benchmark::State& state, float ratio)
{
    Voice& v = sharedVoice();
    if (!v.ok) {
        state.SkipWithError("the sample did not load");
        return;
    }
    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    float* out[] = {left.data(), right.data()};
    v.cache->Reset(nullptr, &v.voice);
    BFractionalPos pos{0, 0.0f};
    const BSample::IdentityInfo map;
    const std::int32_t limit = kFrames - 64;
    for (auto _ : state) {
        int n = kBlockFrames;
        bool ok = true;
        if (ratio == 1.0f) {
            std::int32_t frame = pos.frame;
            ok = v.sample.FillBlock(v.data.get(), *v.cache, out, n, frame, limit);
            pos.frame = frame;
        } else {
            ok = v.sample.FillBlock_ResL(v.data.get(), *v.cache, out, ratio, nullptr, n, pos, limit, map);
        }
        if (!ok) {
            state.SkipWithError("a read failed");
            return;
        }
        if (n > 0 || pos.frame >= limit - 2 * kBlockFrames) // the voice starts over near the end
            pos = BFractionalPos{0, 0.0f};
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    count(state);
}

void wavetable(benchmark::State& state, float rate, int quality, bool inharmonic, int warp)
{
    Voice& v = sharedVoice();
    if (!v.ok) {
        state.SkipWithError("the sample did not load");
        return;
    }
    auto machine = std::make_unique<BWavetableMachine>();
    machine->Initialize(rate);
    machine->wavetableInfo = &v.sample.wavetableInfo;
    machine->SetInterpolationQuality(quality);
    machine->SetInharmonicMode(inharmonic);
    machine->SetInharmonicFactor(0.6f);
    machine->SetWarpMode(static_cast<BWavetableMachine::WarpMode>(warp));
    machine->SetWarpFactor(0.4f);
    machine->SetWavetablePosition(0.5f);
    machine->Reset(0.0);
    machine->SetFrequency(220.0f);
    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    float* out[16] = {left.data(), right.data()};
    for (auto _ : state) {
        int n = kBlockFrames;
        machine->FillBufferFast_fwd(*v.data, v.voice, out, n, nullptr);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    count(state);
}

} // namespace

// The sampler's cost does not depend on the engine rate: one run serves both.
BENCHMARK_CAPTURE(sampler, plain_copy_ratio_1, 1.0f);
BENCHMARK_CAPTURE(sampler, plain_linear_ratio_0_75, 0.75f);
BENCHMARK_CAPTURE(wavetable, lofi_44k, 44100.0f, 0, false, 0);
BENCHMARK_CAPTURE(wavetable, lofi_96k, 96000.0f, 0, false, 0);
BENCHMARK_CAPTURE(wavetable, best_44k, 44100.0f, 3, false, 0);
BENCHMARK_CAPTURE(wavetable, best_96k, 96000.0f, 3, false, 0);
BENCHMARK_CAPTURE(wavetable, best_inharmonic_mirror_44k, 44100.0f, 3, true, 12);
BENCHMARK_CAPTURE(wavetable, best_inharmonic_mirror_96k, 96000.0f, 3, true, 12);
