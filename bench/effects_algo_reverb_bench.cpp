// The algorithmic reverb core in its room and hall voicings beside the Debian peers of its kind,
// in one run: zita-reverb (rev-plugins, LADSPA) and dragonfly's room and hall reverbs (LV2), two
// channels of noise at 48 and 96 kHz in blocks of 256 frames, wet only on every side. Ours runs
// as the effect wrappers run it: a control step every 32 frames and chunks of at most 32 frames.
// The time is ours; the counters give each side's nanoseconds per channel frame and
// x_peer = ours / peer. A missing plugin skips its rows with the host's reason.
//
// A further row times the tail: the same core over silence after a signal, x_signal = cost of
// the silent blocks / cost of the signal blocks (at most 1: a decaying tail costs no more).

#include <benchmark/benchmark.h>

#include "dsp/GlarvenReverb.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"
#include "Lv2Host.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = 256;

// Our side: a running core with mid-range values and the wet balance the engine holds.
struct Ours {
    Ours(bool hall, float rate) : core(std::make_unique<OV::DSP::GlarvenReverb>(hall))
    {
        core->setNumInputChannels(kChannels);
        core->setNumOutputChannels(kChannels);
        core->onInit();
        core->onSetSampleRate(rate, 32);
        core->onReset();
        const float values[10] = {0.5f, 0.5f, 0.3f, 0.5f, 0.5f, 0.1f, 0.2f, 0.3f, 1.0f, 1.0f};
        for (unsigned i = 0; i < 10; ++i)
            core->setParameter(i, values[i]);
        core->onResume();
    }
    void run(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int frames)
    {
        const float* ip[kChannels];
        float* op[kChannels];
        for (int pos = 0; pos < frames; pos += 32) {
            core->processControlRate();
            for (int c = 0; c < kChannels; ++c) {
                ip[c] = in[c].data() + pos;
                op[c] = out[c].data() + pos;
            }
            core->processAudio(ip, op, static_cast<unsigned>(std::min(32, frames - pos)), nullptr, 0);
        }
    }
    std::unique_ptr<OV::DSP::GlarvenReverb> core;
};

template <class Host>
void timeBeside(benchmark::State& state, bool hall, float rate, Host& peer)
{
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(kFrames));
    tessora::bench::FillNoise(in, 4711u, 0.5f);
    Ours ours(hall, rate);
    tessora::bench::ConnectPeerAcrossChannels(peer, in, peerOut);
    // Both sides past their start-up, with a tail built up.
    for (int i = 0; i < 200; ++i) {
        ours.run(in, out, kFrames);
        peer.run(kFrames);
    }
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(kFrames), kFrames, kChannels, [&] { ours.run(in, out, kFrames); },
        [&] { peer.run(kFrames); }, {out[0].data(), peerOut[0].data()});
    state.counters["wide"] = OV::DSP::GlarvenReverb::usesWideVectors() ? 1.0 : 0.0;
}

// Args: hall (0 room, 1 hall), rate.
void BM_GlarvenVsZitaReverb(benchmark::State& state)
{
    const bool hall = state.range(0) != 0;
    const auto rate = static_cast<float>(state.range(1));
    bench::LadspaHost peer("zita-reverbs.so", "zita-reverb", static_cast<unsigned long>(rate));
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    peer.setControl("Delay", 0.04f);
    peer.setControl("RT-low", hall ? 3.0f : 1.5f);
    peer.setControl("RT-mid", hall ? 3.0f : 1.5f);
    peer.setControl("Output mix", 1.0f);
    timeBeside(state, hall, rate, peer);
}

void BM_GlarvenVsDragonfly(benchmark::State& state)
{
    const bool hall = state.range(0) != 0;
    const auto rate = static_cast<float>(state.range(1));
    bench::Lv2Host peer(hall ? "https://github.com/michaelwillis/dragonfly-reverb" : "urn:dragonfly:room", rate);
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    peer.setControl("dry_level", 0.0f);
    timeBeside(state, hall, rate, peer);
}

// Signal blocks, then silent blocks long after the signal stopped, on one core.
void BM_GlarvenSilenceAfterSignal(benchmark::State& state)
{
    const bool hall = state.range(0) != 0;
    const auto rate = static_cast<float>(state.range(1));
    std::vector<std::vector<float>> noise(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> silence(kChannels, std::vector<float>(kFrames, 0.0f));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kFrames));
    tessora::bench::FillNoise(noise, 99u, 0.5f);
    Ours ours(hall, rate);
    using Clock = std::chrono::steady_clock;
    double signalNs = 0.0, silentNs = 0.0;
    const int blocks = static_cast<int>(rate) * 20 / kFrames; // 20 s of silence: deep in the tail
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 64; ++i)
            ours.run(noise, out, kFrames);
        const auto t1 = Clock::now();
        for (int i = 0; i < blocks - 64; ++i)
            ours.run(silence, out, kFrames);
        const auto t2 = Clock::now();
        for (int i = 0; i < 64; ++i)
            ours.run(silence, out, kFrames);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(out[0].data());
        signalNs += tessora::bench::NsBetween(t0, t1);
        silentNs += tessora::bench::NsBetween(t2, t3);
        state.SetIterationTime(tessora::bench::NsBetween(t0, t1) * 1e-9);
    }
    state.counters["x_signal"] = signalNs > 0.0 ? silentNs / signalNs : 0.0;
}

void Rows(benchmark::internal::Benchmark* b)
{
    for (const int hall : {0, 1})
        for (const int rate : {48000, 96000})
            b->Args({hall, rate});
}

} // namespace

BENCHMARK(BM_GlarvenVsZitaReverb)->Apply(Rows)->UseManualTime();
BENCHMARK(BM_GlarvenVsDragonfly)->Apply(Rows)->UseManualTime();
BENCHMARK(BM_GlarvenSilenceAfterSignal)->Apply(Rows)->UseManualTime()->Iterations(2);
