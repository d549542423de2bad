// The transient designer core beside swh's "transient" (LADSPA, mono: one instance per channel),
// noise at 48 and 96 kHz on one and two channels, blocks of 32 to 1024 frames, the core driven as
// its effect wrapper drives it (a control tick, then up to 32 frames). Attack and sustain are away
// from neutral so that the whole gain path runs; the smooth-detection rows run the other variant
// family. The time is ours; the counters give each side's nanoseconds per channel frame and
// x_peer = ours / peer (target <= 1). Both run under the engine's audio floating-point
// environment. Without the plugin the benchmark skips with the host's reason.

#include <benchmark/benchmark.h>

#include "dsp/TranDes.h"
#include "gp/FloatEnv.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kTick = 32;

void BM_TranDesVsSwhTransient(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    const bool smooth = state.range(3) != 0;
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, channels, peers, "transient_1206.so", "transient",
                                   static_cast<unsigned long>(rate)))
        return;
    std::vector<std::vector<float>> in(channels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(channels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 4242u, 0.5f);
    tessora::bench::ConnectPeersPerChannel(peers, {{"Attack speed", 0.6f}, {"Sustain time", -0.4f}, {"Input", 0.5f}},
                                           in, peerOut);

    auto core = std::make_unique<OV::DSP::TranDes>();
    core->setNumInputChannels(static_cast<unsigned>(channels));
    core->setNumOutputChannels(static_cast<unsigned>(channels));
    core->onInit();
    core->onSetSampleRate(rate, kTick);
    core->onReset();
    core->setParameter(OV::DSP::TranDes::kAttack, 0.8f);
    core->setParameter(OV::DSP::TranDes::kSustain, 0.3f);
    core->setParameter(OV::DSP::TranDes::kGain, 0.5f);
    core->setParameter(OV::DSP::TranDes::kSmooth, smooth ? 1.0f : 0.0f);
    core->onResume();
    const float* inPtr[2] = {in[0].data(), channels > 1 ? in[1].data() : nullptr};
    float* outPtr[2] = {out[0].data(), channels > 1 ? out[1].data() : nullptr};

    // Both sides in the floating-point environment the engine gives every audio block (flush to
    // zero, denormals are zero): the followers' and high-passes' decays would otherwise turn
    // denormal on a long run.
    OV::GP::FloatEnvScope audioEnvironment;
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, channels,
        [&] {
            for (int pos = 0; pos < frames; pos += kTick) {
                core->processControlRate();
                const float* ip[2] = {inPtr[0] + pos, channels > 1 ? inPtr[1] + pos : nullptr};
                float* op[2] = {outPtr[0] + pos, channels > 1 ? outPtr[1] + pos : nullptr};
                core->processAudio(ip, op, static_cast<unsigned>(std::min(kTick, frames - pos)), nullptr, 0);
            }
        },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        },
        {out[0].data(), peerOut[0].data()});
}

void Rows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000})
        for (const int channels : {1, 2})
            for (const int frames : {32, 256, 1024})
                b->Args({rate, frames, channels, 0});
    for (const int rate : {48000, 96000})
        b->Args({rate, 256, 2, 1});
    b->ArgNames({"rate", "frames", "channels", "smooth"})->UseManualTime();
}

} // namespace

BENCHMARK(BM_TranDesVsSwhTransient)->Apply(Rows);
