#pragma once
// Shared pieces of the benchmarks that run an effect beside its LADSPA peer: the noise both
// sides process and the counters they report.

#include <benchmark/benchmark.h>

#include <cstdint>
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

} // namespace tessora::bench
