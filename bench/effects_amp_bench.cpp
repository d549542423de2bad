// The amplifier models beside Debian's amp plugins, in one run: two channels of noise at 44.1 and
// 96 kHz in blocks of 256 frames. Harrik runs beside caps' AmpVTS (LADSPA, one instance per
// channel, oversampling control "over" = 1, its four-times setting) and beside guitarix's
// gx_amp_stereo (LV2, one stereo instance, its default model, tone stack and cabinet). The time
// is ours in stereo; the counters give each side's nanoseconds per channel frame, x_peer = ours /
// peer and x_mono = our mono-switch cost / our stereo cost. Without a plugin the benchmark skips
// with the host's reason.
// Both sides run in the engine's block environment (denormals flushed).

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectHarrik.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"

#include "gp/FloatEnv.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "LadspaHost.h"
#include "Lv2Host.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = 256;

// One amp model with its parameter block applied as the engine applies it, over the buffers.
template <class Fx>
std::unique_ptr<Fx> made(float rate, std::int32_t type, const std::function<void(BParFX&)>& values,
                         std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out)
{
    tessora::bench::EnsureGlobalPool();
    auto fx = std::make_unique<Fx>();
    fx->SetNumChannels(kChannels);
    fx->Initialize(rate);
    BParFX block;
    block.effectType = type;
    values(block);
    block.SetObj(nullptr, fx.get());
    fx->Reset();
    fx->SetBlockSize(kFrames);
    for (int c = 0; c < kChannels; ++c) {
        fx->SetSourceBuffer(in[c].data(), c);
        fx->SetDestBuffer(out[c].data(), c);
    }
    return fx;
}

// Times `stereo`, `mono` and `peer` block by block over the same input; `peer` runs one block of
// kFrames frames on every channel.
void runBeside(benchmark::State& state, BEffectBase& stereo, BEffectBase& mono,
               const std::function<void()>& peer)
{
    auto data = std::make_unique<BProcessData>();
    // Both sides in the floating-point environment the engine gives every block.
    OV::GP::FloatEnvScope fenv;
    using Clock = std::chrono::steady_clock;
    double oursNs = 0.0, monoNs = 0.0, peerNs = 0.0;
    std::int64_t blocks = 0;
    constexpr int kReps = 8;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kReps; ++r) {
            stereo.SetHasSignal(true);
            stereo.Process(*data, true);
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < kReps; ++r) {
            mono.SetHasSignal(true);
            mono.Process(*data, true);
        }
        const auto t2 = Clock::now();
        for (int r = 0; r < kReps; ++r)
            peer();
        const auto t3 = Clock::now();
        const double ours = std::chrono::duration<double, std::nano>(t1 - t0).count();
        oursNs += ours;
        monoNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        peerNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
        blocks += kReps;
        state.SetIterationTime(ours * 1e-9);
    }
    tessora::bench::ReportPeerCounters(state, static_cast<double>(blocks), kFrames, kChannels, oursNs, peerNs);
    state.counters["x_mono"] = oursNs > 0.0 ? monoNs / oursNs : 0.0;
}

struct Buffers {
    std::vector<std::vector<float>> in = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> monoOut = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> peerOut = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    Buffers() { tessora::bench::FillNoise(in, 4711u, 0.3f); }
};

std::function<void(BParFX&)> harrikValues(bool mono)
{
    return [mono](BParFX& b) {
        b.harrik.voicing = true;
        b.harrik.hk_prevolume = 0.5f;
        b.harrik.hk_master = 0.5f;
        b.harrik.hk_bass = 0.5f;
        b.harrik.hk_mid = 0.5f;
        b.harrik.hk_treble = 0.5f;
        b.harrik.hk_presence = 0.5f;
        b.harrik.mono = mono;
    };
}

void BM_HarrikVsAmpVTS(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    Buffers buf;
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    for (int c = 0; c < kChannels; ++c) {
        peers.push_back(std::make_unique<bench::LadspaHost>("caps.so", "AmpVTS", static_cast<unsigned long>(rate)));
        bench::LadspaHost& p = *peers.back();
        if (!p.ok()) {
            state.SkipWithError(p.error().c_str());
            return;
        }
        p.setControl("over", 1.0f);
        p.setControl("gain", 0.5f);
        p.connectInput(0, buf.in[c].data());
        p.connectOutput(0, buf.peerOut[c].data());
        p.activate();
    }
    auto stereo = made<BEffectHarrik>(rate, BParFX::typeHarrik, harrikValues(false), buf.in, buf.out);
    auto mono = made<BEffectHarrik>(rate, BParFX::typeHarrik, harrikValues(true), buf.in, buf.monoOut);
    runBeside(state, *stereo, *mono, [&] {
        for (auto& p : peers)
            p->run(kFrames);
    });
}

void BM_HarrikVsGxAmpStereo(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    Buffers buf;
    bench::Lv2Host peer("http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST", rate, kFrames);
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    for (std::size_t c = 0; c < std::min<std::size_t>(kChannels, peer.numAudioInputs()); ++c)
        peer.connectInput(c, buf.in[c].data());
    for (std::size_t c = 0; c < std::min<std::size_t>(kChannels, peer.numAudioOutputs()); ++c)
        peer.connectOutput(c, buf.peerOut[c].data());
    peer.activate();
    auto stereo = made<BEffectHarrik>(rate, BParFX::typeHarrik, harrikValues(false), buf.in, buf.out);
    auto mono = made<BEffectHarrik>(rate, BParFX::typeHarrik, harrikValues(true), buf.in, buf.monoOut);
    runBeside(state, *stereo, *mono, [&] { peer.run(kFrames); });
}

} // namespace

BENCHMARK(BM_HarrikVsAmpVTS)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_HarrikVsGxAmpStereo)->Arg(44100)->Arg(96000)->UseManualTime();
