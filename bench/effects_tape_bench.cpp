// The tape saturation core beside caps' Saturate (8x oversampled static non-linearity), in one
// run: two channels of noise at 44.1 kHz, blocks of 32 to 1024 frames, the core driven as its
// wrapper drives it (a control step before every 32 frames), with the switch off (2x) and on (4x).
// The mono peer runs one instance per channel. The time is ours; the counters give each side's
// nanoseconds per channel frame and x_peer = ours / peer. Without the plugin the benchmark skips
// with the host's reason.

#include <benchmark/benchmark.h>

#include "Engine/Effect/IDSPCore/Tape.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kChannels = 2;
constexpr unsigned kControlPeriod = 32;

void runTapeBeside(benchmark::State& state, bool quality)
{
    const int frames = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    for (int c = 0; c < kChannels; ++c) {
        peers.push_back(std::make_unique<bench::LadspaHost>("caps.so", "Saturate", static_cast<unsigned long>(kRate)));
        if (!peers.back()->ok()) {
            state.SkipWithError(peers.back()->error().c_str());
            return;
        }
    }
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 31337u, 0.7f);

    auto tape = std::make_unique<OV::TESSORAFX::Tape>();
    tape->onInit();
    tape->m_numInputChannels = tape->m_numOutputChannels = kChannels;
    tape->onSetSampleRate(kRate, static_cast<int>(kControlPeriod));
    tape->setParameter(OV::TESSORAFX::Tape::kGain, 0.25f); // 12 dB
    tape->setParameter(OV::TESSORAFX::Tape::kWarmth, 0.7f);
    tape->setParameter(OV::TESSORAFX::Tape::kHFRolloff, 0.8f);
    tape->setParameter(OV::TESSORAFX::Tape::kSwitch, quality ? 1.0f : 0.0f);
    tape->onReset();
    tape->onResume();

    for (int c = 0; c < kChannels; ++c) {
        peers[c]->setControl("gain", 12.0f);
        peers[c]->connectInput(0, in[c].data());
        peers[c]->connectOutput(0, peerOut[c].data());
        peers[c]->activate();
    }

    const auto block = [&] {
        for (int n = 0; n < frames; n += static_cast<int>(kControlPeriod)) {
            const unsigned count = std::min<unsigned>(kControlPeriod, static_cast<unsigned>(frames - n));
            const float* ip[kChannels] = {in[0].data() + n, in[1].data() + n};
            float* op[kChannels] = {out[0].data() + n, out[1].data() + n};
            tape->processControlRate();
            tape->processAudio(ip, op, count, nullptr, 0);
        }
    };

    using Clock = std::chrono::steady_clock;
    double oursNs = 0.0, peerNs = 0.0;
    std::int64_t blocks = 0;
    // Several blocks per timing, so that the clock reads do not dominate at 32 frames.
    const int reps = std::max(1, 2048 / frames);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r)
            block();
        const auto t1 = Clock::now();
        for (int r = 0; r < reps; ++r)
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(peerOut[0].data());
        const double ours = std::chrono::duration<double, std::nano>(t1 - t0).count();
        oursNs += ours;
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        blocks += reps;
        state.SetIterationTime(ours * 1e-9);
    }
    tessora::bench::ReportPeerCounters(state, static_cast<double>(blocks), frames, kChannels, oursNs, peerNs);
}

void BM_TapeVsSaturate(benchmark::State& state)
{
    runTapeBeside(state, false);
}

void BM_TapeQualityVsSaturate(benchmark::State& state)
{
    runTapeBeside(state, true);
}

} // namespace

BENCHMARK(BM_TapeVsSaturate)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
BENCHMARK(BM_TapeQualityVsSaturate)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
