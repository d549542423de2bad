// The legacy delay beside a LADSPA peer doing the same kind of work: a stereo echo at its default
// settings (500 ms, feedback 0.4, damping 0.2, pan 0.2) against swh's delay_c, a cubic-spline
// delay line run once per channel. Both run the same input in one process; the counters give the
// time per channel-frame of each and x_peer = ours / peer (target at or below 1).

#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Voice/BProcessData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchPool.h"
#include "LadspaHost.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kChannels = 2;

// The seed is taken by value and stepped with unsigned arithmetic that wraps at 32 bits, so a
// given seed yields the same samples in every run.
void fillNoise(std::vector<float>& x, unsigned seed)
{
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves a 24-bit integer, which a float holds exactly. Dividing
        // by 2^23 and subtracting 1 maps 0 to -1 and 16777215 to just under 1, so samples lie in
        // [-1, 1).
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
}

void BM_LegacyDelayVsDelayC(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    tessora::bench::EnsureGlobalPool();

    bench::LadspaHost peer[kChannels] = {{"delay_1898.so", "delay_c"}, {"delay_1898.so", "delay_c"}};
    // Both instances must have loaded before anything is built. One failure marks the row as
    // skipped and returns ahead of the timing loop.
    for (auto& p : peer) {
        if (!p.ok()) {
            state.SkipWithError(p.error().c_str());
            return;
        }
    }

    std::vector<std::vector<float>> in(kChannels, std::vector<float>(block));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(block));
    for (int c = 0; c < kChannels; ++c)
        fillNoise(in[c], 17u + static_cast<unsigned>(c));

    auto data = std::make_unique<BProcessData>();
    auto fx = std::make_unique<BEffectDelay>();
    fx->PrepareChannels(kChannels, nullptr);
    fx->Initialize(kRate);
    fx->SetBlockSize(block);
    fx->SetDelay(500.0f, 0.4f, 0.2f, 0.2f);
    // With feedback 0.4 and damping 0.2 these come to 0.392 and 0.86.
    fx->feedbackCoef = 0.98f * 0.4f;
    fx->dampingCoef = 1.0f - 0.7f * 0.2f;
    // 500 ms at 44.1 kHz is 22050 samples, so the write index leads the read index by that much.
    // The mask wraps the sum back into the index range.
    fx->writePos = (fx->readPos + static_cast<int>(500.0f * kRate / 1000.0f)) & BEffectDelay::kIndexMask;
    for (int c = 0; c < kChannels; ++c) {
        fx->SetSourceBuffer(in[c].data(), c);
        fx->SetDestBuffer(out[c].data(), c);
    }

    // Both peer instances write to this one buffer and the second overwrites the first, which is
    // harmless because only their time is used.
    std::vector<float> peerOut(block);
    for (int c = 0; c < kChannels; ++c) {
        peer[c].setControl("Max Delay", 1.0f);
        // The peer takes seconds, so 0.5 equals our 500 ms and stays below the 1 second maximum
        // set before it.
        peer[c].setControl("Delay Time", 0.5f);
        peer[c].connectInput(0, in[c].data());
        peer[c].connectOutput(0, peerOut.data());
        peer[c].activate();
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration theirs{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fx->Process(*data, true);
        const auto t1 = Clock::now();
        for (auto& p : peer)
            p.run(static_cast<unsigned long>(block));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(peerOut.data());
        // Only our share becomes the iteration time; the peer's time reaches the report through
        // the counters alone.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // Each iteration handles one block on two channels, so 1000 iterations of 256 frames make
    // 512000 channel frames.
    const double channelFrames = static_cast<double>(state.iterations()) * block * kChannels;
    const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / channelFrames;
    const double peerNs = std::chrono::duration<double, std::nano>(theirs).count() / channelFrames;
    state.counters["ns_chframe"] = oursNs;
    state.counters["peer_ns_chframe"] = peerNs;
    state.counters["x_peer"] = peerNs > 0.0 ? oursNs / peerNs : 0.0;
}

BENCHMARK(BM_LegacyDelayVsDelayC)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();

} // namespace
