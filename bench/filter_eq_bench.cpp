// The 1-, 2- and 3-band equalisers on stereo 512-frame blocks: every band's frequency modulated
// through its modulation buffer (a new value every 32 frames, so every step redesigns), and the
// settled case for comparison, each through the four-lane and the scalar band loops. Items are
// channel frames.
#include <benchmark/benchmark.h>

#include "Core/BSIMDFeatures.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Filter/BEQ.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = 512;
constexpr int kSteps = kFrames / 32;

template <class EQ>
void runEQ(benchmark::State& state, bool modulated, bool lanes)
{
    const bool savedSse = BSIMDFeatures::ssePresent;
    BSIMDFeatures::ssePresent = lanes;
    auto data = std::make_unique<BProcessData>();
    auto eq = std::make_unique<EQ>();
    eq->Initialize(44100.0f);
    eq->SetNumChannels(kChannels);
    eq->SetBlockSize(kFrames);
    std::vector<std::vector<float>> src(kChannels, std::vector<float>(kFrames)), dst = src;
    for (int c = 0; c < kChannels; ++c) {
        for (int n = 0; n < kFrames; ++n)
            src[c][n] = static_cast<float>(0.5 * std::sin(0.031 * n + c));
        eq->SetSourceBuffer(src[c].data(), c);
        eq->SetDestBuffer(dst[c].data(), c);
    }
    const float hz[] = {200.0f, 1500.0f, 7000.0f};
    for (int b = 0; b < EQ::kNumBands; ++b)
        eq->SetBand(b, hz[b], 1.0f, 9.0f);
    eq->Process(*data, true);

    // A slow sweep over the band's range, one buffer per band, refilled every block.
    std::vector<float> mod[EQ::kNumBands];
    for (auto& m : mod)
        m.resize(kSteps);
    double phase = 0.0;
    for (auto _ : state) {
        if (modulated) {
            for (int b = 0; b < EQ::kNumBands; ++b) {
                for (int i = 0; i < kSteps; ++i)
                    mod[b][i] = static_cast<float>(0.5 + 0.45 * std::sin(phase + 0.002 * i + b));
                eq->GetBand(b).SetModulation(BEQBand::kModFreq, mod[b].data(), false);
            }
            phase += 0.032;
        }
        eq->Process(*data, true);
        benchmark::DoNotOptimize(dst[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChannels * kFrames);
    BSIMDFeatures::ssePresent = savedSse;
}

void eq1(benchmark::State& s, bool modulated, bool lanes) { runEQ<BEQ1Band>(s, modulated, lanes); }
void eq2(benchmark::State& s, bool modulated, bool lanes) { runEQ<BEQ2Band>(s, modulated, lanes); }
void eq3(benchmark::State& s, bool modulated, bool lanes) { runEQ<BEQ3Band>(s, modulated, lanes); }

} // namespace

BENCHMARK_CAPTURE(eq1, modulated_lanes, true, true);
BENCHMARK_CAPTURE(eq1, modulated_scalar, true, false);
BENCHMARK_CAPTURE(eq1, settled_lanes, false, true);
BENCHMARK_CAPTURE(eq2, modulated_lanes, true, true);
BENCHMARK_CAPTURE(eq2, modulated_scalar, true, false);
BENCHMARK_CAPTURE(eq2, settled_lanes, false, true);
BENCHMARK_CAPTURE(eq3, modulated_lanes, true, true);
BENCHMARK_CAPTURE(eq3, modulated_scalar, true, false);
BENCHMARK_CAPTURE(eq3, settled_lanes, false, true);
BENCHMARK_CAPTURE(eq3, settled_scalar, false, false);
