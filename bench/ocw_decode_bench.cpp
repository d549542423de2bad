// Compressed-wave block decoding per width, on the SSE2 and the scalar path, beside a plain
// memcpy of the same coded bytes. Bytes processed count the coded bytes read (header and
// payload); items processed count decoded frames. 256 blocks (one channel of 131,072 frames)
// of random payloads per width, so the coded data does not all stay in the first-level cache.
#include <benchmark/benchmark.h>

#include "Core/BSIMDFeatures.h"
#include "Engine/Samples/BADPCMDecompress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kBlocks = 256;
constexpr int kFrames = BOCW::kFramesPerBlock;

struct Coded {
    std::vector<BADPCMBlockHeader> headers;
    std::vector<std::uint8_t> payload;
    int payloadBytes = 0;
};

Coded codedBlocks(int width)
{
    Coded coded;
    coded.payloadBytes = BADPCMBlockHeader::PayloadBytes(width);
    coded.payload.resize(static_cast<std::size_t>(kBlocks) * coded.payloadBytes);
    std::mt19937 rng(static_cast<unsigned>(width + 100));
    for (auto& b : coded.payload)
        b = static_cast<std::uint8_t>(rng());
    for (int i = 0; i < kBlocks; ++i)
        coded.headers.push_back(BADPCMBlockHeader{BADPCMBlockHeader::kMagic, static_cast<std::int32_t>(rng() % 1000),
                                                  static_cast<std::int16_t>(width), 0, 0});
    return coded;
}

float scaleOf(int width)
{
    const int bits = width < 0 ? -width : width < 16 ? 16 : width < 24 ? 24 : 32;
    return BOCW::ScaleForBitDepth(bits);
}

struct alignas(16) Output {
    float v[kFrames];
};

void decode(benchmark::State& state, bool sse2)
{
    const int width = static_cast<int>(state.range(0));
    const Coded coded = codedBlocks(width);
    const float scale = scaleOf(width);
    const bool saved = BSIMDFeatures::sse2Present;
    BSIMDFeatures::sse2Present = sse2;
    std::vector<Output> out(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            BADPCMDecompress::DecompressInt(coded.headers[i], coded.payload.data() + static_cast<std::size_t>(i) * coded.payloadBytes,
                                            out[i].v, scale);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    BSIMDFeatures::sse2Present = saved;
    state.SetBytesProcessed(state.iterations() * kBlocks * (16 + coded.payloadBytes));
    state.SetItemsProcessed(state.iterations() * kBlocks * kFrames);
}

void BM_DecodeSSE2(benchmark::State& state) { decode(state, true); }
void BM_DecodeScalar(benchmark::State& state) { decode(state, false); }

void BM_Memcpy(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const std::size_t bytes = static_cast<std::size_t>(kBlocks) * (16 + BADPCMBlockHeader::PayloadBytes(width));
    std::vector<std::uint8_t> from(bytes, 0x5A);
    std::vector<std::uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * kBlocks * kFrames);
}

// Every delta width a writer produces, then the plain widths.
void widths(benchmark::internal::Benchmark* b)
{
    for (int w = 2; w <= 31; ++w)
        b->Arg(w);
    for (const int w : {-16, -24, -32})
        b->Arg(w);
}

} // namespace

BENCHMARK(BM_DecodeSSE2)->Apply(widths);
BENCHMARK(BM_DecodeScalar)->Apply(widths);
BENCHMARK(BM_Memcpy)->Apply(widths);
