// Channel-frames per second of the one-, two- and six-pole filters: 2 channels, 512-frame blocks,
// the cutoff moving every block through a modulation buffer (one value per 32-frame step), so each
// step redesigns the coefficients. The two- and six-pole classes run once on the scalar loop
// and once on the four-lane pass, also with four channels, where one pass fills every lane.
#include <benchmark/benchmark.h>

#include "Core/BSIMDFeatures.h"
#include "Engine/BProcessData.h"
#include "Engine/Filter/BFilter1Pole.h"
#include "Engine/Filter/BFilter2Pole.h"
#include "Engine/Filter/BFilter6Pole.h"
#include "gp/SystemInfo.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr int kSteps = kBlock / 32;

template <typename F>
void modulatedCutoff(benchmark::State& state, bool sse)
{
    const int kChannels = static_cast<int>(state.range(0));
    // The flags as the application's start-up sets them: probe the processor, then read it.
    OV::GP::SystemInfo::init();
    BSIMDFeatures::Check();
    const bool saved = BSIMDFeatures::ssePresent;
    if (sse && !saved)
        state.SkipWithError("no SSE on this processor");
    BSIMDFeatures::ssePresent = sse && saved;
    auto data = std::make_unique<BProcessData>();
    auto filter = std::make_unique<F>();
    std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(kBlock));
    for (int c = 0; c < kChannels; ++c)
        for (int n = 0; n < kBlock; ++n)
            buffers[c][n] = static_cast<float>(0.5 * std::sin(0.013 * n + c) + 0.2 * std::sin(0.31 * n));
    filter->Initialize(44100.0f);
    filter->SetNumChannels(kChannels);
    filter->SetBlockSize(kBlock);
    for (int c = 0; c < kChannels; ++c) {
        filter->SetSourceBuffer(buffers[c].data(), c);
        filter->SetDestBuffer(buffers[c].data(), c);
    }
    filter->SetQUnity(0.6f);
    filter->SetModDataConstCutoff(false);
    float mod[kSteps];
    long block = 0;
    for (auto _ : state) {
        // A slow sweep over 0.2..0.8 that moves within every block.
        for (int i = 0; i < kSteps; ++i)
            mod[i] = static_cast<float>(0.5 + 0.3 * std::sin(0.002 * static_cast<double>(block * kSteps + i)));
        filter->SetModDataCutoff(mod);
        filter->Process(*data, true);
        benchmark::DoNotOptimize(buffers[0].data());
        benchmark::ClobberMemory();
        ++block;
    }
    BSIMDFeatures::ssePresent = saved;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChannels * kBlock);
}

void onePoleLP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter1PoleLP>(s, sse); }
void onePoleHP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter1PoleHP>(s, sse); }
void twoPoleBP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter2PoleBP>(s, sse); }
void twoPoleLP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter2PoleLP>(s, sse); }
void twoPoleHP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter2PoleHP>(s, sse); }
void sixPoleLP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter6PoleLP>(s, sse); }

} // namespace

BENCHMARK_CAPTURE(onePoleLP, scalar, false)->Arg(2);
BENCHMARK_CAPTURE(onePoleHP, scalar, false)->Arg(2);
BENCHMARK_CAPTURE(twoPoleBP, scalar, false)->Arg(2);
BENCHMARK_CAPTURE(twoPoleLP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(twoPoleLP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(twoPoleHP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(twoPoleHP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(sixPoleLP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(sixPoleLP, sse, true)->Arg(2)->Arg(4);

BENCHMARK_MAIN();
