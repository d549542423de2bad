#pragma once
// A filter over two channels of noise in 512-frame blocks at 48 kHz, wired the way a voice wires
// it: the set-up and the timed block the filter benchmarks share. The caller sets the filter up
// between construction and start(); the modulation, one value per 32-frame control step, is the
// caller's too. Items are channel frames.

#include <benchmark/benchmark.h>

#include "Engine/Voice/BProcessData.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace tessora::bench {

template <typename Filter>
struct FilterNoiseBlock {
    static constexpr int kBlock = 512;
    static constexpr int kChannels = 2;
    static constexpr int kSteps = kBlock / 32;

    FilterNoiseBlock()
    {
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
    }

    // After the caller's set-up: signal present, the block size fixed.
    void start()
    {
        filter->SetHasSignal(true);
        filter->SetBlockSize(kBlock);
    }

    // One timed block, writing.
    void process()
    {
        filter->Process(*data, true);
        benchmark::DoNotOptimize(dst[0][kBlock - 1]);
    }

    // The next block of the cutoff sweep, 0.5 +- 0.3 advancing 0.05 rad a control step.
    static void sweep(float (&mod)[kSteps], double& phase)
    {
        for (float& m : mod) {
            m = static_cast<float>(0.5 + 0.3 * std::sin(phase));
            phase += 0.05;
        }
    }

    static void countItems(benchmark::State& state)
    {
        state.SetItemsProcessed(state.iterations() * kBlock * kChannels);
    }

    std::unique_ptr<Filter> filter = std::make_unique<Filter>();
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::vector<std::vector<float>> src = std::vector<std::vector<float>>(kChannels, std::vector<float>(kBlock));
    std::vector<std::vector<float>> dst = src;
};

} // namespace tessora::bench
