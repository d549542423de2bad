// Channel-frames per second of the four-pole filters and the band reject: 2 channels (and 4,
// where one vector pass fills every lane), 512-frame blocks, the cutoff moving every block through
// a modulation buffer (one value per 32-frame step), so each step redesigns the coefficients.
// Each class runs once on the scalar loop and once on the four-lane pass; the band reject's
// scalar loop sums in double.
#include <benchmark/benchmark.h>

#include "Core/BSIMDFeatures.h"
#include "Engine/BProcessData.h"
#include "Engine/Filter/BFilter4Pole.h"
#include "Engine/Filter/BFilter4PoleBR.h"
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
    const int channels = static_cast<int>(state.range(0));
    OV::GP::SystemInfo::init();
    BSIMDFeatures::Check();
    const bool saved = BSIMDFeatures::ssePresent;
    if (sse && !saved)
        state.SkipWithError("no SSE on this processor");
    BSIMDFeatures::ssePresent = sse && saved;
    auto data = std::make_unique<BProcessData>();
    auto filter = std::make_unique<F>();
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(kBlock));
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < kBlock; ++n)
            buffers[c][n] = static_cast<float>(0.5 * std::sin(0.013 * n + c) + 0.2 * std::sin(0.31 * n));
    filter->Initialize(44100.0f);
    filter->SetNumChannels(channels);
    filter->SetBlockSize(kBlock);
    for (int c = 0; c < channels; ++c) {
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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * channels * kBlock);
}

void fourPoleLP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter4PoleLP>(s, sse); }
void fourPoleHP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter4PoleHP>(s, sse); }
void fourPoleBP(benchmark::State& s, bool sse) { modulatedCutoff<BFilter4PoleBP>(s, sse); }
void fourPoleBR(benchmark::State& s, bool sse) { modulatedCutoff<BFilter4PoleBR>(s, sse); }

} // namespace

BENCHMARK_CAPTURE(fourPoleLP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleLP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleHP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleHP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleBP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleBP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleBR, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleBR, sse, true)->Arg(2)->Arg(4);

BENCHMARK_MAIN();
