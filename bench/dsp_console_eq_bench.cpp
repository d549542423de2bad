// The console equaliser core (G mode, four bells, no filters) beside caps' Eq4p (LADSPA, mono:
// one instance per channel, all four bands bells), two channels of noise at 48 and 96 kHz in
// blocks of 32 to 1024 frames, cut into control blocks of 32 frames as the effect drives the
// core. The time is ours (the block variant); the counters give each side's nanoseconds per
// channel frame and x_peer = ours / peer. The ramp row runs the same blocks while a gain glides
// all the time (a new target every 16 control blocks, so every band is redesigned per sample):
// x_ramp = ramp cost / block cost. Without the plugin the benchmark skips with the host's reason.

#include <benchmark/benchmark.h>

#include "dsp/G_EQ.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr unsigned kControlBlock = 32;

std::unique_ptr<OV::DSP::CSL::G_EQ> makeEq(float rate)
{
    using E = OV::DSP::CSL::G_EQ;
    auto eq = std::make_unique<E>(true);
    eq->onInit();
    eq->setNumInputChannels(kChannels);
    eq->setNumOutputChannels(kChannels);
    eq->onSetSampleRate(rate, static_cast<int>(kControlBlock));
    eq->onReset();
    eq->onResume();
    // Four bells, each a few dB off flat.
    eq->setGModeParameters(0.7f, 0.4f, true, 0.35f, 0.5f, 0.6f, 0.65f, 0.5f, 0.4f, 0.3f, 0.6f, true);
    for (int i = 0; i < 200; ++i) { // settle the glide
        eq->processControlRate();
        std::vector<float> z(kControlBlock, 0.0f);
        float* p[kChannels] = {z.data(), z.data()};
        eq->processAudio(p, p, kControlBlock, nullptr, 0);
    }
    return eq;
}

// One host block through the core in control blocks, as the effect wrapper cuts it.
void runBlocks(OV::DSP::CSL::G_EQ& eq, const float* const* in, float* const* out, int frames)
{
    const float* i2[kChannels];
    float* o2[kChannels];
    for (int pos = 0; pos < frames; pos += static_cast<int>(kControlBlock)) {
        eq.processControlRate();
        for (int c = 0; c < kChannels; ++c) {
            i2[c] = in[c] + pos;
            o2[c] = out[c] + pos;
        }
        eq.processAudio(i2, o2, kControlBlock, nullptr, 0);
    }
}

void BM_ConsoleEqVsEq4p(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, "caps.so", "Eq4p", static_cast<unsigned long>(rate)))
        return;
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> ramped(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 4242u, 0.5f);
    const float freqs[4] = {120.0f, 600.0f, 2500.0f, 8000.0f};
    const float gains[4] = {6.0f, -4.0f, 5.0f, -6.0f};
    const char* bands[4] = {"a.", "b.", "c.", "d."};
    for (int c = 0; c < kChannels; ++c) {
        for (int b = 0; b < 4; ++b) {
            const std::string p = bands[b];
            peers[c]->setControl((p + "mode").c_str(), 1.0f);
            peers[c]->setControl((p + "f").c_str(), freqs[b]);
            peers[c]->setControl((p + "Q").c_str(), 0.5f);
            peers[c]->setControl((p + "gain").c_str(), gains[b]);
        }
        peers[c]->connectInput(0, in[c].data());
        peers[c]->connectOutput(0, peerOut[c].data());
        peers[c]->activate();
    }

    auto eq = makeEq(rate);
    auto ramp = makeEq(rate);
    const float* inPtr[kChannels] = {in[0].data(), in[1].data()};
    float* outPtr[kChannels] = {out[0].data(), out[1].data()};
    float* rampPtr[kChannels] = {ramped[0].data(), ramped[1].data()};
    int rampBlocks = 0;
    bool up = false;

    double oursNs = 0.0, rampNs = 0.0, peerNs = 0.0;
    const std::int64_t blocks = tessora::bench::TimeSides(
        state, tessora::bench::BlocksPerTiming(frames),
        [&] { runBlocks(*eq, inPtr, outPtr, frames); },
        [&] {
            for (int pos = 0; pos < frames; pos += static_cast<int>(kControlBlock)) {
                if (rampBlocks++ % 16 == 0) {
                    up = !up;
                    ramp->setParameter(OV::DSP::CSL::G_EQ::kHMFGain, up ? 0.75f : 0.55f);
                }
                const float* i2[kChannels] = {inPtr[0] + pos, inPtr[1] + pos};
                float* o2[kChannels] = {rampPtr[0] + pos, rampPtr[1] + pos};
                ramp->processControlRate();
                ramp->processAudio(i2, o2, kControlBlock, nullptr, 0);
            }
        },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        },
        {out[0].data(), ramped[0].data(), peerOut[0].data()}, oursNs, rampNs, peerNs);
    tessora::bench::ReportPeerCounters(state, static_cast<double>(blocks), frames, kChannels, oursNs, peerNs);
    state.counters["ramp_ns_per_chframe"] = rampNs / (static_cast<double>(blocks) * frames * kChannels);
    state.counters["x_ramp"] = oursNs > 0.0 ? rampNs / oursNs : 0.0;
}

BENCHMARK(BM_ConsoleEqVsEq4p)
    ->ArgsProduct({{48000, 96000}, {32, 256, 1024}})
    ->ArgNames({"rate", "frames"})
    ->UseManualTime();

} // namespace
