// Throughput of the FastLZ block codec on 1 MB of mixed text, random and repetitive bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fastlz/fastlz.h"

namespace {

constexpr int inputSize = 1 << 20;

std::vector<std::uint8_t> mixedData()
{
    std::mt19937 rng(42);
    const std::string words[] = {"zone ", "velocity ", "loop start ", "sample ", "group ", "<key>", "\n"};
    std::vector<std::uint8_t> v;
    v.reserve(inputSize);
    while (v.size() < static_cast<std::size_t>(inputSize)) {
        switch (rng() % 3) {
        case 0:
            for (int i = 0; i < 200; ++i) {
                const auto& w = words[rng() % std::size(words)];
                v.insert(v.end(), w.begin(), w.end());
            }
            break;
        case 1:
            for (int i = 0; i < 1000; ++i) v.push_back(static_cast<std::uint8_t>(rng()));
            break;
        default:
            v.insert(v.end(), 500, static_cast<std::uint8_t>(rng()));
            break;
        }
    }
    v.resize(inputSize);
    return v;
}

std::size_t capacity(std::size_t n) { return std::max<std::size_t>(66, n + n / 20 + 1); }

void BM_FastLzCompress(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const auto data = mixedData();
    std::vector<std::uint8_t> out(capacity(data.size()));
    int packed = 0;
    for (auto _ : state) {
        packed = fastlz_compress_level(level, data.data(), inputSize, out.data());
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(state.iterations() * inputSize);
    state.counters["ratio"] = static_cast<double>(packed) / inputSize;
}
BENCHMARK(BM_FastLzCompress)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_FastLzDecompress(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const auto data = mixedData();
    std::vector<std::uint8_t> packed(capacity(data.size()));
    const int n = fastlz_compress_level(level, data.data(), inputSize, packed.data());
    std::vector<std::uint8_t> out(data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(fastlz_decompress(packed.data(), n, out.data(), inputSize));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * inputSize);
}
BENCHMARK(BM_FastLzDecompress)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
