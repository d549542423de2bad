// The surround panner with 16 sources on a 16-speaker layout beside a plain gain-matrix mix of
// the same channels (every speaker the gain-weighted sum of every source, the gains fixed). Both
// run the same input in one process; the counters give the time per source-speaker path and
// frame of each and x_matrix = panner / matrix. Targets: within 1.5 without delays, within 8 with
// speaker delays and Doppler.

#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Voice/BProcessData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchPool.h"
#include "EffectPeerBench.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kChannels = 16;

// The plain mix: out_j = sum_i gain[i][j] x in_i, built for AVX2 besides the SSE2 baseline as
// the panner's inner loops are (sanitizer builds: the baseline only, as there).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SURROUND_BENCH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SURROUND_BENCH_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SURROUND_BENCH_SANITIZED)
#define SURROUND_BENCH_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SURROUND_BENCH_CLONES
#endif

SURROUND_BENCH_CLONES void matrixMix(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                                     const float (&gain)[kChannels][kChannels], int frames)
{
    for (int j = 0; j < kChannels; ++j) {
        float* o = out[static_cast<std::size_t>(j)].data();
        const float* x = in[0].data();
        const float g0 = gain[0][j];
        for (int n = 0; n < frames; ++n)
            o[n] = x[n] * g0;
        for (int i = 1; i < kChannels; ++i) {
            const float* xi = in[static_cast<std::size_t>(i)].data();
            const float g = gain[i][j];
            for (int n = 0; n < frames; ++n)
                o[n] += xi[n] * g;
        }
    }
}

void BM_SurroundPanner16x16(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const bool delays = state.range(1) != 0;
    const bool air = state.range(2) != 0;
    tessora::bench::EnsureGlobalPool();

    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<std::vector<float>> ref(kChannels, std::vector<float>(static_cast<std::size_t>(block)));
    tessora::bench::FillNoise(in, 29u, 0.5f);

    // "16.0 theater surround": sixteen speakers, none "LF"; the sources on a circle.
    BSurroundField speakers, sources;
    speakers.SetPreset(41);
    sources.numSpeakers = kChannels;
    for (int i = 0; i < kChannels; ++i) {
        const double a = i * 2.0 * 3.14159265358979 / kChannels;
        sources.speakers[i] = {static_cast<float>(0.5 + 0.4 * std::cos(a)), static_cast<float>(0.5 + 0.4 * std::sin(a)),
                               2};
    }
    auto data = std::make_unique<BProcessData>();
    auto fx = std::make_unique<BEffectSurroundPanner>();
    fx->Initialize(kRate);
    fx->SetSurroundPanner(speakers, sources, 0.6f, 0.75f, 120.0f, 0.0f, delays, air, delays, 0.5f, 0.5f, 0.5f,
                          BEffectSurroundPanner::kVolumeConstPower, BEffectSurroundPanner::kMouseModeDefault, 0.0f,
                          0.0f, 0.0f, 0.0f, false);
    fx->Reset();
    fx->SetNumChannelsIn(kChannels);
    fx->SetNumChannelsOut(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        fx->SetSourceBuffer(in[static_cast<std::size_t>(c)].data(), c);
        fx->SetDestBuffer(out[static_cast<std::size_t>(c)].data(), c);
    }
    fx->SetBlockSize(block);

    float gain[kChannels][kChannels];
    for (int i = 0; i < kChannels; ++i)
        for (int j = 0; j < kChannels; ++j)
            gain[i][j] = fx->CalcVolume(i, j);

    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration theirs{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fx->Process(*data, true);
        const auto t1 = Clock::now();
        matrixMix(in, ref, gain, block);
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(ref[0].data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double paths = static_cast<double>(state.iterations()) * block * kChannels * kChannels;
    const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / paths;
    const double refNs = std::chrono::duration<double, std::nano>(theirs).count() / paths;
    state.counters["ns_path_frame"] = oursNs;
    state.counters["matrix_ns_path_frame"] = refNs;
    state.counters["x_matrix"] = refNs > 0.0 ? oursNs / refNs : 0.0;
}

// Arguments: block frames, speaker delays and Doppler, air absorption.
BENCHMARK(BM_SurroundPanner16x16)
    ->ArgNames({"block", "delays", "air"})
    ->Args({256, 0, 0})
    ->Args({1024, 0, 0})
    ->Args({1024, 0, 1})
    ->Args({256, 1, 0})
    ->Args({1024, 1, 0})
    ->Args({1024, 1, 1})
    ->UseManualTime();

} // namespace
