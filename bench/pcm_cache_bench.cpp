// PCM cache fills: 512-frame blocks of a stereo sample held in memory converted to floats, as a
// voice's reader converts one block per 512 frames of travel. 16-bit and 24-bit data, little- and
// big-endian (through the byte-order scratch), with the SSE2 conversions and with the scalar ones.
// Items are blocks; the target is well over 100k stereo blocks per second per core on either
// path, so a few hundred voices cost a small share of an audio block.

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"

#include "Core/BFileName.h"
#include "Core/BSIMDFeatures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kBlocks = 64;

void put(std::string& s, unsigned v, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * (bigEndian ? bytes - 1 - i : i))) & 0xFF);
}

std::string chunk(const std::string& id, const std::string& body, bool bigEndian)
{
    std::string s = id;
    put(s, static_cast<unsigned>(body.size()), 4, bigEndian);
    return s + body;
}

// A stereo file of kBlocks blocks: WAVE (little-endian) or AIFF (big-endian).
std::filesystem::path writeSample(int bits, bool bigEndian)
{
    const int frames = kBlocks * BPCMCache::kFrames;
    std::string data;
    for (int i = 0; i < frames * 2; ++i)
        put(data, static_cast<unsigned>(i * 2654435761u), bits / 8, bigEndian);
    const auto path = std::filesystem::temp_directory_path() /
                      ("tessora-pcm-bench-" + std::to_string(getpid()) + "-" + std::to_string(bits) +
                       (bigEndian ? ".aif" : ".wav"));
    std::string file;
    if (bigEndian) {
        std::string comm;
        put(comm, 2, 2, true);
        put(comm, static_cast<unsigned>(frames), 4, true);
        put(comm, static_cast<unsigned>(bits), 2, true);
        comm += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);
        file = chunk("FORM", "AIFF" + chunk("COMM", comm, true) + chunk("SSND", std::string(8, '\0') + data, true),
                     true);
    } else {
        std::string fmt;
        put(fmt, 1, 2, false);
        put(fmt, 2, 2, false);
        put(fmt, 44100, 4, false);
        put(fmt, 44100u * 2 * bits / 8, 4, false);
        put(fmt, static_cast<unsigned>(2 * bits / 8), 2, false);
        put(fmt, static_cast<unsigned>(bits), 2, false);
        file = chunk("RIFF", "WAVE" + chunk("fmt ", fmt, false) + chunk("data", data, false), false);
    }
    std::ofstream(path, std::ios::binary) << file;
    return path;
}

void BM_FillStereoBlocks(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const bool bigEndian = state.range(1) != 0;
    const bool vectorised = state.range(2) != 0;
    const auto path = writeSample(bits, bigEndian);
    BSample sample(BFileName(path.c_str(), false));
    if (sample.LoadSample(false, nullptr, nullptr) != 0) {
        state.SkipWithError("sample did not load");
        return;
    }
    auto process = std::make_unique<BProcessData>();
    auto storage = std::make_unique<BPCMCacheStorage>();
    auto cache = std::make_unique<BPCMCache>();
    storage->AttachTo(*cache);
    const bool savedSSE2 = BSIMDFeatures::sse2Present;
    BSIMDFeatures::sse2Present = vectorised;
    int block = 0;
    for (auto _ : state) {
        cache->fillIndex = 1 - cache->fillIndex;
        benchmark::DoNotOptimize(sample.CachePCM(process.get(), block * BPCMCache::kFrames, *cache));
        benchmark::ClobberMemory();
        block = block + 1 == kBlocks ? 0 : block + 1;
    }
    BSIMDFeatures::sse2Present = savedSSE2;
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove(path);
}
BENCHMARK(BM_FillStereoBlocks)
    ->ArgNames({"bits", "bigEndian", "sse2"})
    ->ArgsProduct({{16, 24}, {0, 1}, {0, 1}});

} // namespace
