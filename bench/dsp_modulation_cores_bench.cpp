// The delay's modulation cores on their own beside their LADSPA peers: the chorus and flanger
// core against tap's stereo chorus/flanger, the phaser against swh's LFO phaser (mono: one
// instance per channel). Two channels of noise at 48 and 96 kHz, blocks of 32 to 1024 frames;
// our cores take a control step every 32 frames as their owners drive them. The time is ours;
// the counters give each side's nanoseconds per channel frame and x_peer = ours / peer.
//
// The phaser rows name the filter order: swh's phaser is six first-order all-passes, so the row
// of three of our second-order sections (poles:6) is the one of the same kind; poles:40 (twenty
// sections) shows the cost of the largest setting. The perFrame rows run our core one frame per
// call, as the delay's effect units do. The tail rows compare a core on silence after a signal
// with the same core on signal (x_tail = silence / signal), so a slowdown on decaying states shows.
// Without a plugin the peer rows skip with the host's reason.

#include <benchmark/benchmark.h>

#include "dsp/ChorusFlangerTCSCF.h"
#include "dsp/StonedPhaser.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kControlPeriod = 32;

using OV::DSP::ChorusFlangerTCSCF;
using OV::DSP::StonedPhaser;

std::unique_ptr<ChorusFlangerTCSCF> makeChorus(float rate, float mode)
{
    auto core = std::make_unique<ChorusFlangerTCSCF>();
    core->onInit();
    core->onSetSampleRate(rate, kControlPeriod);
    core->onReset();
    core->setParameter(ChorusFlangerTCSCF::kMode, mode);
    core->setParameter(ChorusFlangerTCSCF::kRate, 0.5f); // 1 Hz
    core->setParameter(ChorusFlangerTCSCF::kDepth, 0.75f);
    core->setParameter(ChorusFlangerTCSCF::kAmount, 0.6f);
    core->setParameter(ChorusFlangerTCSCF::kStereo, 0.5f);
    core->onResume();
    return core;
}

std::unique_ptr<StonedPhaser> makePhaser(float rate, int sections)
{
    auto core = std::make_unique<StonedPhaser>();
    core->onInit();
    core->onSetSampleRate(rate, kControlPeriod);
    core->onReset();
    const float values[10] = {1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 1.0f,
                              (static_cast<float>(sections) + 0.5f) / 20.0f};
    for (unsigned i = 0; i < 10; ++i)
        core->setParameter(i, values[i]);
    core->onResume();
    return core;
}

struct Buffers {
    explicit Buffers(int frames)
        : in(kChannels, std::vector<float>(static_cast<std::size_t>(frames))),
          out(kChannels, std::vector<float>(static_cast<std::size_t>(frames))),
          peerOut(kChannels, std::vector<float>(static_cast<std::size_t>(frames)))
    {
        tessora::bench::FillNoise(in, 12345u, 0.5f);
    }
    std::vector<std::vector<float>> in, out, peerOut;
};

// A block as the owner drives it: a control step, then up to 32 frames, in turn.
template <class Core>
void runBlock(Core& core, const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int frames)
{
    for (int pos = 0; pos < frames; pos += kControlPeriod) {
        const unsigned n = static_cast<unsigned>(std::min(kControlPeriod, frames - pos));
        core.processControlRate();
        const float* ip[2] = {in[0].data() + pos, in[1].data() + pos};
        float* op[2] = {out[0].data() + pos, out[1].data() + pos};
        core.processAudio(ip, op, n, nullptr, 0);
    }
}

// The same, one frame per processAudio call.
template <class Core>
void runFrames(Core& core, const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int frames)
{
    for (int pos = 0; pos < frames; ++pos) {
        if (pos % kControlPeriod == 0)
            core.processControlRate();
        const float* ip[2] = {in[0].data() + pos, in[1].data() + pos};
        float* op[2] = {out[0].data() + pos, out[1].data() + pos};
        core.processAudio(ip, op, 1, nullptr, 0);
    }
}

template <class Core>
void besidePeer(benchmark::State& state, Core& core, std::vector<std::unique_ptr<bench::LadspaHost>>& peers,
                Buffers& b, bool perFrame)
{
    const int frames = static_cast<int>(state.range(1));
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels,
        [&] {
            if (perFrame)
                runFrames(core, b.in, b.out, frames);
            else
                runBlock(core, b.in, b.out, frames);
        },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        },
        {b.out[0].data(), b.peerOut[0].data()});
}

// range(2): 0 chorus, 1 flanger; range(3): 1 one frame per call.
void BM_ChorusFlangerVsTap(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const bool flanger = state.range(2) != 0;
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, 1, peers, "tap_chorusflanger.so", "tap_chorusflanger",
                                   static_cast<unsigned long>(rate)))
        return;
    Buffers b(frames);
    auto core = makeChorus(rate, flanger ? 1.0f : 0.0f);
    auto& peer = *peers[0];
    peer.setControl("Frequency", 1.0f);
    peer.setControl("L/R Phase", 90.0f);
    peer.setControl("Depth", 75.0f);
    peer.setControl("Delay", flanger ? 1.39f : 4.4f);
    peer.setControl("Wet Level", 0.0f);
    tessora::bench::ConnectPeerAcrossChannels(peer, b.in, b.peerOut);
    besidePeer(state, *core, peers, b, state.range(3) != 0);
}

// range(2): poles of our chain (twice the sections); range(3): 1 one frame per call.
void BM_PhaserVsSwhLfoPhaser(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, "phasers_1217.so", "lfoPhaser",
                                   static_cast<unsigned long>(rate)))
        return;
    Buffers b(frames);
    auto core = makePhaser(rate, static_cast<int>(state.range(2) / 2));
    tessora::bench::ConnectPeersPerChannel(
        peers, {{"LFO rate", 1.0f}, {"LFO depth", 0.5f}, {"Feedback", 0.5f}, {"Spread", 1.0f}}, b.in, b.peerOut);
    besidePeer(state, *core, peers, b, state.range(3) != 0);
}

// Signal and silence-after-signal on two cores of one kind, timed in turn.
template <class Core>
void signalBesideTail(benchmark::State& state, Core& signal, Core& tail)
{
    using Clock = std::chrono::steady_clock;
    const int frames = static_cast<int>(state.range(1));
    Buffers b(frames);
    Buffers silent(frames);
    for (auto& ch : silent.in)
        std::fill(ch.begin(), ch.end(), 0.0f);
    // One second of signal into the tail core first.
    const int rate = static_cast<int>(state.range(0));
    for (int done = 0; done < rate; done += frames)
        runBlock(tail, b.in, silent.out, frames);
    const int reps = tessora::bench::BlocksPerTiming(frames);
    double signalNs = 0.0, tailNs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r)
            runBlock(signal, b.in, b.out, frames);
        const auto t1 = Clock::now();
        for (int r = 0; r < reps; ++r)
            runBlock(tail, silent.in, silent.out, frames);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::DoNotOptimize(silent.out[0].data());
        signalNs += tessora::bench::NsBetween(t0, t1);
        tailNs += tessora::bench::NsBetween(t1, t2);
        blocks += reps;
        state.SetIterationTime(tessora::bench::NsBetween(t1, t2) * 1e-9);
    }
    const double chFrames = static_cast<double>(blocks) * frames * kChannels;
    state.counters["ns_per_chframe"] = tailNs / chFrames;
    state.counters["signal_ns_per_chframe"] = signalNs / chFrames;
    state.counters["x_tail"] = signalNs > 0.0 ? tailNs / signalNs : 0.0;
}

void BM_ChorusFlangerTail(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    auto signal = makeChorus(rate, 1.0f);
    auto tail = makeChorus(rate, 1.0f);
    signalBesideTail(state, *signal, *tail);
}

void BM_PhaserTail(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    auto signal = makePhaser(rate, 3);
    auto tail = makePhaser(rate, 3);
    signalBesideTail(state, *signal, *tail);
}

void ChorusRows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000})
        for (const int mode : {0, 1}) {
            for (const int frames : {32, 256, 1024})
                b->Args({rate, frames, mode, 0});
            b->Args({rate, 256, mode, 1});
        }
    b->ArgNames({"rate", "frames", "flanger", "perFrame"})->UseManualTime();
}

void PhaserRows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000}) {
        for (const int frames : {32, 256, 1024})
            b->Args({rate, frames, 6, 0});
        b->Args({rate, 256, 6, 1});
        b->Args({rate, 256, 40, 0});
    }
    b->ArgNames({"rate", "frames", "poles", "perFrame"})->UseManualTime();
}

void TailRows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000})
        b->Args({rate, 256});
    b->ArgNames({"rate", "frames"})->UseManualTime();
}

} // namespace

BENCHMARK(BM_ChorusFlangerVsTap)->Apply(ChorusRows);
BENCHMARK(BM_PhaserVsSwhLfoPhaser)->Apply(PhaserRows);
BENCHMARK(BM_ChorusFlangerTail)->Apply(TailRows);
BENCHMARK(BM_PhaserTail)->Apply(TailRows);
