// The effect library's phaser (Swirlo), chorus (Ensora) and flanger (Shimra) cores beside their
// LADSPA peers at 44.1 kHz, two channels of noise, driven as their effect wrappers drive them (a
// control step, then 32 frames, in turn): Ensora and Shimra against tap's stereo chorus/flanger
// and swh's mono flanger (one instance per channel), Swirlo against swh's mono LFO phaser. The
// counters give each side's nanoseconds per channel frame and x_peer = ours / peer.
//
// Our cores render internally near 44.1 kHz (Ensora) or at twice the host rate (Shimra,
// Swirlo), converters included in the time. The ramp rows time a core whose parameter gets a new
// target at every control step, so its ramp never ends, beside the same core at rest
// (x_ramp = ramping / rest). Without a plugin the peer rows skip with the host's reason.

#include <benchmark/benchmark.h>

#include "mantlefx/Ensora.h"
#include "mantlefx/Shimra.h"
#include "mantlefx/Swirlo.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kControlPeriod = 32;
constexpr float kRate = 44100.0f;

using ov::mantlefx::dsp::Shimra;
using ov::mantlefx::dsp::Swirlo;
using ov::mantlefx::dsp::ensora::Ensora;
using OV::FXPLUGIN::IDSPCore;

enum CoreKind : int { kSwirlo = 0, kEnsora = 1, kShimra = 2 };

// As the wrapper's Initialize and first signal leave a core, with a typical setting.
std::unique_ptr<IDSPCore> makeCore(int kind, int notches = 8)
{
    std::unique_ptr<IDSPCore> core;
    std::vector<std::pair<unsigned, float>> values;
    unsigned count = 0;
    switch (kind) {
    case kSwirlo:
        core = std::make_unique<Swirlo>();
        count = Swirlo::kNumParameters;
        values = {{Swirlo::kNotches, (static_cast<float>(notches - 2) + 0.5f) / 11.0f}, {Swirlo::kAmount, 0.5f}, {Swirlo::kFeedback, 0.5f},
                  {Swirlo::kCenter, 0.5f},   {Swirlo::kRate, 0.5f},   {Swirlo::kMix, 0.5f},
                  {Swirlo::kSpread, 0.5f},   {Swirlo::kStereo, 0.75f}};
        break;
    case kEnsora:
        core = std::make_unique<Ensora>();
        count = Ensora::kNumParameters;
        values = {{Ensora::kMode, 0.3f},  {Ensora::kAmount, 0.5f}, {Ensora::kRate, 0.5f},     {Ensora::kDelay, 0.3f},
                  {Ensora::kVoices, 1.0f}, {Ensora::kWidth, 0.5f},  {Ensora::kFeedback, 0.3f}, {Ensora::kMix, 0.5f}};
        break;
    default:
        core = std::make_unique<Shimra>();
        count = Shimra::kNumParameters;
        values = {{Shimra::Amount, 0.5f},  {Shimra::Rate, 0.5f},  {Shimra::Pitch, 0.5f},    {Shimra::Voices, 1.0f},
                  {Shimra::Width, 0.5f},   {Shimra::Damping, 0.3f}, {Shimra::Feedback, 0.5f}, {Shimra::Mix, 0.5f}};
        break;
    }
    core->onInit();
    core->onSetSampleRate(kRate, kControlPeriod);
    for (unsigned i = 0; i < count; ++i)
        core->setParameter(i, 0.0f);
    core->onBPMChanged(120.0);
    for (const auto& [index, value] : values)
        core->setParameter(index, value);
    core->onReset();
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

// A block as the wrapper drives it; `ramp`, when set, gives `parameter` a new target at every
// control step.
void runBlock(IDSPCore& core, Buffers& b, int frames, int parameter = -1, float* phase = nullptr)
{
    for (int pos = 0; pos < frames; pos += kControlPeriod) {
        if (parameter >= 0) {
            *phase += 0.37f;
            core.setParameter(static_cast<unsigned>(parameter), 0.5f + 0.4f * std::sin(*phase));
        }
        core.processControlRate();
        const unsigned n = static_cast<unsigned>(std::min(kControlPeriod, frames - pos));
        const float* ip[2] = {b.in[0].data() + pos, b.in[1].data() + pos};
        float* op[2] = {b.out[0].data() + pos, b.out[1].data() + pos};
        core.processAudio(ip, op, n, nullptr, 0);
    }
}

// range(0) core, range(1) frames, range(2) peer: 0 tap_chorusflanger (stereo), 1 swh flanger
// (mono per channel), 2 swh lfoPhaser (mono per channel); range(3) the phaser's notch count: 3
// is the filter order of swh's six first-order all-passes (three second-order stages).
void BM_CoreVsPeer(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const int peerKind = static_cast<int>(state.range(2));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    const bool opened =
        peerKind == 0 ? tessora::bench::OpenPeers(state, 1, peers, "tap_chorusflanger.so", "tap_chorusflanger", 44100ul)
        : peerKind == 1
            ? tessora::bench::OpenPeers(state, kChannels, peers, "flanger_1191.so", "flanger", 44100ul)
            : tessora::bench::OpenPeers(state, kChannels, peers, "phasers_1217.so", "lfoPhaser", 44100ul);
    if (!opened)
        return;
    Buffers b(frames);
    if (peerKind == 0)
        tessora::bench::ConnectPeerAcrossChannels(*peers[0], b.in, b.peerOut);
    else if (peerKind == 1)
        tessora::bench::ConnectPeersPerChannel(peers, {{"Feedback", 0.5f}}, b.in, b.peerOut);
    else
        tessora::bench::ConnectPeersPerChannel(
            peers, {{"LFO rate", 1.0f}, {"LFO depth", 0.5f}, {"Feedback", 0.5f}, {"Spread", 1.0f}}, b.in, b.peerOut);
    auto core = makeCore(kind, static_cast<int>(state.range(3)));
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { runBlock(*core, b, frames); },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        },
        {b.out[0].data(), b.peerOut[0].data()});
}

// range(0) core, range(1) the parameter that ramps; blocks of 256 frames.
void BM_RampingBesideRest(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int kind = static_cast<int>(state.range(0));
    const int parameter = static_cast<int>(state.range(1));
    constexpr int kFrames = 256;
    Buffers b(kFrames);
    auto rest = makeCore(kind);
    auto ramping = makeCore(kind);
    float phase = 0.0f;
    const int reps = tessora::bench::BlocksPerTiming(kFrames);
    double restNs = 0.0, rampNs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r)
            runBlock(*rest, b, kFrames);
        const auto t1 = Clock::now();
        for (int r = 0; r < reps; ++r)
            runBlock(*ramping, b, kFrames, parameter, &phase);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(b.out[0].data());
        restNs += tessora::bench::NsBetween(t0, t1);
        rampNs += tessora::bench::NsBetween(t1, t2);
        blocks += reps;
        state.SetIterationTime(tessora::bench::NsBetween(t1, t2) * 1e-9);
    }
    const double chFrames = static_cast<double>(blocks) * kFrames * kChannels;
    state.counters["ns_per_chframe"] = rampNs / chFrames;
    state.counters["rest_ns_per_chframe"] = restNs / chFrames;
    state.counters["x_ramp"] = restNs > 0.0 ? rampNs / restNs : 0.0;
}

void PeerRows(benchmark::internal::Benchmark* b)
{
    for (const int frames : {32, 256, 1024}) {
        for (const int kind : {kEnsora, kShimra})
            for (const int peer : {0, 1})
                b->Args({kind, frames, peer, 0});
        b->Args({kSwirlo, frames, 2, 3});
        b->Args({kSwirlo, frames, 2, 8});
    }
    b->ArgNames({"core", "frames", "peer", "notches"})->UseManualTime();
}

void RampRows(benchmark::internal::Benchmark* b)
{
    b->Args({kSwirlo, Swirlo::kMix})->Args({kSwirlo, Swirlo::kCenter})->Args({kSwirlo, Swirlo::kNotches});
    b->Args({kEnsora, Ensora::kMix})->Args({kEnsora, Ensora::kAmount})->Args({kEnsora, Ensora::kFeedback});
    b->Args({kShimra, Shimra::Mix})->Args({kShimra, Shimra::Amount})->Args({kShimra, Shimra::Pitch});
    b->ArgNames({"core", "parameter"})->UseManualTime();
}

} // namespace

BENCHMARK(BM_CoreVsPeer)->Apply(PeerRows);
BENCHMARK(BM_RampingBesideRest)->Apply(RampRows);
