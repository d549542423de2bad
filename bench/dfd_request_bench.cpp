// The audio side of streaming from disk, per voice per block: a voice's look-ahead reading and its
// sounding reading each report the block they entered (BEngine::DFDOnCacheNewBlock), which
// requests the segment in front and releases the one behind. 1 to 256 voices walk samples of 64
// blocks in segments of 8 (wrapping round at the end, where they give back what they hold); the
// real "Disk" thread maps and unmaps meanwhile, as it would while the voices play.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Core/BOptions.h"

#include "BenchPool.h"
#include "WaveFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBlocks = 64;
constexpr int kSegmentBlocks = 8;

// A 16-bit mono RIFF/WAVE file of `frames` frames.
void writeWave(const std::filesystem::path& path, int frames)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f)
        samples[static_cast<std::size_t>(f)] = static_cast<std::int16_t>(f * 37 % 30000);
    std::ofstream(path, std::ios::binary) << tessora::bench::WaveFile16(samples, 1, 48000);
}

struct Walker {
    BVoice voice;
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    int block = 0;
};

void BM_DFDRequestRelease(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    // The streamed samples' block tables and segments, as the memory start-up would make it.
    if (BPoolMem::globalSampleObjPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(4u << 20);
        BPoolMem::globalSampleObjPoolMem = pool;
    }
    BOptions::numCPUsUsed = 1;
    const int numVoices = static_cast<int>(state.range(0));
    auto engine = std::make_unique<BEngine>();
    engine->sampleRate = 48000.0f;
    const auto folder = std::filesystem::temp_directory_path() / ("tessora-dfd-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    std::vector<std::unique_ptr<BSample>> samples;
    std::vector<Walker> walkers(static_cast<std::size_t>(numVoices));
    for (int v = 0; v < numVoices; ++v) {
        const auto path = folder / ("s" + std::to_string(v % 16) + ".wav");
        if (v < 16)
            writeWave(path, kBlocks * 512);
        if (v < 16) {
            BFileName name;
            name.FromOSPathUnicode(path.string().c_str(), BFileName::kStylePosix);
            auto sample = std::make_unique<BSample>(name);
            BSampleSettings settings(kSegmentBlocks * 1024, 0);
            if (sample->LoadSample(false, &settings, nullptr) != 0) {
                state.SkipWithError("sample did not load");
                return;
            }
            samples.push_back(std::move(sample));
        }
        Walker& w = walkers[static_cast<std::size_t>(v)];
        w.voice.Reset();
        w.voice.sample = samples[static_cast<std::size_t>(v % 16)].get();
        w.voice.pcmCache = w.cache.get();
        w.block = (v * 3) % kBlocks;
    }
    for (auto _ : state) {
        for (Walker& w : walkers) {
            BPCMCache& c = *w.cache;
            const int ahead = std::min(w.block + kSegmentBlocks, kBlocks - 1) * 512;
            c.noData = true;
            c.readerSlot = 1;
            c.readWindow1.Set(ahead, ahead);
            engine->DFDOnCacheNewBlock(w.voice);
            c.noData = false;
            c.readerSlot = 0;
            c.readWindow0.Set(w.block * 512, w.block * 512);
            engine->DFDOnCacheNewBlock(w.voice);
            benchmark::DoNotOptimize(w.voice.sample->GetDFDBlockPtr(w.block));
            if (++w.block == kBlocks) {
                engine->FreePendingDFDSegments(&w.voice);
                w.block = 0;
                c.notifiedWindow1.Set(0, 0);
                c.notifiedWindow0.Set(0, 0);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * numVoices);
    for (Walker& w : walkers)
        engine->FreePendingDFDSegments(&w.voice);
    BStreamingEngine::CompleteDFDPreload(nullptr);
    samples.clear();
    engine.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DFDRequestRelease)->RangeMultiplier(4)->Range(1, 256);

} // namespace
