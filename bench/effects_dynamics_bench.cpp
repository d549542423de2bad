// The compressor's three models and the limiter beside their LADSPA peers (swh "sc4" and
// "fastLookaheadLimiter"), stereo, a loud two-tone signal, blocks of 32..1024 frames at 44.1 kHz.
// Each iteration runs one block of ours (the timed part) and one of the peer; counters give both
// times per channel frame and x_peer = ours / peer (target <= 1). A missing peer skips with a
// message.
#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Voice/BProcessData.h"
#include "LadspaHost.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr float kRate = 44100.0f;

struct Peer {
    const char* library;
    const char* label;
};

// Amplitudes of 0.6 and 0.3 keep the peak at or below 0.9. The channel number shifts the first
// tone by one radian, so left and right differ. The tones lie near 218 and 50 Hz, and a 32-frame
// block covers only about a sixth of the faster one's cycle. The buffer is filled once and
// replayed in every iteration, so the signal jumps at block boundaries.
void fillSignal(std::vector<float>& in, int channel, int frames)
{
    for (int i = 0; i < frames; ++i)
        in[static_cast<std::size_t>(i)] =
            0.6f * std::sin(0.031f * static_cast<float>(i) + static_cast<float>(channel)) +
            0.3f * std::sin(0.0071f * static_cast<float>(i));
}

// One peer instance carries both channels here. The setup callable receives our effect after
// Initialize and before the channel count and block size are set; peerSetup receives the host once
// its ports are connected and before it is activated.
template <class Fx, class Setup, class PeerSetup>
void runDynamics(benchmark::State& state, const Peer& peerInfo, Setup setup, PeerSetup peerSetup)
{
    const int frames = static_cast<int>(state.range(0));
    bench::LadspaHost peer(peerInfo.library, peerInfo.label, static_cast<unsigned long>(kRate));
    // The port counts are read only if the plugin loaded. Fewer than two inputs or outputs would
    // leave a channel without a port to connect.
    if (!peer.ok() || peer.numAudioInputs() < kChannels || peer.numAudioOutputs() < kChannels) {
        // A loaded plugin that lands here has too few ports; otherwise the host's own error text
        // is passed on.
        state.SkipWithError(peer.ok() ? "peer has fewer than two audio channels" : peer.error().c_str());
        return;
    }
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    auto fx = std::make_unique<Fx>();
    fx->Initialize(kRate);
    setup(*fx);
    fx->SetNumChannels(kChannels);
    fx->SetBlockSize(frames);
    auto pd = std::make_unique<BProcessData>();
    for (int c = 0; c < kChannels; ++c) {
        fillSignal(in[static_cast<std::size_t>(c)], c, frames);
        fx->SetSourceBuffer(in[static_cast<std::size_t>(c)].data(), c);
        fx->SetDestBuffer(out[static_cast<std::size_t>(c)].data(), c);
        peer.connectInput(static_cast<std::size_t>(c), in[static_cast<std::size_t>(c)].data());
        peer.connectOutput(static_cast<std::size_t>(c), peerOut[static_cast<std::size_t>(c)].data());
    }
    peerSetup(peer);
    peer.activate();

    using Clock = std::chrono::steady_clock;
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fx->Process(*pd, true);
        // Makes the compiler treat memory as read and written here, so the block's output stores
        // cannot be dropped or postponed past the next clock reading.
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        peer.run(static_cast<unsigned long>(frames));
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double oursBlock = std::chrono::duration<double>(t1 - t0).count();
        ours += oursBlock;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(oursBlock);
    }
    // Totals are in seconds over all iterations. For example, 1000 iterations of 64 frames give
    // 128000 channel frames, and 2.56 ms in total is then 20 ns each.
    const double chFrames = static_cast<double>(state.iterations()) * frames * kChannels;
    state.SetItemsProcessed(static_cast<std::int64_t>(chFrames));
    state.counters["ns_ours"] = ours * 1e9 / chFrames;
    state.counters["ns_peer"] = theirs * 1e9 / chFrames;
    state.counters["x_peer"] = theirs > 0.0 ? ours / theirs : 0.0;
}

const Peer kSc4{"sc4_1882.so", "sc4"};
const Peer kLimiterPeer{"fast_lookahead_limiter_1913.so", "fastLookaheadLimiter"};

// Matches the values given to our compressor: threshold -20 dB, attack 10 ms, release 100 ms, and
// a ratio of 4 where ours receives 0.25, its reciprocal. A 0.9 peak is about -0.9 dB, some 19 dB
// over the threshold, so the gain reduction is really at work.
void sc4Setup(bench::LadspaHost& p)
{
    p.setControl("RMS/peak", 1.0f); // peak detection, as ours
    p.setControl("Attack", 10.0f);
    p.setControl("Release", 100.0f);
    p.setControl("Threshold", -20.0f);
    p.setControl("Ratio", 4.0f);
    p.setControl("Knee", 3.0f);
    p.setControl("Makeup", 0.0f);
}

// The model is a template argument, so each one is a separate function that can be registered
// under its own name, and the lambda can use it without a capture.
template <int Model>
void BM_Compressor(benchmark::State& state)
{
    runDynamics<BEffectCompressor>(
        state, kSc4,
        [](BEffectCompressor& fx) {
            fx.SetCompressor(-20.0f, 0.25f, 10.0f, 100.0f, static_cast<BEffectCompressor::eModel>(Model), true);
        },
        sc4Setup);
}

void BM_Limiter(benchmark::State& state)
{
    // 6 dB roughly doubles the signal, so a 0.9 peak reaches about 1.8 and has to be brought down
    // to the peer's 0 dB limit. Release is 100 ms on both sides, which the peer takes as 0.1
    // seconds.
    runDynamics<BEffectLimiter>(
        state, kLimiterPeer, [](BEffectLimiter& fx) { fx.ApplyValues(6.0f, 100.0f); },
        [](bench::LadspaHost& p) {
            p.setControl("Input gain", 6.0f);
            p.setControl("Limit", 0.0f);
            p.setControl("Release", 0.1f);
        });
}

void blocks(benchmark::internal::Benchmark* b)
{
    // Doubling from 32 to 1024 gives six rows per benchmark.
    for (int frames = 32; frames <= 1024; frames *= 2)
        b->Arg(frames);
    // Needed because runDynamics reports its own iteration time; without it the library would time
    // the whole loop body, peer included.
    b->UseManualTime();
}

} // namespace

BENCHMARK(BM_Compressor<0>)->Name("BM_CompressorClassic_vs_sc4")->Apply(blocks);
BENCHMARK(BM_Compressor<1>)->Name("BM_CompressorEnhanced_vs_sc4")->Apply(blocks);
BENCHMARK(BM_Compressor<2>)->Name("BM_CompressorPro_vs_sc4")->Apply(blocks);
BENCHMARK(BM_Limiter)->Name("BM_Limiter_vs_fastLookaheadLimiter")->Apply(blocks);
