#pragma once
// Shared pieces of the benchmarks that run an effect beside its plugin peer: the noise both
// sides process, the timing of the sides block by block and the counters they report.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tessora::bench {

// Deterministic noise of peak `amplitude` in every buffer, from `seed`.
inline void FillNoise(std::vector<std::vector<float>>& buffers, std::uint32_t seed, float amplitude)
{
    std::uint32_t x = seed;
    for (auto& b : buffers)
        for (float& v : b) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<std::int32_t>(x)) * (amplitude / 2147483648.0f);
        }
}

// Each side's nanoseconds per channel frame over `blocks` blocks, and x_peer = ours / peer.
inline void ReportPeerCounters(benchmark::State& state, double blocks, int frames, int channels, double oursNs,
                               double peerNs)
{
    const double chFrames = blocks * frames * channels;
    state.counters["ns_per_chframe"] = oursNs / chFrames;
    state.counters["peer_ns_per_chframe"] = peerNs / chFrames;
    state.counters["x_peer"] = peerNs > 0.0 ? oursNs / peerNs : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(chFrames));
}

// `count` instances of the plugin host `Host`, each made from `args`, into `peers`. On one that
// fails to load the benchmark skips with the host's reason and this returns false.
template <class Host, class... Args>
bool OpenPeers(benchmark::State& state, int count, std::vector<std::unique_ptr<Host>>& peers, const Args&... args)
{
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<Host>(args...));
        if (!peers.back()->ok()) {
            state.SkipWithError(peers.back()->error().c_str());
            return false;
        }
    }
    return true;
}

// One mono peer per channel, from in[c] into out[c], each with its `controls` set in order, then
// activated.
template <class Host>
void ConnectPeersPerChannel(std::vector<std::unique_ptr<Host>>& peers,
                            std::initializer_list<std::pair<const char*, float>> controls,
                            std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out)
{
    for (std::size_t c = 0; c < peers.size(); ++c) {
        for (const auto& [name, value] : controls)
            peers[c]->setControl(name, value);
        peers[c]->connectInput(0, in[c].data());
        peers[c]->connectOutput(0, out[c].data());
        peers[c]->activate();
    }
}

// One peer over all the channels, in[c] into its input c and its output c into out[c], then
// activated.
template <class Host>
void ConnectPeerAcrossChannels(Host& peer, std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out)
{
    for (std::size_t c = 0; c < in.size(); ++c) {
        peer.connectInput(c, in[c].data());
        peer.connectOutput(c, out[c].data());
    }
    peer.activate();
}

// Several blocks per timing, so that the clock reads do not dominate at small blocks.
inline int BlocksPerTiming(int frames)
{
    return std::max(1, 2048 / frames);
}

inline double NsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// Times `reps` blocks of each side in turn in every iteration, adding up each side's nanoseconds;
// the iteration's time is ours. `keep` are the outputs held from the optimiser.
template <class Ours, class Mono, class Peer>
std::int64_t TimeSides(benchmark::State& state, int reps, Ours&& ours, Mono&& mono, Peer&& peer,
                       std::initializer_list<const float*> keep, double& oursNs, double& monoNs, double& peerNs)
{
    using Clock = std::chrono::steady_clock;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r)
            ours();
        const auto t1 = Clock::now();
        for (int r = 0; r < reps; ++r)
            mono();
        const auto t2 = Clock::now();
        for (int r = 0; r < reps; ++r)
            peer();
        const auto t3 = Clock::now();
        for (const float* k : keep)
            benchmark::DoNotOptimize(k);
        oursNs += NsBetween(t0, t1);
        monoNs += NsBetween(t1, t2);
        peerNs += NsBetween(t2, t3);
        blocks += reps;
        state.SetIterationTime(NsBetween(t0, t1) * 1e-9);
    }
    return blocks;
}

// Our side and the peer, blocks of `frames` frames on `channels` channels, with the peer counters.
template <class Ours, class Peer>
void TimeBesidePeer(benchmark::State& state, int reps, int frames, int channels, Ours&& ours, Peer&& peer,
                    std::initializer_list<const float*> keep)
{
    double oursNs = 0.0, monoNs = 0.0, peerNs = 0.0;
    const std::int64_t blocks = TimeSides(state, reps, ours, [] {}, peer, keep, oursNs, monoNs, peerNs);
    ReportPeerCounters(state, static_cast<double>(blocks), frames, channels, oursNs, peerNs);
}

// As TimeBesidePeer with our mono-switch side timed between ours and the peer, and
// x_mono = mono cost / stereo cost.
template <class Ours, class Mono, class Peer>
void TimeBesidePeerWithMono(benchmark::State& state, int reps, int frames, int channels, Ours&& ours, Mono&& mono,
                            Peer&& peer, std::initializer_list<const float*> keep)
{
    double oursNs = 0.0, monoNs = 0.0, peerNs = 0.0;
    const std::int64_t blocks = TimeSides(state, reps, ours, mono, peer, keep, oursNs, monoNs, peerNs);
    ReportPeerCounters(state, static_cast<double>(blocks), frames, channels, oursNs, peerNs);
    state.counters["x_mono"] = oursNs > 0.0 ? monoNs / oursNs : 0.0;
}

// The pedals' rows: 44.1 and 96 kHz by blocks of 64, 256 and 1024 frames, manually timed.
inline void RateFrameRows(benchmark::internal::Benchmark* b)
{
    for (const int rate : {44100, 96000})
        for (const int frames : {64, 256, 1024})
            b->Args({rate, frames});
    b->ArgNames({"rate", "frames"})->UseManualTime();
}

} // namespace tessora::bench
