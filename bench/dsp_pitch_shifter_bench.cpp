// The grain pitch shifter beside tap-plugins' pitch shifter (tap_pitch, a mono LADSPA plugin: one
// instance per channel), both +5 semitones, wet only. Two channels of
// noise at 48 and 96 kHz, blocks of 32 to 1024 frames; ours runs a control step every 32 frames as
// its owners do. The time is ours; the counters give each side's nanoseconds per channel frame and
// x_peer = ours / peer. Without the plugin the benchmark skips with the host's reason.
//
// BM_PitchShifterTail: the same core on silence after a second of signal beside the signal
// itself; x_tail = silence cost / signal cost (a denormal tail would push it far above 1).
// BM_PitchShifterFrameByFrame: one frame per call, as the multi-mode delay drives its shifters.

#include <benchmark/benchmark.h>

#include "dsp/PitchShifter.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kPeriod = 32;
constexpr float kSemitones = 5.0f;

std::unique_ptr<OV::DSP::PitchShifter> makeShifter(float rate)
{
    auto core = std::make_unique<OV::DSP::PitchShifter>();
    core->onInit();
    core->onSetSampleRate(rate, kPeriod);
    core->setParameter(18, 0.0f); // the first grain preset: random lengths, transient shortening
    for (unsigned i = 0; i < 6; ++i)
        core->setParameter(i, 0.5f);
    core->setParameter(0, (kSemitones + 12.0f) / 24.0f);
    core->setParameter(6, 1.0f);
    core->onReset();
    core->onResume();
    return core;
}

void runBlock(OV::DSP::PitchShifter& core, std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
              int frames)
{
    for (int f = 0; f < frames; f += kPeriod) {
        const unsigned n = static_cast<unsigned>(std::min(kPeriod, frames - f));
        const float* src[2] = {in[0].data() + f, in[1].data() + f};
        float* dst[2] = {out[0].data() + f, out[1].data() + f};
        core.processControlRate();
        core.processAudio(src, dst, n, nullptr, 0);
    }
}

void BM_PitchShifterVsTapPitch(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, "tap_pitch.so", "tap_pitch",
                                   static_cast<unsigned long>(rate)))
        return;
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 12345u, 0.5f);
    tessora::bench::ConnectPeersPerChannel(
        peers, {{"Semitone Shift", kSemitones}, {"Rate Shift", 0.0f}, {"Dry Level", -90.0f}, {"Wet Level", 0.0f}},
        in, peerOut);
    auto core = makeShifter(rate);
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { runBlock(*core, in, out, frames); },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        },
        {out[0].data(), peerOut[0].data()});
}

void BM_PitchShifterTail(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::vector<float>> noise(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> silence(kChannels, std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(noise, 777u, 0.5f);
    auto signal = makeShifter(rate);
    auto tail = makeShifter(rate);
    // The tail core heard a second of signal, then enough silence to empty its ring.
    const int blocks = static_cast<int>(rate) / frames + 1;
    for (int b = 0; b < blocks; ++b)
        runBlock(*tail, noise, out, frames);
    for (int b = 0; b < blocks; ++b)
        runBlock(*tail, silence, out, frames);
    double signalNs = 0.0, tailNs = 0.0, unused = 0.0;
    const std::int64_t timed = tessora::bench::TimeSides(
        state, tessora::bench::BlocksPerTiming(frames), [&] { runBlock(*signal, noise, out, frames); },
        [&] { runBlock(*tail, silence, out, frames); }, [] {}, {out[0].data()}, signalNs, tailNs, unused);
    state.counters["ns_per_chframe"] = signalNs / (static_cast<double>(timed) * frames * kChannels);
    state.counters["x_tail"] = signalNs > 0.0 ? tailNs / signalNs : 0.0;
}

// As the multi-mode delay runs it: one frame per processAudio call, a control step every 32.
void BM_PitchShifterFrameByFrame(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 4242u, 0.5f);
    auto core = makeShifter(rate);
    double ns = 0.0, unused = 0.0, unused2 = 0.0;
    const std::int64_t timed = tessora::bench::TimeSides(
        state, tessora::bench::BlocksPerTiming(frames),
        [&] {
            for (int f = 0; f < frames; ++f) {
                if (f % kPeriod == 0)
                    core->processControlRate();
                const float* src[2] = {in[0].data() + f, in[1].data() + f};
                float* dst[2] = {out[0].data() + f, out[1].data() + f};
                core->processAudio(src, dst, 1, nullptr, 0);
            }
        },
        [] {}, [] {}, {out[0].data()}, ns, unused, unused2);
    state.counters["ns_per_chframe"] = ns / (static_cast<double>(timed) * frames * kChannels);
}

void RateRows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000})
        for (const int frames : {32, 256, 1024})
            b->Args({rate, frames});
    b->ArgNames({"rate", "frames"})->UseManualTime();
}

} // namespace

BENCHMARK(BM_PitchShifterVsTapPitch)->Apply(RateRows);
BENCHMARK(BM_PitchShifterTail)->Apply(RateRows);
BENCHMARK(BM_PitchShifterFrameByFrame)->Args({48000, 256})->Args({96000, 256})->ArgNames({"rate", "frames"})->UseManualTime();
