// Throughput of the platform library's fingerprints, base64 and fast identifiers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gp/Base64.h"
#include "gp/Hash.h"
#include "gp/Uuid.h"

namespace {

std::vector<unsigned char> bytes(std::size_t n)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

void BM_Crc32(benchmark::State& state)
{
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32_fast(data.data(), data.size(), 0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32)->RangeMultiplier(4)->Range(16, 1 << 20);

void BM_CityHash64(benchmark::State& state)
{
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CityHash64(reinterpret_cast<const char*>(data.data()), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CityHash64)->RangeMultiplier(4)->Range(8, 1 << 16);

void BM_Base64RoundTrip(benchmark::State& state)
{
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const std::string text = OV::GP::binaryToBase64(ov::array_ref<unsigned char const>(data.data(), data.size()));
        benchmark::DoNotOptimize(OV::GP::base64ToBinary(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64RoundTrip)->RangeMultiplier(8)->Range(64, 1 << 20);

void BM_FastRandomUuid(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ov::commons::fastRandomUuid());
}
BENCHMARK(BM_FastRandomUuid)->Threads(1)->Threads(4);

void BM_RandomUPID(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ov::commons::randomUPID());
}
BENCHMARK(BM_RandomUPID);

} // namespace

BENCHMARK_MAIN();
