// The saturating compressor core beside zam-plugins' ZamComp followed by ZamTube on the same
// block (LADSPA, both mono: one instance of each per channel, ZamComp's side-chain input fed
// silence and switched off): stereo noise at 48 and 96 kHz, both sides compressing (our compress
// macro at 0.6, ZamComp at ratio 4 about 10 dB over its threshold) and saturating (each of our
// three models in turn), blocks of 32 (as the wrapper drives the core) to 1024 frames. Our side
// runs as the wrapper does: a control step, then up to 32 frames. The time is ours; the counters
// give each side's nanoseconds per channel frame (the peer's also per stage) and x_peer = ours /
// peer. Without the plugins the
// benchmark skips with the host's reason.

#include <benchmark/benchmark.h>

#include "dsp/Bramblor_CompXT.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kChannels = 2;
using OV::DSP::CSL::Bramblor_CompXTWrapper;

// Selector values of the saturation model: 0 tube, 0.5 polynomial, 1 harmonics.
constexpr float kModels[] = {0.0f, 0.5f, 1.0f};

std::unique_ptr<Bramblor_CompXTWrapper> makeCore(float rate, float model)
{
    auto core = std::make_unique<Bramblor_CompXTWrapper>();
    core->onInit();
    core->onSuspend();
    core->onSetSampleRate(rate, 32);
    const std::pair<unsigned, float> sent[] = {{25, 0.5f}, {49, 0.5f}, {52, 0.5f}, {4, 0.3f}, {3, 0.5f},
                                               {44, 0.6f}, {18, 0.0f}, {10, 0.0f}, {21, 0.5f}, {5, 0.0f},
                                               {12, model}, {15, 0.5f}, {11, 1.0f}};
    for (const auto& [index, value] : sent)
        core->setParameter(index, value);
    core->onReset();
    core->onResume();
    return core;
}

void runCore(Bramblor_CompXTWrapper& core, const float* const* in, float* const* out, int frames)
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

void BM_SaturatingCompVsZamCompZamTube(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const float model = kModels[state.range(2)];
    const auto peerRate = static_cast<unsigned long>(rate);
    std::vector<std::unique_ptr<bench::LadspaHost>> comps, tubes;
    if (!tessora::bench::OpenPeers(state, kChannels, comps, "ZamComp-ladspa.so", "ZamComp", peerRate) ||
        !tessora::bench::OpenPeers(state, kChannels, tubes, "ZamTube-ladspa.so", "ZamTube", peerRate))
        return;
    std::vector<std::vector<float>> in(kChannels + 2, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> between(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    std::vector<float> silence(frames, 0.0f);
    tessora::bench::FillNoise(in, 2026u, 0.5f);
    for (auto& k : {2, 3})
        std::fill(in[k].begin(), in[k].end(), 0.0f);
    for (int c = 0; c < kChannels; ++c) {
        bench::LadspaHost& comp = *comps[c];
        comp.setControl("Attack", 3.0f);
        comp.setControl("Release", 400.0f);
        comp.setControl("Knee", 0.0f);
        comp.setControl("Ratio", 4.0f);
        comp.setControl("Threshold", -24.0f);
        comp.setControl("Makeup", 0.0f);
        comp.setControl("Sidechain", 0.0f);
        comp.connectInput(0, in[c].data());
        comp.connectInput(1, silence.data());
        comp.connectOutput(0, between[c].data());
        comp.activate();
        bench::LadspaHost& tube = *tubes[c];
        tube.setControl("Tube Drive", 5.0f);
        tube.connectInput(0, between[c].data());
        tube.connectOutput(0, peerOut[c].data());
        tube.activate();
    }

    const auto core = makeCore(rate, model);
    const float* inPtr[kChannels + 2] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outPtr[kChannels] = {out[0].data(), out[1].data()};

    // The peer's two stages are timed one after the other on the same block; x_peer is ours over
    // their sum, and each stage's share is shown beside it.
    double oursNs = 0.0, compNs = 0.0, tubeNs = 0.0;
    const std::int64_t blocks = tessora::bench::TimeSides(
        state, tessora::bench::BlocksPerTiming(frames), [&] { runCore(*core, inPtr, outPtr, frames); },
        [&] {
            for (int c = 0; c < kChannels; ++c)
                comps[c]->run(static_cast<unsigned long>(frames));
        },
        [&] {
            for (int c = 0; c < kChannels; ++c)
                tubes[c]->run(static_cast<unsigned long>(frames));
        },
        {out[0].data(), peerOut[0].data()}, oursNs, compNs, tubeNs);
    tessora::bench::ReportPeerCounters(state, static_cast<double>(blocks), frames, kChannels, oursNs, compNs + tubeNs);
    const double chFrames = static_cast<double>(blocks) * frames * kChannels;
    state.counters["zamcomp_ns_per_chframe"] = compNs / chFrames;
    state.counters["zamtube_ns_per_chframe"] = tubeNs / chFrames;
}

void PeerRows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000})
        for (const int frames : {32, 256, 1024})
            for (const int model : {0, 1, 2})
                b->Args({rate, frames, model});
    b->ArgNames({"rate", "frames", "model"});
}

} // namespace

BENCHMARK(BM_SaturatingCompVsZamCompZamTube)->Apply(PeerRows)->UseManualTime();
