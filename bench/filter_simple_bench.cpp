// The simple low-pass/high-pass filter over two channels of noise in 512-frame blocks at 48 kHz:
// both parts' cutoffs moving every control step through modulation buffers (one value per 32
// frames), low-pass resonance 0.5; and the same with the cutoffs held. Items are channel frames.
#include <benchmark/benchmark.h>

#include "Engine/BProcessData.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr int kChannels = 2;
constexpr int kSteps = kBlock / 32;

void runSimpleLPHP(benchmark::State& state, bool modulated)
{
    auto filter = std::make_unique<BFilterSimpleLPHP>();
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
    filter->GetLowPass().setFilter(0.7f, 0.5f);
    filter->GetHighPass().setFilter(0.3f, 0.0f);
    filter->SetHasSignal(true);
    filter->SetBlockSize(kBlock);
    float lowMod[kSteps], highMod[kSteps];
    double phase = 0.0;
    for (auto _ : state) {
        for (int s = 0; s < kSteps; ++s) {
            lowMod[s] = static_cast<float>(0.7 + 0.2 * std::sin(phase));
            highMod[s] = static_cast<float>(0.3 + 0.2 * std::cos(phase));
            phase += 0.05;
        }
        filter->GetLowPass().setModDataCutoff(modulated ? lowMod : nullptr, false);
        filter->GetHighPass().setModDataCutoff(modulated ? highMod : nullptr, false);
        filter->Process(*data, true);
        benchmark::DoNotOptimize(dst[0][kBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kChannels);
}

void BM_FilterSimpleLPHP(benchmark::State& s) { runSimpleLPHP(s, true); }
void BM_FilterSimpleLPHP_Settled(benchmark::State& s) { runSimpleLPHP(s, false); }

} // namespace

BENCHMARK(BM_FilterSimpleLPHP);
BENCHMARK(BM_FilterSimpleLPHP_Settled);

BENCHMARK_MAIN();
