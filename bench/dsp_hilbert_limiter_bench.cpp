// The transparent limiter's core beside swh's fastLookaheadLimiter (LADSPA, stereo), both raising
// the input by 6 dB into a ceiling near 0 dB with a 100 ms release, at 48 and 96 kHz, blocks of
// 64 to 1024 frames. Ours runs as its effect drives it: a control tick and at most 32 frames at a
// time. Two signals: noise of peak 0.8, and two loud tones (slow level slopes, where the
// look-ahead maximum is searched most often). The time is ours; the counters give each side's
// nanoseconds per channel frame and x_peer = ours / peer (target <= 1). Without the plugin the
// benchmark skips with the host's reason.

#include <benchmark/benchmark.h>

#include "dsp/HilbertLimiter.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kControlPeriod = 32;

void fillTones(std::vector<std::vector<float>>& in, float rate)
{
    for (std::size_t c = 0; c < in.size(); ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i) {
            const float t = static_cast<float>(i) / rate;
            in[c][i] = 0.6f * std::sin(2.0f * 3.14159265f * 220.0f * t + static_cast<float>(c)) +
                       0.3f * std::sin(2.0f * 3.14159265f * 51.0f * t);
        }
}

void BM_HilbertLimiterVsFastLookaheadLimiter(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const bool tones = state.range(2) != 0;
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, 1, peers, "fast_lookahead_limiter_1913.so", "fastLookaheadLimiter",
                                   static_cast<unsigned long>(rate)))
        return;
    bench::LadspaHost& peer = *peers[0];
    if (peer.numAudioInputs() < kChannels || peer.numAudioOutputs() < kChannels) {
        state.SkipWithError("peer has fewer than two audio channels");
        return;
    }
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    if (tones)
        fillTones(in, rate);
    else
        tessora::bench::FillNoise(in, 4711u, 0.8f);
    peer.setControl("Input gain", 6.0f);
    peer.setControl("Limit", -0.35f);
    peer.setControl("Release", 0.1f);
    tessora::bench::ConnectPeerAcrossChannels(peer, in, peerOut);

    auto core = std::make_unique<OV::DSP::HilbertLimiter>(false);
    core->onInit();
    core->onSuspend();
    core->onSetSampleRate(rate, kControlPeriod);
    core->setParameter(OV::DSP::HilbertLimiter::kThreshold, 1.0f - 6.0f / 40.0f);
    core->setParameter(OV::DSP::HilbertLimiter::kRelease, 0.1f);
    core->setParameter(OV::DSP::HilbertLimiter::kCeiling, 1.0f);
    core->setParameter(OV::DSP::HilbertLimiter::kSideChain, 0.0f);
    core->onResume();
    std::vector<float> silence(frames, 0.0f);

    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels,
        [&] {
            for (int pos = 0; pos < frames; pos += kControlPeriod) {
                const int n = std::min(kControlPeriod, frames - pos);
                const float* inPtr[4] = {in[0].data() + pos, in[1].data() + pos, silence.data() + pos,
                                         silence.data() + pos};
                float* outPtr[2] = {out[0].data() + pos, out[1].data() + pos};
                core->processControlRate();
                core->processAudio(inPtr, outPtr, static_cast<unsigned>(n), nullptr, 0);
            }
        },
        [&] { peer.run(static_cast<unsigned long>(frames)); }, {out[0].data(), peerOut[0].data()});
}

void rows(benchmark::internal::Benchmark* b)
{
    for (const int signal : {0, 1})
        for (const int rate : {48000, 96000})
            for (const int frames : {64, 256, 1024})
                b->Args({rate, frames, signal});
    b->ArgNames({"rate", "frames", "tones"})->UseManualTime();
}

} // namespace

BENCHMARK(BM_HilbertLimiterVsFastLookaheadLimiter)->Apply(rows);
