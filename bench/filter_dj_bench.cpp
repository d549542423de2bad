// The DJ filters over two channels of noise in 512-frame blocks at 48 kHz, the cutoff moving
// every control step through a modulation buffer (one value per 32 frames) and the resonance at
// 0.7: BFilterDJ as LP2, LP4, BP4 and LP2/4, and BFilterSimpleHP (the extended-range core).
// Items are channel frames.
#include <benchmark/benchmark.h>

#include "Engine/BProcessData.h"
#include "Engine/Filter/BFilterDJ.h"
#include "Engine/Filter/BFilterSimpleHP.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr int kChannels = 2;
constexpr int kSteps = kBlock / 32;

template <typename F>
void runFilter(benchmark::State& state, unsigned subType, float type, bool modulated = true)
{
    auto filter = std::make_unique<F>();
    auto data = std::make_unique<BProcessData>();
    std::vector<std::vector<float>> src(kChannels, std::vector<float>(kBlock)), dst = src;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& channel : src)
        for (float& v : channel)
            v = noise(rng);
    filter->Initialize(48000.0f);
    filter->SetNumChannels(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        filter->SetSourceBuffer(src[c].data(), c);
        filter->SetDestBuffer(dst[c].data(), c);
    }
    filter->setTypeFromTessoraEnum(subType);
    if (type >= 0.0f)
        filter->setParameter(OV::TESSORAFX::FilterDJ::kType, type);
    filter->setFilter(0.5f, 0.7f);
    filter->SetHasSignal(true);
    filter->SetBlockSize(kBlock);
    float mod[kSteps];
    double phase = 0.0;
    for (auto _ : state) {
        for (float& m : mod) {
            m = static_cast<float>(0.5 + 0.3 * std::sin(phase));
            phase += 0.05;
        }
        filter->setModDataCutoff(modulated ? mod : nullptr, false);
        filter->Process(*data, true);
        benchmark::DoNotOptimize(dst[0][kBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kChannels);
}

void BM_FilterDJ_LP2(benchmark::State& s) { runFilter<BFilterDJ>(s, 70, -1.0f); }
void BM_FilterDJ_LP4(benchmark::State& s) { runFilter<BFilterDJ>(s, 73, -1.0f); }
void BM_FilterDJ_BP4(benchmark::State& s) { runFilter<BFilterDJ>(s, 74, -1.0f); }
void BM_FilterDJ_LP2_4(benchmark::State& s) { runFilter<BFilterDJ>(s, 76, -1.0f); }
// The same without modulation: the settled loop, no smoother arithmetic.
void BM_FilterDJ_LP2_Settled(benchmark::State& s) { runFilter<BFilterDJ>(s, 70, -1.0f, false); }
// The high-pass 2-pole type, as the simple LP/HP filter sets it.
void BM_FilterSimpleHP(benchmark::State& s) { runFilter<BFilterSimpleHP>(s, 82, 0.25f); }

BENCHMARK(BM_FilterDJ_LP2);
BENCHMARK(BM_FilterDJ_LP4);
BENCHMARK(BM_FilterDJ_BP4);
BENCHMARK(BM_FilterDJ_LP2_4);
BENCHMARK(BM_FilterSimpleHP);
BENCHMARK(BM_FilterDJ_LP2_Settled);

} // namespace

BENCHMARK_MAIN();
