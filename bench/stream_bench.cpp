// Throughput of typed stream reads and writes over a memory storage, in both byte orders,
// against a plain memcpy of the same bytes. Reported as bytes per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

using OV::GP::Endian;
using OV::GP::IStorage;
using OV::GP::MemoryStorage;
using OV::GP::Stream;

namespace {

// A 64 KiB vector is wrapped in a MemoryStorage and a Stream, and each iteration rewinds the
// storage and moves the whole buffer one value at a time through put or get, which pick the typed
// call at compile time. The memcpy functions move the same number of bytes without a stream. Every
// function reports bytes processed, so rates for different value widths compare directly.
constexpr std::size_t kBytes = 1 << 16;

// The branches are resolved at compile time, and the last one takes any type not named above it.
// Another T, such as a 32-bit signed integer, would go out through writeF64 while the callers
// still count sizeof(T) bytes for it, so a new type needs its own branch here and in get.
template <typename T>
void put(Stream& s, T v)
{
    if constexpr (std::is_same_v<T, std::uint16_t>)
        s.writeU16(v);
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        s.writeU32(v);
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        s.writeU64(v);
    else if constexpr (std::is_same_v<T, float>)
        s.writeF32(v);
    else
        s.writeF64(v);
}

template <typename T>
T get(Stream& s)
{
    if constexpr (std::is_same_v<T, std::uint16_t>)
        return s.readU16();
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return s.readU32();
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return s.readU64();
    else if constexpr (std::is_same_v<T, float>)
        return s.readF32();
    else
        return s.readF64();
}

template <typename T>
void BM_StreamWrite(benchmark::State& state)
{
    std::vector<unsigned char> buffer(kBytes);
    MemoryStorage storage;
    // The vector is declared before the storage and the stream, so it is destroyed after both.
    storage.init(IStorage::eAccessWrite, buffer.data(), buffer.size());
    Stream stream(&storage);
    stream.setByteOrder(static_cast<Endian::eByteOrder>(state.range(0)));
    // Gives 32768 values for two-byte types, 16384 for four and 8192 for eight. Each size divides
    // kBytes exactly, so one pass covers the whole buffer.
    const std::size_t count = kBytes / sizeof(T);
    for (auto _ : state) {
        // The previous pass moved all 65536 bytes, so without this rewind the next one would start
        // at the end of the buffer.
        storage.seek64(0, IStorage::eSeekBegin);
        for (std::size_t i = 0; i < count; ++i)
            put<T>(stream, static_cast<T>(i));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * sizeof(T)));
}

template <typename T>
void BM_StreamRead(benchmark::State& state)
{
    // With all bytes equal, a swapped read yields the same value as an unswapped one, so both byte
    // orders handle identical, finite numbers.
    std::vector<unsigned char> buffer(kBytes, 0x5A);
    MemoryStorage storage;
    storage.init(IStorage::eAccessRead, buffer.data(), buffer.size());
    Stream stream(&storage);
    stream.setByteOrder(static_cast<Endian::eByteOrder>(state.range(0)));
    const std::size_t count = kBytes / sizeof(T);
    for (auto _ : state) {
        storage.seek64(0, IStorage::eSeekBegin);
        // Each value read is passed on, so the compiler cannot drop a read whose result is
        // otherwise unused.
        for (std::size_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(get<T>(stream));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * sizeof(T)));
}

// The same bytes moved as plain memcpy calls of one value each, and as one block.
template <typename T>
void BM_MemcpyPerValue(benchmark::State& state)
{
    std::vector<unsigned char> src(kBytes, 0x5A), dst(kBytes);
    const std::size_t count = kBytes / sizeof(T);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(dst.data() + i * sizeof(T), src.data() + i * sizeof(T), sizeof(T));
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler assume the destination is read, so it cannot discard the repeated
        // copies of an unchanged source.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_MemcpyBlock(benchmark::State& state)
{
    std::vector<unsigned char> src(kBytes, 0x5A), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

} // namespace

// Argument: byte order, 1 little-endian (host order), 2 big-endian (swapped).
#define STREAM_BENCH(T)                                               \
    BENCHMARK_TEMPLATE(BM_StreamWrite, T)->Arg(1)->Arg(2);            \
    BENCHMARK_TEMPLATE(BM_StreamRead, T)->Arg(1)->Arg(2);             \
    BENCHMARK_TEMPLATE(BM_MemcpyPerValue, T);

STREAM_BENCH(std::uint16_t)
STREAM_BENCH(std::uint32_t)
STREAM_BENCH(std::uint64_t)
STREAM_BENCH(float)
STREAM_BENCH(double)
BENCHMARK(BM_MemcpyBlock);
