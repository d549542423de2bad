// The Lynsk and Brennik distortion pedals beside guitarix's DS-1 model (gx_bossds1, LV2) in one
// run: two channels of noise at 44.1 and 96 kHz, blocks of 64 to 1024 frames; the mono peer runs
// one instance per channel. Ours run with their mono switch off (one chain per channel) and, for
// x_mono, on (one chain for both). The time is ours in stereo; the counters give each side's
// nanoseconds per channel frame, x_peer = ours / peer, and x_mono = our mono mode's cost / our
// stereo cost on the same two channels. Without the plugin or liblilv the benchmark skips with
// the host's reason.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectBrennik.h"
#include "Engine/Effect/BEffectLynsk.h"
#include "Engine/Voice/BProcessData.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "Lv2Host.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr const char* kBossDs1 = "http://guitarix.sourceforge.net/plugins/gx_bossds1_#_bossds1_";

void setKnobs(BEffectLynsk& fx, bool mono) { fx.SetLynsk(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mono); }
void setKnobs(BEffectBrennik& fx, bool mono) { fx.SetBrennik(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mono); }

template <class T>
struct Side {
    std::unique_ptr<T> fx;
    std::vector<std::vector<float>> out;
};

template <class T>
Side<T> makeSide(float rate, bool mono, int frames, std::vector<std::vector<float>>& in)
{
    tessora::bench::EnsureGlobalPool();
    Side<T> s;
    s.fx = std::make_unique<T>();
    s.fx->SetNumChannels(kChannels);
    s.fx->Initialize(rate);
    setKnobs(*s.fx, mono);
    s.fx->Reset();
    s.fx->SetBlockSize(frames);
    s.out.assign(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < kChannels; ++c) {
        s.fx->SetSourceBuffer(in[c].data(), c);
        s.fx->SetDestBuffer(s.out[c].data(), c);
    }
    return s;
}

template <class T>
void runBeside(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<bench::Lv2Host>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, kBossDs1, rate))
        return;
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    tessora::bench::FillNoise(in, 4242u, 0.5f);
    // BYPASS is the enabled switch: on
    tessora::bench::ConnectPeersPerChannel(peers,
                                           {{"LEVEL", -2.0f}, {"TONE", 0.5f}, {"DRIVE", 0.5f}, {"BYPASS", 1.0f}}, in,
                                           peerOut);
    Side<T> stereo = makeSide<T>(rate, false, frames, in);
    Side<T> mono = makeSide<T>(rate, true, frames, in);
    auto data = std::make_unique<BProcessData>();
    // Outside the timing: whatever either side sets up in its first block.
    stereo.fx->Process(*data, true);
    mono.fx->Process(*data, true);
    for (auto& p : peers)
        p->run(static_cast<std::uint32_t>(frames));

    tessora::bench::TimeBesidePeerWithMono(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { stereo.fx->Process(*data, true); },
        [&] { mono.fx->Process(*data, true); },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<std::uint32_t>(frames));
        },
        {stereo.out[0].data(), mono.out[0].data(), peerOut[0].data()});
}

void BM_LynskVsBossDs1(benchmark::State& state) { runBeside<BEffectLynsk>(state); }
void BM_BrennikVsBossDs1(benchmark::State& state) { runBeside<BEffectBrennik>(state); }

} // namespace

BENCHMARK(BM_LynskVsBossDs1)->Apply(tessora::bench::RateFrameRows);
BENCHMARK(BM_BrennikVsBossDs1)->Apply(tessora::bench::RateFrameRows);
