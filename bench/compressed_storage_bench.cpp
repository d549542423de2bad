// Compressed storage throughput at the codec's 32768-byte block size, against plain zlib
// compress2/uncompress over the same blocks. Data kinds: silence, noise and a sine wave, as
// 16-bit samples. Reported as bytes per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "gp/CompressedStorage.h"
#include "gp/CompressedStream.h"
#include "gp/MemoryStorage.h"
#include "gp/ZLibStorage.h"

using OV::GP::CompressedStorage;
using OV::GP::CompressedStream;
using OV::GP::IStorage;
using OV::GP::MemoryStorage;

namespace {

constexpr std::size_t kBlock = OV::GP::ZLibStorage::kBufferSize;
constexpr std::size_t kBlocks = 32; // 1 MiB per iteration
constexpr int kLevel = 9;

enum Kind { kSilence, kNoise, kSine };

std::vector<std::uint8_t> samples(int kind)
{
    // The size is halved because it counts 16-bit samples: 32768 * 32 / 2 = 524288. The vector
    // starts at zero, so kSilence needs no branch below.
    std::vector<std::int16_t> s(kBlock * kBlocks / 2);
    // A fixed seed gives the same noise on every call, so the codec and plain zlib rows compress
    // identical bytes.
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (kind == kNoise) {
            x = x * 1664525u + 1013904223u;
            // The high half is taken because the low bits of a generator modulo 2^32 repeat after
            // short periods, which deflate could exploit.
            s[i] = static_cast<std::int16_t>(x >> 16);
        } else if (kind == kSine) {
            // 440 Hz at 44100 Hz repeats every 2205 samples (22 cycles, 4410 bytes), so one block
            // holds about seven repeats for deflate to match. The peak of 20000 fits in 16 bits.
            s[i] = static_cast<std::int16_t>(20000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
        }
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    return std::vector<std::uint8_t>(p, p + s.size() * 2);
}

std::vector<std::uint8_t> writeDocument(const std::vector<std::uint8_t>& data)
{
    // Declared before the stream that is given its address, so it is destroyed after it.
    MemoryStorage memory;
    // The capacity exceeds the input size because noise does not shrink and the document carries
    // more than the samples.
    memory.init(IStorage::eAccessWrite, data.size() + 65536, 65536);
    CompressedStream stream;
    stream.initStorage("bench", 1, &memory);
    CompressedStorage& cs = stream.getCompressedStorage();
    cs.setCompressionLevel(kLevel);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        cs.write(data.data() + b * kBlock, kBlock);
        // Ending a block after each write keeps the work comparable to one compress2 call per
        // block.
        cs.finishBlock();
    }
    stream.closeStorage();
    // The write position, read after the stream is closed, is the length of the document.
    return std::vector<std::uint8_t>(memory.getData(), memory.getData() + memory.getPos64());
}

void BM_CompressedStorageWrite(benchmark::State& state)
{
    const auto data = samples(static_cast<int>(state.range(0)));
    // The time also covers setting up the storage and stream and copying out the result.
    for (auto _ : state)
        benchmark::DoNotOptimize(writeDocument(data).size());
    // Counts uncompressed bytes, so rates compare across kinds whatever their compression ratio.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_CompressedStorageRead(benchmark::State& state)
{
    const auto data = samples(static_cast<int>(state.range(0)));
    const auto doc = writeDocument(data);
    std::vector<std::uint8_t> out(data.size());
    for (auto _ : state) {
        // Each iteration opens the document afresh to read from its start, so opening is part of
        // the time.
        MemoryStorage memory;
        memory.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(doc.data()), doc.size());
        CompressedStream stream;
        stream.initStorage("bench", 1, &memory);
        for (std::size_t b = 0; b < kBlocks; ++b)
            stream.getCompressedStorage().read(out.data() + b * kBlock, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_ZlibCompress2(benchmark::State& state)
{
    const auto data = samples(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> packed(compressBound(kBlock));
    for (auto _ : state) {
        for (std::size_t b = 0; b < kBlocks; ++b) {
            // compress2 takes the capacity in len and returns the packed size there. Without the
            // reset, the next block would be offered only the previous block's packed size.
            uLongf len = packed.size();
            compress2(packed.data(), &len, data.data() + b * kBlock, kBlock, kLevel);
            benchmark::DoNotOptimize(len);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_ZlibUncompress(benchmark::State& state)
{
    const auto data = samples(static_cast<int>(state.range(0)));
    std::vector<std::vector<std::uint8_t>> packed(kBlocks);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        packed[b].resize(compressBound(kBlock));
        uLongf len = packed[b].size();
        compress2(packed[b].data(), &len, data.data() + b * kBlock, kBlock, kLevel);
        // Trimmed to the packed length, since p.size() is later passed to uncompress as the input
        // size.
        packed[b].resize(len);
    }
    std::vector<std::uint8_t> out(kBlock);
    for (auto _ : state) {
        for (const auto& p : packed) {
            // Reset for each block, as uncompress overwrites the capacity with the unpacked size.
            uLongf len = out.size();
            uncompress(out.data(), &len, p.data(), p.size());
            benchmark::DoNotOptimize(len);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void kinds(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"kind"});
    b->Arg(kSilence)->Arg(kNoise)->Arg(kSine);
}

} // namespace

BENCHMARK(BM_CompressedStorageWrite)->Apply(kinds);
BENCHMARK(BM_ZlibCompress2)->Apply(kinds);
BENCHMARK(BM_CompressedStorageRead)->Apply(kinds);
BENCHMARK(BM_ZlibUncompress)->Apply(kinds);
