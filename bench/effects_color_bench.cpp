// The lo-fi effect beside swh's decimator and the saturation (and the distortion) beside swh's
// valve, in one run: two channels of noise at 44.1 kHz, blocks of 32 to 1024 frames; the mono
// peers run one instance per channel. The time is ours; the counters give each side's nanoseconds
// per channel frame and x_peer = ours / peer. Without a plugin the benchmark skips with the
// host's reason.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kChannels = 2;

struct Peer {
    const char* library;
    const char* label;
    std::vector<std::pair<const char*, float>> controls;
};

void runBeside(benchmark::State& state, BEffectBase& fx, const Peer& peerSpec)
{
    const int frames = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, peerSpec.library, peerSpec.label,
                                   static_cast<unsigned long>(kRate)))
        return;
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 31337u, 0.7f);
    fx.SetNumChannels(kChannels);
    fx.SetBlockSize(frames);
    for (int c = 0; c < kChannels; ++c) {
        fx.SetSourceBuffer(in[c].data(), c);
        fx.SetDestBuffer(out[c].data(), c);
        for (const auto& [name, value] : peerSpec.controls)
            peers[c]->setControl(name, value);
        peers[c]->connectInput(0, in[c].data());
        peers[c]->connectOutput(0, peerOut[c].data());
        peers[c]->activate();
    }
    auto data = std::make_unique<BProcessData>();

    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { fx.Process(*data, true); },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        },
        {out[0].data(), peerOut[0].data()});
}

// Takes its values through the parameter block, as the engine applies them.
template <class Fx>
std::unique_ptr<Fx> made(std::int32_t type, const std::function<void(BParFX&)>& values)
{
    tessora::bench::EnsureGlobalPool();
    auto fx = std::make_unique<Fx>();
    fx->SetNumChannels(kChannels);
    fx->Initialize(kRate);
    BParFX block;
    block.effectType = type;
    values(block);
    block.SetObj(nullptr, fx.get());
    fx->Reset();
    return fx;
}

// 8 bits at a quarter of the rate, no noise.
void BM_LoFiVsDecimator(benchmark::State& state)
{
    auto fx = made<BEffectLoFi>(BParFX::typeLoFi, [](BParFX& b) {
        b.lofi.bits = 0.5f;
        b.lofi.downSample = 0.25f;
        b.lofi.noiseLevel = 0.0f;
        b.lofi.noiseColor = 0.2f;
    });
    runBeside(state, *fx, {"decimator_1202.so", "decimator", {{"Bit depth", 8.0f}, {"Sample rate (Hz)", kRate / 4}}});
}

void BM_SaturationVsValve(benchmark::State& state)
{
    auto fx = made<BEffectShaper>(BParFX::typeSaturation, [](BParFX& b) {
        b.shaper.shape = 0.5f;
        b.shaper.type = 0;
    });
    runBeside(state, *fx, {"valve_1209.so", "valve", {{"Distortion level", 0.5f}, {"Distortion character", 0.5f}}});
}

void BM_DistortionVsValve(benchmark::State& state)
{
    auto fx = made<BEffectDist>(BParFX::typeDistortion, [](BParFX& b) {
        b.distortion.drive = 0.5f;
        b.distortion.damping = 0.3f;
        b.distortion.type = 0;
    });
    runBeside(state, *fx, {"valve_1209.so", "valve", {{"Distortion level", 0.5f}, {"Distortion character", 0.5f}}});
}

} // namespace

BENCHMARK(BM_LoFiVsDecimator)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
BENCHMARK(BM_SaturationVsValve)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
BENCHMARK(BM_DistortionVsValve)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
