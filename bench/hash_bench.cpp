// Throughput of the platform library's fingerprints, base64 and fast identifiers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <openssl/evp.h>
#include <zlib.h>

#include "gp/Base64.h"
#include "gp/Hash.h"
#include "gp/Uuid.h"

namespace {

// Fills the input with a fixed pattern, so that each run hashes the same data. The cast keeps the
// low eight bits: i = 0, 1, 2 give 7, 138, 13 (269 - 256). As 131 is odd, all 256 byte values
// occur before the pattern repeats.
std::vector<unsigned char> bytes(std::size_t n)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

void BM_Crc32(benchmark::State& state)
{
    // Built before the timed loop, so the fill is not part of the measured time.
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32_fast(data.data(), data.size(), 0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Sizes 16, 64, 256 and so on up to 1 MiB; the zlib rows must keep the same range to stay
// comparable size by size.
BENCHMARK(BM_Crc32)->RangeMultiplier(4)->Range(16, 1 << 20);

// zlib's table-driven crc32, the reference crc32_fast has to match bit for bit.
void BM_Crc32Zlib(benchmark::State& state)
{
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32Zlib)->RangeMultiplier(4)->Range(16, 1 << 20);

void BM_Md5(benchmark::State& state)
{
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(OV::GP::HASH::getHashBinary(data.data(), data.size(), OV::GP::HASH::eMD5));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// With four threads each one runs the whole function on a buffer of its own, so only state inside
// the hash call can be contended.
BENCHMARK(BM_Md5)->Arg(64)->Arg(4096)->Threads(1)->Threads(4);

// libcrypto's own one-shot digest into a stack buffer (a context and a digest look-up per call).
void BM_Md5LibraryOneShot(benchmark::State& state)
{
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    const EVP_MD* md = EVP_md5();
    // EVP_MAX_MD_SIZE holds the largest digest libcrypto makes; MD5 fills 16 bytes of it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int written = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &written, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5LibraryOneShot)->Arg(64)->Arg(4096)->Threads(1)->Threads(4);

void BM_CityHash64(benchmark::State& state)
{
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CityHash64(reinterpret_cast<const char*>(data.data()), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 8 is no power of 4, so the sizes run 8, 16, 64, 256 up to 65536.
BENCHMARK(BM_CityHash64)->RangeMultiplier(4)->Range(8, 1 << 16);

// The same hash from an odd address, as keys inside records arrive.
void BM_CityHash64Unaligned(benchmark::State& state)
{
    // One byte more than is hashed: for 64 the buffer has 65 bytes, and the hash reads 64 from
    // offset 1 without passing the end.
    const auto data = bytes(static_cast<std::size_t>(state.range(0)) + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(CityHash64(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Both sizes also occur in the aligned rows.
BENCHMARK(BM_CityHash64Unaligned)->Arg(64)->Arg(1 << 16);

void BM_Base64RoundTrip(benchmark::State& state)
{
    const auto data = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const std::string text = OV::GP::binaryToBase64(ov::array_ref<unsigned char const>(data.data(), data.size()));
        benchmark::DoNotOptimize(OV::GP::base64ToBinary(text));
    }
    // Counts the raw bytes once per round trip, not the longer text.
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
