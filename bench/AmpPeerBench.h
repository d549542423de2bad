#pragma once
// The harness the amplifier models share when they run beside Debian's amp plugins: two channels
// of noise in blocks of 256 frames, the model in stereo and with its mono switch, and the peer
// (caps' AmpVTS per channel or guitarix's gx_amp_stereo) over the same input. The time is ours
// in stereo; the counters are the peer ones plus x_mono = mono-switch cost / stereo cost.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectBase.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"

#include "gp/FloatEnv.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "LadspaHost.h"
#include "Lv2Host.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tessora::bench {

constexpr int kAmpChannels = 2;
constexpr int kAmpFrames = 256;

struct AmpBuffers {
    using Channels = std::vector<std::vector<float>>;
    Channels in = Channels(kAmpChannels, std::vector<float>(kAmpFrames));
    Channels out = Channels(kAmpChannels, std::vector<float>(kAmpFrames));
    Channels monoOut = Channels(kAmpChannels, std::vector<float>(kAmpFrames));
    Channels peerOut = Channels(kAmpChannels, std::vector<float>(kAmpFrames));
    AmpBuffers() { FillNoise(in, 4711u, 0.3f); }
};

// One amp model with its parameter block applied as the engine applies it, over the buffers.
template <class Fx>
std::unique_ptr<Fx> MakeAmp(float rate, std::int32_t type, const std::function<void(BParFX&)>& values,
                            std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out)
{
    EnsureGlobalPool();
    auto fx = std::make_unique<Fx>();
    fx->SetNumChannels(kAmpChannels);
    fx->Initialize(rate);
    BParFX block;
    block.effectType = type;
    values(block);
    block.SetObj(nullptr, fx.get());
    fx->Reset();
    fx->SetBlockSize(kAmpFrames);
    for (int c = 0; c < kAmpChannels; ++c) {
        fx->SetSourceBuffer(in[c].data(), c);
        fx->SetDestBuffer(out[c].data(), c);
    }
    return fx;
}

// A model's maker: the model over `in` into `out`, with its mono switch set to `mono`.
using AmpMaker = std::function<std::unique_ptr<BEffectBase>(float rate, bool mono, std::vector<std::vector<float>>& in,
                                                            std::vector<std::vector<float>>& out)>;

template <class Fx>
AmpMaker AmpMakerOf(std::int32_t type, std::function<void(BParFX&)> (*values)(bool mono))
{
    return [type, values](float rate, bool mono, std::vector<std::vector<float>>& in,
                          std::vector<std::vector<float>>& out) -> std::unique_ptr<BEffectBase> {
        return MakeAmp<Fx>(rate, type, values(mono), in, out);
    };
}

// Times `stereo`, `mono` and `peer` block by block over the same input; `peer` runs one block of
// kAmpFrames frames on every channel. `prime` runs one untimed block on every side first, for
// models and plugins that do their set-up in their first run.
inline void RunAmpBeside(benchmark::State& state, BEffectBase& stereo, BEffectBase& mono,
                         const std::function<void()>& peer, bool prime)
{
    auto data = std::make_unique<BProcessData>();
    // Both sides in the floating-point environment the engine gives every block.
    OV::GP::FloatEnvScope fenv;
    if (prime) {
        stereo.Process(*data, true);
        mono.Process(*data, true);
        peer();
    }
    TimeBesidePeerWithMono(
        state, 8, kAmpFrames, kAmpChannels,
        [&] {
            stereo.SetHasSignal(true);
            stereo.Process(*data, true);
        },
        [&] {
            mono.SetHasSignal(true);
            mono.Process(*data, true);
        },
        peer, {});
}

// One caps LADSPA plugin `label` per channel, from buf.in into buf.peerOut, its `controls` set
// in order. On a plugin that fails to load the benchmark skips with the host's reason and this
// returns false.
inline bool OpenCapsPerChannel(benchmark::State& state, const char* label, float rate,
                               std::initializer_list<std::pair<const char*, float>> controls, AmpBuffers& buf,
                               std::vector<std::unique_ptr<::bench::LadspaHost>>& peers)
{
    if (!OpenPeers(state, kAmpChannels, peers, "caps.so", label, static_cast<unsigned long>(rate)))
        return false;
    ConnectPeersPerChannel(peers, controls, buf.in, buf.peerOut);
    return true;
}

// The model beside caps' AmpVTS, one instance per channel at "over" = 1 (its four-times setting).
inline void RunAmpVsAmpVTS(benchmark::State& state, const AmpMaker& make, bool prime = false)
{
    const float rate = static_cast<float>(state.range(0));
    AmpBuffers buf;
    std::vector<std::unique_ptr<::bench::LadspaHost>> peers;
    if (!OpenCapsPerChannel(state, "AmpVTS", rate, {{"over", 1.0f}, {"gain", 0.5f}}, buf, peers))
        return;
    auto stereo = make(rate, false, buf.in, buf.out);
    auto mono = make(rate, true, buf.in, buf.monoOut);
    RunAmpBeside(
        state, *stereo, *mono,
        [&] {
            for (auto& p : peers)
                p->run(kAmpFrames);
        },
        prime);
}

// The model beside guitarix's gx_amp_stereo, one stereo instance with its defaults.
inline void RunAmpVsGxAmpStereo(benchmark::State& state, const AmpMaker& make, bool prime = false)
{
    const float rate = static_cast<float>(state.range(0));
    AmpBuffers buf;
    ::bench::Lv2Host peer("http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST", rate, kAmpFrames);
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    for (std::size_t c = 0; c < std::min<std::size_t>(kAmpChannels, peer.numAudioInputs()); ++c)
        peer.connectInput(c, buf.in[c].data());
    for (std::size_t c = 0; c < std::min<std::size_t>(kAmpChannels, peer.numAudioOutputs()); ++c)
        peer.connectOutput(c, buf.peerOut[c].data());
    peer.activate();
    auto stereo = make(rate, false, buf.in, buf.out);
    auto mono = make(rate, true, buf.in, buf.monoOut);
    RunAmpBeside(state, *stereo, *mono, [&] { peer.run(kAmpFrames); }, prime);
}

} // namespace tessora::bench
