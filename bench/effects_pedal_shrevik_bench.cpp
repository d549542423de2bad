// The Shrevik overdrive beside guitarix's tube-screamer simulation (gxts9, LV2) in one run: two
// channels of noise at 44.1 and 96 kHz, blocks of 64 to 1024 frames, both at their default
// controls; the mono peer runs one instance per channel. The time is ours; the counters give each
// side's nanoseconds per channel frame and x_peer = ours / peer. Without the plugin or liblilv
// the benchmark skips with the host's reason. Both sides run with denormals flushed, as in a block.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Voice/BProcessData.h"

#include "gp/FloatEnv.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "Lv2Host.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr const char* kTs9 = "http://guitarix.sourceforge.net/plugins/gxts9#ts9sim";

void BM_ShrevikVsTs9(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<bench::Lv2Host>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, kTs9, rate))
        return;
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    tessora::bench::FillNoise(in, 4242u, 0.5f);
    tessora::bench::ConnectPeersPerChannel(
        peers, {{"fslider0_", -16.0f}, {"fslider1_", 400.0f}, {"fslider2_", 0.5f}, {"BYPASS", 1.0f}}, in, peerOut);
    tessora::bench::EnsureGlobalPool();
    auto fx = std::make_unique<BEffectShrevik>();
    fx->SetNumChannels(kChannels);
    fx->Initialize(rate);
    fx->UpdateSampleRate(rate);
    fx->SetShrevikInt(0.37f, 0.79f, 0.5f, 0.5f, 0.0f, BEffectShrevik::kMaskAll);
    fx->Reset();
    fx->SetBlockSize(frames);
    for (int c = 0; c < kChannels; ++c) {
        fx->SetSourceBuffer(in[c].data(), c);
        fx->SetDestBuffer(out[c].data(), c);
    }
    auto data = std::make_unique<BProcessData>();
    // Outside the timing: whatever either side sets up in its first block.
    fx->Process(*data, true);
    for (auto& p : peers)
        p->run(static_cast<std::uint32_t>(frames));

    // Both sides in the floating-point environment the engine gives every block.
    OV::GP::FloatEnvScope fenv;
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { fx->Process(*data, true); },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<std::uint32_t>(frames));
        },
        {out[0].data(), peerOut[0].data()});
}

} // namespace

BENCHMARK(BM_ShrevikVsTs9)->Apply(tessora::bench::RateFrameRows);
