// The rotary speaker beside tap's rotary speaker (LADSPA, stereo in and out) in one run, both with
// fast rotors (bass 6.698, treble 6.102 revolutions per second), 30 % distance, both rotors
// mixed, wet only. Two channels of noise at 44.1 and 96 kHz, blocks of 64 and 512 frames. The
// time is ours; the counters give each side's nanoseconds per channel frame and x_peer = ours /
// peer. Without the plugin the benchmark skips with the host's reason.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectRotator.h"
#include "Engine/Voice/BProcessData.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;

void BM_RotatorVsTapRotspeak(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    bench::LadspaHost peer("tap_rotspeak.so", "tap_rotspeak", static_cast<unsigned long>(rate));
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    tessora::bench::EnsureGlobalPool();
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 12345u, 0.5f);

    auto fx = std::make_unique<BEffectRotator>();
    fx->SetNumChannels(kChannels);
    fx->Initialize(rate);
    fx->SetBlockSize(frames);
    fx->SetOutLevel(1.0f);
    fx->SetRotator(1.0f, 0.5f, 0.3f, 0.2f, 0.3f, 1.0f);
    fx->Reset();
    for (int c = 0; c < kChannels; ++c) {
        fx->SetSourceBuffer(in[c].data(), c);
        fx->SetDestBuffer(out[c].data(), c);
    }
    auto data = std::make_unique<BProcessData>();

    peer.setControl("Rotor Frequency", BEffectRotator::kBassFast);
    peer.setControl("Horn Frequency", BEffectRotator::kTrebleFast);
    peer.setControl("Mic Distance", 30.0f);
    peer.setControl("Rotor/Horn Mix", 0.5f);
    tessora::bench::ConnectPeerAcrossChannels(peer, in, peerOut);

    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { fx->Process(*data, true); },
        [&] { peer.run(static_cast<unsigned long>(frames)); }, {out[0].data(), peerOut[0].data()});
}

} // namespace

BENCHMARK(BM_RotatorVsTapRotspeak)->ArgsProduct({{44100, 96000}, {64, 512}})->UseManualTime();
