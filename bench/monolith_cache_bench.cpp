// Monolith lookups and tree fills on a library container of 10,000 tiny samples in 20 folders
// (10 folders of two sub-folders each), written by the monolith writer into TMPDIR:
// - LocateSample through the plain reader (folder records read on every lookup) against the
//   caching reader (tree in memory). Target: cached at least 50x faster. Items are lookups.
// - Filling a container's tree from its current library cache file against filling it from the
//   container's records (which then writes the cache file, as the program does), and the plain
//   walk over all folder records alone. Target: the cache file at most half the time of the
//   container's records.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/Monolith/BMonolith.h"
#include "Core/Monolith/BMonolithWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using BMonolith::Monolith;
using BMonolith::MonolithBase;

constexpr int kFolders = 10;
constexpr int kSubFolders = 2;
constexpr int kSamplesPerSubFolder = 500;

BFileName pathOf(const fs::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

struct Library {
    fs::path dir;
    BFileName container;
    std::vector<BFileName> samples; // inner paths, spread over all folders
    std::vector<BFileName> folders;

    Library()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessora-monolith-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        {
            std::ofstream(dir / "tiny.wav", std::ios::binary) << "RIFF0000WAVE";
        }
        BMonolith::MonolithWriter writer;
        const BFileName source = pathOf(dir / "tiny.wav");
        for (int f = 0; f < kFolders; ++f) {
            auto* folder = new BMonolith::HItemFolder;
            folder->name = "Folder " + std::to_string(f);
            writer.root.subFolders.Append(folder);
            folders.push_back(pathOf(folder->name));
            for (int s = 0; s < kSubFolders; ++s) {
                auto* sub = new BMonolith::HItemFolder;
                sub->name = "Articulation " + std::to_string(s);
                folder->subFolders.Append(sub);
                folders.push_back(pathOf(folder->name + "/" + sub->name));
                for (int i = 0; i < kSamplesPerSubFolder; ++i) {
                    auto* item = new BMonolith::HItem;
                    item->kind = MonolithBase::kKindSample;
                    item->name = "Note " + std::to_string(i) + " vel " + std::to_string(i % 7) + ".wav";
                    item->source = source;
                    sub->items.Append(item);
                    samples.push_back(pathOf(folder->name + "/" + sub->name + "/" + item->name));
                }
            }
        }
        container = pathOf(dir / "library.otx");
        if (!writer.WriteToDisk(container, nullptr, 0))
            std::abort();
        // The cache file written by the first fill is current.
        fs::last_write_time(dir / "library.otx", fs::last_write_time(dir / "library.otx") - std::chrono::hours(1));
        BFile file;
        file.Open(container, false, false, 0);
        Monolith::UnInitialize();
        Monolith::PutToStructureCache(file);
        if (!fs::exists(dir / "library.otc"))
            std::abort();
    }
    ~Library() { fs::remove_all(dir); }
};

Library& library()
{
    static Library lib;
    return lib;
}

template <class Reader>
void locateSamples(benchmark::State& state)
{
    Library& lib = library();
    BFile file;
    file.Open(lib.container, false, false, 0);
    Reader reader;
    std::size_t next = 0;
    for (auto _ : state) {
        int position = 0;
        // A stride through the samples, so that folders and entries change from lookup to lookup.
        next = (next + 7919) % lib.samples.size();
        if (!reader.LocateSample(file, lib.samples[next], position))
            state.SkipWithError("sample not found");
        benchmark::DoNotOptimize(position);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LocateSample_Plain(benchmark::State& state)
{
    locateSamples<MonolithBase>(state);
}
BENCHMARK(BM_LocateSample_Plain);

void BM_LocateSample_Cached(benchmark::State& state)
{
    locateSamples<Monolith>(state);
}
BENCHMARK(BM_LocateSample_Cached);

// The tree from the current cache file (one sequential read).
void BM_FillTree_FromCacheFile(benchmark::State& state)
{
    Library& lib = library();
    BFile file;
    file.Open(lib.container, false, false, 0);
    for (auto _ : state)
        Monolith::PutToStructureCache(file);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillTree_FromCacheFile)->Unit(benchmark::kMillisecond);

// The tree from the container's folder records, then the cache file written (what a fill does
// when no current cache file exists).
void BM_FillTree_FromContainerRecords(benchmark::State& state)
{
    Library& lib = library();
    for (auto _ : state)
        Monolith::RebuildStructureCache(lib.container);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillTree_FromContainerRecords)->Unit(benchmark::kMillisecond);

// Only the container's folder records: every folder listed by the plain reader, no tree built.
void BM_ListAllFolders_Plain(benchmark::State& state)
{
    Library& lib = library();
    BFile file;
    file.Open(lib.container, false, false, 0);
    for (auto _ : state) {
        Monolith reader;
        reader.direct = true;
        std::size_t entries = 0;
        for (const BFileName& folder : lib.folders) {
            MonolithBase::Iterator it;
            int position = 0;
            reader.CreateIterator(file, folder, it, position);
            entries += it.entries.size();
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListAllFolders_Plain)->Unit(benchmark::kMillisecond);

} // namespace
