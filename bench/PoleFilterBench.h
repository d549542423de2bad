#pragma once
// The pole filters' common bench body: channel-frames per second with `state.range(0)` channels,
// 512-frame blocks, the cutoff moving every block through a modulation buffer (one value per
// 32-frame step), so each step redesigns the coefficients; `sse` picks the four-lane pass or the
// scalar loop.

#include <benchmark/benchmark.h>

#include "Core/BSIMDFeatures.h"
#include "Engine/Voice/BProcessData.h"
#include "gp/SystemInfo.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessora::bench {

inline constexpr int kPoleBenchBlock = 512;
inline constexpr int kPoleBenchSteps = kPoleBenchBlock / 32;

template <typename F>
void ModulatedCutoff(benchmark::State& state, bool sse)
{
    const int channels = static_cast<int>(state.range(0));
    // The flags as the application's start-up sets them: probe the processor, then read it.
    OV::GP::SystemInfo::init();
    BSIMDFeatures::Check();
    const bool saved = BSIMDFeatures::ssePresent;
    if (sse && !saved)
        state.SkipWithError("no SSE on this processor");
    BSIMDFeatures::ssePresent = sse && saved;
    auto data = std::make_unique<BProcessData>();
    auto filter = std::make_unique<F>();
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(kPoleBenchBlock));
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < kPoleBenchBlock; ++n)
            buffers[c][n] = static_cast<float>(0.5 * std::sin(0.013 * n + c) + 0.2 * std::sin(0.31 * n));
    filter->Initialize(44100.0f);
    filter->SetNumChannels(channels);
    filter->SetBlockSize(kPoleBenchBlock);
    for (int c = 0; c < channels; ++c) {
        filter->SetSourceBuffer(buffers[c].data(), c);
        filter->SetDestBuffer(buffers[c].data(), c);
    }
    filter->SetQUnity(0.6f);
    filter->SetModDataConstCutoff(false);
    float mod[kPoleBenchSteps];
    long block = 0;
    for (auto _ : state) {
        // A slow sweep over 0.2..0.8 that moves within every block.
        for (int i = 0; i < kPoleBenchSteps; ++i)
            mod[i] = static_cast<float>(0.5 + 0.3 * std::sin(0.002 * static_cast<double>(block * kPoleBenchSteps + i)));
        filter->SetModDataCutoff(mod);
        filter->Process(*data, true);
        benchmark::DoNotOptimize(buffers[0].data());
        benchmark::ClobberMemory();
        ++block;
    }
    BSIMDFeatures::ssePresent = saved;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * channels * kPoleBenchBlock);
}

} // namespace tessora::bench
