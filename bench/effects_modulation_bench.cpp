// The chorus, flanger and phaser beside their LADSPA peers in one run: tap's chorus/flanger, and
// swh's flanger and LFO phaser (mono plugins: one instance per channel). Two channels of noise at
// 44.1 kHz, blocks of 32 to 1024 frames, wet only on both sides. The time is ours; the counters
// give each side's nanoseconds per channel frame and x_peer = ours / peer. Without a plugin the
// benchmark skips with the host's reason.

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectFlanger.h"
#include "Engine/Effect/BEffectPhaser.h"
#include "Engine/Voice/BProcessData.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kChannels = 2;

// Describes a peer as data: which plugin to load, whether one instance handles both channels, and
// the control ports to set by name.
struct Peer {
    const char* library;
    const char* label;
    bool stereo;
    std::vector<std::pair<const char*, float>> controls;
};

// Builds both sides on the same input buffers, then hands two callables to the shared timing
// helper. The setup callable is where the effects differ; everything else is common to the three
// benchmarks.
template <class Fx, class Setup>
void runBeside(benchmark::State& state, const Peer& spec, Setup setup)
{
    const int frames = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    // A stereo plugin needs one instance for the pair, a mono one needs an instance per channel.
    const int instances = spec.stereo ? 1 : kChannels;
    if (!tessora::bench::OpenPeers(state, instances, peers, spec.library, spec.label,
                                   static_cast<unsigned long>(kRate)))
        return;
    tessora::bench::EnsureGlobalPool();
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 12345u, 0.5f);

    auto fx = std::make_unique<Fx>();
    fx->SetNumChannels(kChannels);
    fx->Initialize(kRate);
    fx->SetBlockSize(frames);
    // Unity output with no dry signal makes our side wet only. The setup runs after these lines,
    // so anything it writes to the same fields wins.
    fx->SetOutLevel(1.0f);
    fx->dryLevel = 0.0f;
    setup(*fx);
    for (int c = 0; c < kChannels; ++c) {
        fx->SetSourceBuffer(in[c].data(), c);
        fx->SetDestBuffer(out[c].data(), c);
    }
    auto data = std::make_unique<BProcessData>();

    for (int i = 0; i < instances; ++i) {
        for (const auto& [name, value] : spec.controls)
            peers[i]->setControl(name, value);
        if (spec.stereo) {
            tessora::bench::ConnectPeerAcrossChannels(*peers[i], in, peerOut);
        } else {
            // In the mono case there are as many instances as channels, so the instance index also
            // selects the channel buffers.
            peers[i]->connectInput(0, in[i].data());
            peers[i]->connectOutput(0, peerOut[i].data());
            peers[i]->activate();
        }
    }

    // Both callables capture by reference, so the effect, peers and buffers declared above must
    // stay alive until the helper returns.
    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels, [&] { fx->Process(*data, true); },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        },
        {out[0].data(), peerOut[0].data()});
}

void BM_ChorusVsTapChorusFlanger(benchmark::State& state)
{
    // The dry level of -90 dB against 0 dB wet silences the dry path. The depth of 75 percent and
    // the 20 ms delay mirror our 0.75 and 20, and the phase of 76.5 degrees is 0.85 of 90.
    const Peer peer{"tap_chorusflanger.so", "tap_chorusflanger", true,
                    {{"Frequency", 0.85f}, {"L/R Phase", 76.5f}, {"Depth", 75.0f}, {"Delay", 20.0f},
                     {"Dry Level", -90.0f}, {"Wet Level", 0.0f}}};
    runBeside<BEffectChorus>(state, peer, [](BEffectChorus& fx) { fx.SetChorus(20.0f, 0.75f, 0.85f, 0.85f); });
}

void BM_FlangerVsSwhFlanger(benchmark::State& state)
{
    const Peer peer{"flanger_1191.so", "flanger", false,
                    {{"Delay base", 1.5f}, {"Max slowdown", 0.6f}, {"LFO frequency", 0.5f}, {"Feedback", -0.475f}}};
    // This setup writes the effect's fields directly, so it has to supply values already converted
    // to the units the effect runs on.
    runBeside<BEffectFlanger>(state, peer, [](BEffectFlanger& fx) {
        // Colour 1.5 ms, depth 0.5, speed 0.5 Hz, phase 0.25, feedback 0.5.
        fx.delayLength = static_cast<int>(1.5f * kRate / 1000.0f);
        // The delay above is truncated to whole samples: 1.5 ms is 66.15 samples at 44.1 kHz,
        // stored as 66.
        fx.modulationDepth = 25.0;
        fx.feedbackCoef = BEffectFlanger::kFeedbackScale * 0.5f;
        for (auto& lfo : fx.lfo) {
            lfo.speed = 0.5f;
            // For so slow an LFO this is practically the angle turned per sample: 0.5 Hz at 44.1
            // kHz gives about 0.0000712 radians. The sine is evaluated in double precision and
            // narrowed afterwards.
            lfo.increment = static_cast<float>(2.0 * std::sin(std::numbers::pi * 0.5 / kRate));
        }
        // The phase setting of 0.25 is stored here as a quarter of itself.
        fx.phaseOffset = 0.0625f;
        // Reset comes last so that it runs with all the values above in place.
        fx.Reset();
    });
}

void BM_PhaserVsSwhLfoPhaser(benchmark::State& state)
{
    // Rate 0.6 and depth 0.5 also appear in our call, and the peer's feedback of 0.2125 is 0.85
    // times the 0.25 passed last to SetPhaser.
    const Peer peer{"phasers_1217.so", "lfoPhaser", false,
                    {{"LFO rate", 0.6f}, {"LFO depth", 0.5f}, {"Feedback", 0.2125f}, {"Spread", 1.0f}}};
    runBeside<BEffectPhaser>(state, peer, [](BEffectPhaser& fx) { fx.SetPhaser(0.5f, 0.6f, 0.5f, 0.25f); });
}

} // namespace

// The argument is the block size, doubled from 32 to 1024. Manual time makes the reported figure
// the one the timing helper supplies.
BENCHMARK(BM_ChorusVsTapChorusFlanger)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
BENCHMARK(BM_FlangerVsSwhFlanger)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
BENCHMARK(BM_PhaserVsSwhLfoPhaser)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
