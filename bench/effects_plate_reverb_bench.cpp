// The Plate Reverb effect beside two plate reverbs of Debian's plugin packages, in one run each:
// caps' PlateX2 (LADSPA) and dragonfly's plate (LV2). Two channels of noise at 48 and 96 kHz in
// blocks of 64, 256 and 1024 frames, wet only on every side, decay about two seconds. The time
// is ours; the counters give each side's nanoseconds per channel frame and x_peer = ours / peer.
// Without a plugin its benchmark skips with the host's reason. BM_PlateReverbTailVsSignal times
// the effect on silence long after a signal (where a tail without denormal care would crawl
// through subnormal numbers) beside the same effect on noise: x_signal = tail / signal, <= 1.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "LadspaHost.h"
#include "Lv2Host.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;

struct Ours {
    std::unique_ptr<BEffectPlateReverb> fx;
    std::vector<std::vector<float>> out;
    std::unique_ptr<BProcessData> data;
};

Ours makeOurs(float rate, int frames, std::vector<std::vector<float>>& in)
{
    tessora::bench::EnsureGlobalPool();
    Ours s;
    s.fx = std::make_unique<BEffectPlateReverb>();
    s.fx->SetNumChannels(kChannels);
    s.fx->Initialize(rate);
    s.fx->SetBlockSize(frames);
    BParFX block;
    block.effectType = BParFX::typePlateReverb;
    block.plateReverb.pr_decay = 0.25f; // 2156 ms low-band decay
    block.plateReverb.pr_lowshelf = 0.16363636f;
    block.plateReverb.pr_hidamp = 0.5f;
    block.plateReverb.pr_predelay = 0.1f;
    block.plateReverb.pr_stereo = 1.0f;
    block.SetObj(nullptr, s.fx.get());
    s.out.assign(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < kChannels; ++c) {
        s.fx->SetSourceBuffer(in[c].data(), c);
        s.fx->SetDestBuffer(s.out[c].data(), c);
    }
    s.fx->SetHasSignal(true);
    s.data = std::make_unique<BProcessData>();
    // Outside the timing: the parameter ramps of the first 20 ms.
    for (int n = 0; n < static_cast<int>(rate * 0.05f); n += frames)
        s.fx->Process(*s.data, true);
    return s;
}

template <class Peer>
void timeBeside(benchmark::State& state, float rate, int frames, std::vector<std::vector<float>>& in, Peer& peer)
{
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    tessora::bench::ConnectPeerAcrossChannels(peer, in, peerOut);
    Ours ours = makeOurs(rate, frames, in);
    for (int n = 0; n < static_cast<int>(rate * 0.05f); n += frames)
        peer.run(static_cast<std::uint32_t>(frames));
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { ours.fx->Process(*ours.data, true); },
        [&] { peer.run(static_cast<std::uint32_t>(frames)); }, {ours.out[0].data(), peerOut[0].data()});
}

void BM_PlateReverbVsPlateX2(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    bench::LadspaHost peer("caps.so", "PlateX2", static_cast<unsigned long>(rate));
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    tessora::bench::FillNoise(in, 4848u, 0.5f);
    peer.setControl("bandwidth", 0.5f);
    peer.setControl("tail", 0.5f);
    peer.setControl("damping", 0.5f);
    peer.setControl("blend", 1.0f);
    timeBeside(state, rate, frames, in, peer);
}

void BM_PlateReverbVsDragonflyPlate(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    bench::Lv2Host peer("urn:dragonfly:plate", rate);
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    tessora::bench::FillNoise(in, 4848u, 0.5f);
    peer.setControl("dry_level", 0.0f);
    peer.setControl("early_level", 100.0f);
    peer.setControl("decay", 2.0f);
    peer.setControl("predelay", 25.0f);
    timeBeside(state, rate, frames, in, peer);
}

void BM_PlateReverbTailVsSignal(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::vector<float>> noise(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> silence(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    tessora::bench::FillNoise(noise, 4848u, 0.5f);
    Ours signal = makeOurs(rate, frames, noise);
    std::vector<std::vector<float>> tailIn = noise;
    Ours tail = makeOurs(rate, frames, tailIn);
    for (int n = 0; n < static_cast<int>(rate); n += frames)
        tail.fx->Process(*tail.data, true);
    // 30 s of silence at the same settings: the low band's 2156 ms per 60 dB takes the tail past
    // the smallest normal number (about -758 dB).
    for (auto& ch : tailIn)
        std::fill(ch.begin(), ch.end(), 0.0f);
    for (int n = 0; n < static_cast<int>(rate * 30.0f); n += frames)
        tail.fx->Process(*tail.data, true);
    double tailNs = 0.0, monoNs = 0.0, signalNs = 0.0;
    const std::int64_t blocks = tessora::bench::TimeSides(
        state, tessora::bench::BlocksPerTiming(frames), [&] { signal.fx->Process(*signal.data, true); }, [] {},
        [&] { tail.fx->Process(*tail.data, true); }, {tail.out[0].data(), signal.out[0].data()}, signalNs, monoNs,
        tailNs);
    const double chFrames = static_cast<double>(blocks) * frames * kChannels;
    state.counters["tail_ns_per_chframe"] = tailNs / chFrames;
    state.counters["signal_ns_per_chframe"] = signalNs / chFrames;
    state.counters["x_signal"] = signalNs > 0.0 ? tailNs / signalNs : 0.0;
}

// The effect while its decay moves all the time (a new value every 20 ms, as a slow modulation
// would give), beside the same effect at rest: x_steady = moving / steady.
void BM_PlateReverbMovingDecay(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::vector<float>> noise(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    tessora::bench::FillNoise(noise, 4848u, 0.5f);
    Ours steady = makeOurs(rate, frames, noise);
    Ours moving = makeOurs(rate, frames, noise);
    const int period = static_cast<int>(rate * 0.02f);
    int sinceChange = 0;
    float decay = 0.25f;
    double movingNs = 0.0, monoNs = 0.0, steadyNs = 0.0;
    const std::int64_t blocks = tessora::bench::TimeSides(
        state, tessora::bench::BlocksPerTiming(frames),
        [&] {
            if ((sinceChange += frames) >= period) {
                sinceChange = 0;
                decay = decay > 0.5f ? 0.25f : decay + 0.05f;
                moving.fx->setParameter(1, decay);
            }
            moving.fx->Process(*moving.data, true);
        },
        [] {}, [&] { steady.fx->Process(*steady.data, true); }, {moving.out[0].data(), steady.out[0].data()},
        movingNs, monoNs, steadyNs);
    const double chFrames = static_cast<double>(blocks) * frames * kChannels;
    state.counters["moving_ns_per_chframe"] = movingNs / chFrames;
    state.counters["steady_ns_per_chframe"] = steadyNs / chFrames;
    state.counters["x_steady"] = steadyNs > 0.0 ? movingNs / steadyNs : 0.0;
}

void Rows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000})
        for (const int frames : {64, 256, 1024})
            b->Args({rate, frames});
    b->ArgNames({"rate", "frames"})->UseManualTime();
}

} // namespace

BENCHMARK(BM_PlateReverbVsPlateX2)->Apply(Rows);
BENCHMARK(BM_PlateReverbVsDragonflyPlate)->Apply(Rows);
BENCHMARK(BM_PlateReverbTailVsSignal)->Apply(Rows);
BENCHMARK(BM_PlateReverbMovingDecay)->Apply(Rows);
