// The legacy reverb beside its LADSPA peer, the freeverb3 plugin of cmt, in one run: two channels
// of noise at 44.1 kHz, blocks of 32 to 1024 frames, wet only on both sides. The time is ours;
// the counters give each side's nanoseconds per channel frame and x_peer = ours / peer. Without
// the plugin the benchmark skips with the host's reason.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectReverb.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kChannels = 2;

void BM_ReverbLegacyVsFreeverb3(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    bench::LadspaHost peer("cmt.so", "freeverb3", static_cast<unsigned long>(kRate));
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    tessora::bench::EnsureGlobalPool();
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 22222u, 0.5f);

    auto fx = std::make_unique<BEffectReverb>();
    fx->SetNumChannels(kChannels);
    fx->Initialize(kRate);
    fx->SetBlockSize(frames);
    BParFX block;
    block.effectType = BParFX::typeReverb;
    block.reverb.preDelay = 20.0f;
    block.reverb.roomsize = 0.5f;
    block.reverb.color = 0.5f;
    block.reverb.stereo = 1.0f;
    block.reverb.filter = 0.2f;
    block.SetObj(nullptr, fx.get());
    for (int c = 0; c < kChannels; ++c) {
        fx->SetSourceBuffer(in[c].data(), c);
        fx->SetDestBuffer(out[c].data(), c);
    }
    auto data = std::make_unique<BProcessData>();

    peer.setControl("Room Size", 0.5f);
    peer.setControl("Damping", 0.5f);
    peer.setControl("Wet Level", 1.0f);
    peer.setControl("Dry Level", 0.0f);
    peer.setControl("Width", 1.0f);
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    tessora::bench::ConnectPeerAcrossChannels(peer, in, peerOut);

    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { fx->Process(*data, true); },
        [&] { peer.run(static_cast<unsigned long>(frames)); }, {out[0].data(), peerOut[0].data()});
}

} // namespace

BENCHMARK(BM_ReverbLegacyVsFreeverb3)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
