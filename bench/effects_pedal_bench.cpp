// The Yowlet wah beside guitarix's colour wah (gx_colwah, LV2) in one run: two channels of noise
// at 44.1 and 96 kHz, blocks of 64 to 1024 frames; the mono peer runs one instance per channel,
// fully wet. "Held" keeps the pedal still (the peer in its manual mode); "Swept" moves it every
// control step (ours modulated by a slow sine, so its filters are redesigned every frame; the
// peer in its automatic mode). The time is ours in stereo; the counters give each side's
// nanoseconds per channel frame, x_peer = ours / peer, and x_mono = our mono mode's cost / our
// stereo cost on the same two channels. Without the plugin or liblilv the benchmark skips with
// the host's reason.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/Voice/BProcessData.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "Lv2Host.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr const char* kColwah = "http://guitarix.sourceforge.net/plugins/gx_colwah_#_colwah_";

struct Side {
    std::unique_ptr<BEffectYowlet> fx;
    std::vector<std::vector<float>> out;
    std::vector<float> pedal; // one value per control step of a block; empty when held
};

Side makeSide(float rate, bool mono, bool swept, int frames, std::vector<std::vector<float>>& in)
{
    tessora::bench::EnsureGlobalPool();
    Side s;
    s.fx = std::make_unique<BEffectYowlet>();
    s.fx->SetNumChannels(kChannels);
    s.fx->Initialize(rate);
    s.fx->SetYowlet(0.5f, mono);
    s.fx->Reset();
    s.fx->SetBlockSize(frames);
    s.out.assign(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < kChannels; ++c) {
        s.fx->SetSourceBuffer(in[c].data(), c);
        s.fx->SetDestBuffer(s.out[c].data(), c);
    }
    if (swept) {
        s.pedal.assign(EngineConfig::kMaxBlockFrames / BEffectBase::kControlStepFrames + 1, 0.5f);
        s.fx->modPedal = s.pedal.data();
    }
    return s;
}

// A 1 Hz sweep of the pedal, advanced by one block's control steps.
void sweep(Side& s, double& phase, int frames, float rate)
{
    if (s.pedal.empty())
        return;
    const int steps = frames / BEffectBase::kControlStepFrames + 1;
    const double inc = 2.0 * 3.14159265358979 * BEffectBase::kControlStepFrames / rate;
    for (int i = 0; i < steps; ++i)
        s.pedal[static_cast<std::size_t>(i)] = 0.5f + 0.5f * static_cast<float>(std::sin(phase + inc * i));
    phase += inc * (frames / BEffectBase::kControlStepFrames);
}

void runBeside(benchmark::State& state, bool swept)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<bench::Lv2Host>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, kColwah, rate))
        return;
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    tessora::bench::FillNoise(in, 31337u, 0.7f);
    tessora::bench::ConnectPeersPerChannel(
        peers, {{"WAH", 0.5f}, {"MODE", swept ? 1.0f : 0.0f}, {"MODEL", 0.0f}, {"WET_DRY", 100.0f}}, in, peerOut);
    Side stereo = makeSide(rate, false, swept, frames, in);
    Side mono = makeSide(rate, true, swept, frames, in);
    auto data = std::make_unique<BProcessData>();
    // Outside the timing: whatever either side sets up in its first block.
    stereo.fx->Process(*data, true);
    mono.fx->Process(*data, true);
    for (auto& p : peers)
        p->run(static_cast<std::uint32_t>(frames));

    double phaseStereo = 0.0, phaseMono = 0.0;
    tessora::bench::TimeBesidePeerWithMono(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels,
        [&] {
            sweep(stereo, phaseStereo, frames, rate);
            stereo.fx->Process(*data, true);
        },
        [&] {
            sweep(mono, phaseMono, frames, rate);
            mono.fx->Process(*data, true);
        },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<std::uint32_t>(frames));
        },
        {stereo.out[0].data(), mono.out[0].data(), peerOut[0].data()});
}

void BM_YowletHeldVsColwah(benchmark::State& state) { runBeside(state, false); }
void BM_YowletSweptVsColwah(benchmark::State& state) { runBeside(state, true); }

} // namespace

BENCHMARK(BM_YowletHeldVsColwah)->Apply(tessora::bench::RateFrameRows);
BENCHMARK(BM_YowletSweptVsColwah)->Apply(tessora::bench::RateFrameRows);
