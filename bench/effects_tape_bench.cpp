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
    if (!tessora::bench::OpenPeers(state, kChannels, peers, "caps.so", "Saturate",
                                   static_cast<unsigned long>(kRate)))
        return;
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

    tessora::bench::ConnectPeersPerChannel(peers, {{"gain", 12.0f}}, in, peerOut);

    const auto block = [&] {
        for (int n = 0; n < frames; n += static_cast<int>(kControlPeriod)) {
            const unsigned count = std::min<unsigned>(kControlPeriod, static_cast<unsigned>(frames - n));
            const float* ip[kChannels] = {in[0].data() + n, in[1].data() + n};
            float* op[kChannels] = {out[0].data() + n, out[1].data() + n};
            tape->processControlRate();
            tape->processAudio(ip, op, count, nullptr, 0);
        }
    };

    tessora::bench::TimeBesidePeer(state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, block,
                                   [&] {
                                       for (auto& p : peers)
                                           p->run(static_cast<unsigned long>(frames));
                                   },
                                   {out[0].data(), peerOut[0].data()});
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
