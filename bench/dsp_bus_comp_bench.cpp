// The console bus compressor core beside zam-plugins' ZamCompX2 (LADSPA, one stereo instance,
// its side-chain input fed silence and switched off): stereo noise at 48 and 96 kHz, both
// compressing (ratio 4, about 10 dB over the threshold, 3 ms attack, 400 ms release), blocks of
// 32 (as the wrapper drives the core) to 1024 frames. Our side runs as the wrapper does: a
// control step, then up to 32 frames. The time is ours; the counters give each side's
// nanoseconds per channel frame and x_peer = ours / peer. A second row set runs linked against
// unlinked channels with the key on. Without the plugin the benchmark skips with the host's
// reason.

#include <benchmark/benchmark.h>

#include "dsp/G_BusComp.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
using OV::DSP::CSL::G_BusComp;

std::unique_ptr<G_BusComp> makeCore(float rate, bool link, bool key)
{
    auto core = std::make_unique<G_BusComp>();
    core->setNumInputChannels(key ? kChannels + 2 : kChannels);
    core->setNumOutputChannels(kChannels);
    core->onInit();
    core->onSetSampleRate(rate, 32);
    core->onReset();
    core->setParameter(G_BusComp::kThreshold, 0.3f);
    core->setParameter(G_BusComp::kMakeup, 0.4f);
    core->setParameter(G_BusComp::kAttack, G_BusComp::UnityToNat_5Step(0.5f));  // 3 ms
    core->setParameter(G_BusComp::kRelease, G_BusComp::UnityToNat_5Step(0.4f)); // 400 (25 ms)
    core->setParameter(G_BusComp::kRatio, G_BusComp::UnityToNat_5Step(0.5f));   // 4
    core->setParameter(G_BusComp::kLink, link ? 1.0f : 0.0f);
    core->setParameter(G_BusComp::kExternalKey, key ? 1.0f : 0.0f);
    core->setParameter(G_BusComp::kMix, 1.0f);
    core->onResume();
    return core;
}

void runCore(G_BusComp& core, const float* const* in, float* const* out, int frames)
{
    const float* ip[kChannels + 2];
    float* op[kChannels];
    for (int done = 0; done < frames; done += 32) {
        const int n = std::min(32, frames - done);
        for (int c = 0; c < kChannels + 2; ++c)
            ip[c] = in[c] + done;
        for (int c = 0; c < kChannels; ++c)
            op[c] = out[c] + done;
        core.processControlRate();
        core.processAudio(ip, op, static_cast<unsigned>(n), nullptr, 0);
    }
}

void BM_BusCompVsZamCompX2(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, 1, peers, "ZamCompX2-ladspa.so", "ZamCompX2", static_cast<unsigned long>(rate)))
        return;
    bench::LadspaHost& peer = *peers[0];
    std::vector<std::vector<float>> in(kChannels + 2, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    std::vector<float> silence(frames, 0.0f);
    tessora::bench::FillNoise(in, 2024u, 0.5f);
    peer.setControl("Attack", 3.0f);
    peer.setControl("Release", 400.0f);
    peer.setControl("Knee", 0.0f);
    peer.setControl("Ratio", 4.0f);
    peer.setControl("Threshold", -24.0f);
    peer.setControl("Makeup", 0.0f);
    peer.setControl("Stereo Detection", 1.0f);
    peer.setControl("Sidechain", 0.0f);
    for (int c = 0; c < kChannels; ++c) {
        peer.connectInput(c, in[c].data());
        peer.connectOutput(c, peerOut[c].data());
    }
    peer.connectInput(2, silence.data());
    peer.activate();

    const auto core = makeCore(rate, true, false);
    const float* inPtr[kChannels + 2] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outPtr[kChannels] = {out[0].data(), out[1].data()};

    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { runCore(*core, inPtr, outPtr, frames); },
        [&] { peer.run(static_cast<unsigned long>(frames)); }, {out[0].data(), peerOut[0].data()});
}

// Our modes beside the linked stereo path: x_peer here is this mode / linked stereo.
void BM_BusCompModes(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const bool link = state.range(1) != 0;
    const bool key = state.range(2) != 0;
    constexpr int kFrames = 256;
    std::vector<std::vector<float>> in(kChannels + 2, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kFrames));
    tessora::bench::FillNoise(in, 77u, 0.5f);
    const auto core = makeCore(rate, link, key);
    const auto base = makeCore(rate, true, false);
    const float* inPtr[kChannels + 2] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outPtr[kChannels] = {out[0].data(), out[1].data()};
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(kFrames), kFrames, kChannels,
        [&] { runCore(*core, inPtr, outPtr, kFrames); }, [&] { runCore(*base, inPtr, outPtr, kFrames); },
        {out[0].data()});
}

void PeerRows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000})
        for (const int frames : {32, 256, 1024})
            b->Args({rate, frames});
}

} // namespace

BENCHMARK(BM_BusCompVsZamCompX2)->Apply(PeerRows)->UseManualTime();
BENCHMARK(BM_BusCompModes)->Args({48000, 0, 0})->Args({48000, 1, 1})->Args({48000, 0, 1})->UseManualTime();
