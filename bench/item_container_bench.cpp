// The preset item container: saving and loading a 64 MiB chunk inside a compressed subtree, side
// by side with FastLZ compressing and decompressing the same bytes alone (the container's own
// share is the difference), the same for a whole preset whose compressed chunk holds the bytes, and a tree of 10,000 plain items written and read, per item.
// Each stored case is a builder of an item tree around the bytes, so further cases (a whole
// preset) register the same save and load benchmarks with a builder of their own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "OVSound/Preset.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/RepositoryFactory.h"
#include "OVSound/SubtreeItem.h"
#include "fastlz/fastlz.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using OV::GP::IStorage;
using OV::SOUND::Item;

constexpr std::size_t kChunkBytes = std::size_t(64) << 20;

// Stereo 16-bit PCM of a decaying tone with a little noise: what an instrument's chunk holds most.
const Bytes& ChunkBytes()
{
    static const Bytes bytes = [] {
        Bytes v(kChunkBytes);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
            const double t = static_cast<double>(i / 4) / 44100.0;
            noise = noise * 1664525u + 1013904223u;
            const double x = 12000.0 * std::exp(-std::fmod(t, 3.0)) * std::sin(2 * M_PI * 220.0 * t) +
                             static_cast<double>(noise >> 29);
            const auto s = static_cast<std::int16_t>(std::lround(x));
            v[i] = static_cast<std::uint8_t>(s);
            v[i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
        }
        return v;
    }();
    return bytes;
}

void InstallFactory()
{
    OV::SOUND::ItemFactory::setInstance(OV::SOUND::RepositoryFactory::getInstance());
}

// A compressed subtree item whose hidden tree is one preset chunk item holding `bytes`.
std::unique_ptr<Item> ChunkInSubtree(const Bytes& bytes)
{
    auto subtree = std::make_unique<OV::SOUND::SubtreeItem>();
    subtree->setUseCompression(true);
    auto chunkItem = std::make_unique<OV::SOUND::PresetChunkItem>();
    OV::GP::Stream* out = chunkItem->getChunk().getWriteAccess(false);
    out->writeRaw(bytes.data(), bytes.size());
    chunkItem->getChunk().releaseWriteAccess();
    subtree->getHolder().appendChild(std::move(chunkItem));
    return subtree;
}

// A preset with compression on whose preset chunk holds `bytes`, as the engine saves one.
std::unique_ptr<Item> WholePreset(const Bytes& bytes)
{
    auto preset = std::make_unique<OV::SOUND::Preset>();
    preset->setUseCompression(true);
    OV::SOUND::PresetChunk* chunk = preset->getPresetChunk();
    OV::GP::Stream* out = chunk->getWriteAccess(false);
    out->writeRaw(bytes.data(), bytes.size());
    chunk->releaseWriteAccess();
    return preset;
}

std::unique_ptr<Item> NewPreset()
{
    return std::make_unique<OV::SOUND::Preset>();
}

using Builder = std::unique_ptr<Item> (*)(const Bytes&);
// The kind a record of the case is read into.
using Maker = std::unique_ptr<Item> (*)();

std::unique_ptr<Item> NewSubtree()
{
    return std::make_unique<OV::SOUND::SubtreeItem>();
}

Bytes Save(const Item& item, std::size_t capacity)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, capacity, 1.0f);
    OV::SOUND::WriteContext context;
    if (!item.write(out, context))
        return {};
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

void BM_SaveCompressed(benchmark::State& state, Builder build, Maker)
{
    InstallFactory();
    const std::unique_ptr<Item> tree = build(ChunkBytes());
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, kChunkBytes + (kChunkBytes >> 3), 1.0f);
    // One untimed save first, so that the output's pages are touched before timing.
    {
        OV::SOUND::WriteContext context;
        tree->write(out, context);
    }
    for (auto _ : state) {
        out.getStorage()->seek64(0, IStorage::eSeekBegin);
        OV::SOUND::WriteContext context;
        if (!tree->write(out, context))
            state.SkipWithError("save failed");
        benchmark::DoNotOptimize(out.getMemoryStorage().getData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}

void BM_LoadCompressed(benchmark::State& state, Builder build, Maker make)
{
    InstallFactory();
    Bytes saved = Save(*build(ChunkBytes()), kChunkBytes);
    state.counters["stored_MiB"] = static_cast<double>(saved.size()) / (1 << 20);
    for (auto _ : state) {
        std::unique_ptr<Item> tree = make();
        OV::GP::MemoryStorage storage;
        storage.init(IStorage::eAccessRead, saved.data(), saved.size());
        OV::GP::Stream in(&storage);
        OV::SOUND::ReadContext context;
        if (!tree->read(in, context))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}

void BM_FastLZCompressAlone(benchmark::State& state)
{
    const Bytes& bytes = ChunkBytes();
    Bytes out(bytes.size() + bytes.size() / 16 + 66);
    int made = fastlz_compress(bytes.data(), static_cast<int>(bytes.size()), out.data());
    for (auto _ : state) {
        made = fastlz_compress(bytes.data(), static_cast<int>(bytes.size()), out.data());
        benchmark::DoNotOptimize(made);
    }
    state.counters["stored_MiB"] = static_cast<double>(made) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}

void BM_FastLZDecompressAlone(benchmark::State& state)
{
    const Bytes& bytes = ChunkBytes();
    Bytes packed(bytes.size() + bytes.size() / 16 + 66);
    packed.resize(static_cast<std::size_t>(fastlz_compress(bytes.data(), static_cast<int>(bytes.size()), packed.data())));
    Bytes out(bytes.size());
    for (auto _ : state) {
        const int made = fastlz_decompress(packed.data(), static_cast<int>(packed.size()), out.data(),
                                           static_cast<int>(out.size()));
        if (made != static_cast<int>(bytes.size()))
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}

// The codec alone again, but into an output allocated per call, as a load or save must: shows how
// much of the container's share is the first touch of fresh memory.
void BM_FastLZCompressFreshOutput(benchmark::State& state)
{
    const Bytes& bytes = ChunkBytes();
    for (auto _ : state) {
        const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bytes.size() + bytes.size() / 16 + 66]);
        benchmark::DoNotOptimize(fastlz_compress(bytes.data(), static_cast<int>(bytes.size()), out.get()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}

void BM_FastLZDecompressFreshOutput(benchmark::State& state)
{
    const Bytes& bytes = ChunkBytes();
    Bytes packed(bytes.size() + bytes.size() / 16 + 66);
    packed.resize(static_cast<std::size_t>(fastlz_compress(bytes.data(), static_cast<int>(bytes.size()), packed.data())));
    for (auto _ : state) {
        const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bytes.size()]);
        benchmark::DoNotOptimize(fastlz_decompress(packed.data(), static_cast<int>(packed.size()), out.get(),
                                                   static_cast<int>(bytes.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}

// 100 children of the root with 99 children each: 10,000 items with the root.
constexpr std::int64_t kTreeItems = 10000;

std::unique_ptr<Item> PlainTree()
{
    auto root = std::make_unique<Item>();
    for (int i = 0; i < 100; ++i) {
        Item* child = root->appendChild(std::make_unique<Item>());
        for (int j = 0; j < 99; ++j)
            child->appendChild(std::make_unique<Item>());
    }
    return root;
}

void BM_TreeWrite(benchmark::State& state)
{
    const std::unique_ptr<Item> tree = PlainTree();
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(1) << 20, 1.0f);
    for (auto _ : state) {
        out.getStorage()->seek64(0, IStorage::eSeekBegin);
        OV::SOUND::WriteContext context;
        if (!tree->write(out, context))
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * kTreeItems);
}

void BM_TreeRead(benchmark::State& state)
{
    InstallFactory();
    Bytes saved = Save(*PlainTree(), std::size_t(1) << 20);
    for (auto _ : state) {
        Item tree;
        OV::GP::MemoryStorage storage;
        storage.init(IStorage::eAccessRead, saved.data(), saved.size());
        OV::GP::Stream in(&storage);
        OV::SOUND::ReadContext context;
        if (!tree.read(in, context))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(tree.getNumChildItems());
    }
    state.SetItemsProcessed(state.iterations() * kTreeItems);
}

} // namespace

BENCHMARK_CAPTURE(BM_SaveCompressed, chunk_in_subtree_64MiB, &ChunkInSubtree, &NewSubtree)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FastLZCompressAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_LoadCompressed, chunk_in_subtree_64MiB, &ChunkInSubtree, &NewSubtree)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FastLZDecompressAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_SaveCompressed, preset_64MiB, &WholePreset, &NewPreset)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_LoadCompressed, preset_64MiB, &WholePreset, &NewPreset)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FastLZCompressFreshOutput)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FastLZDecompressFreshOutput)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TreeWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeRead)->Unit(benchmark::kMicrosecond);
