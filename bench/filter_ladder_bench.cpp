// The ladder filters on a stereo bus: 512-frame blocks of noise with the cutoff swept through a
// modulation buffer that changes every block (one value per 32-frame control step) and a fixed
// resonance. Items are channel frames.
#include <benchmark/benchmark.h>

#include "Engine/Voice/BProcessData.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterLadder_legacy.h"
#include "Engine/Filter/BFilterSimpleLP.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kBlock = 512;
// 512 / 32 gives 16 cutoff values per block; the sweep of 64 blocks therefore holds 1024 values
// before it repeats.
constexpr int kSteps = kBlock / 32;
constexpr int kSweepBlocks = 64;

// Owns the signal and modulation buffers that the filters reach through raw pointers. It has to
// outlive the connected filter, which is why each benchmark declares its Bus first.
struct Bus {
    Bus()
    {
        // A fixed seed, so each filter is measured on the same noise.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (auto& ch : src) {
            ch.resize(EngineConfig::kMaxBlockFrames);
            for (auto& v : ch)
                v = dist(rng);
        }
        for (auto& ch : dst)
            ch.assign(EngineConfig::kMaxBlockFrames, 0.0f);
        // A triangle sweep over the upper two thirds of the range, a new set of values every block.
        mod.resize(kSweepBlocks * kSteps);
        for (int i = 0; i < kSweepBlocks * kSteps; ++i) {
            const float phase = static_cast<float>(i) / (kSweepBlocks * kSteps);
            // Starts at 0.3, reaches 0.625 at i = 256, peaks at 0.95 at i = 512 and falls back to
            // about 0.301 at i = 1023, so the wrap to the first block makes no jump.
            mod[i] = 0.3f + 0.65f * (1.0f - std::fabs(2.0f * phase - 1.0f));
        }
    }
    // A template because the ladder classes are used through their concrete types; it needs just
    // these setup methods, which the legacy filter offers too.
    template <typename F>
    void connect(F& f)
    {
        f.Initialize(44100.0f);
        f.SetNumChannels(kChannels);
        f.SetBlockSize(kBlock);
        for (int c = 0; c < kChannels; ++c) {
            f.SetSourceBuffer(src[c].data(), c);
            f.SetDestBuffer(dst[c].data(), c);
        }
        f.SetHasSignal(true);
    }
    // Wraps after 64 blocks: block 70 uses slot 6, which begins at value 96.
    float* modFor(int block) { return mod.data() + (block % kSweepBlocks) * kSteps; }

    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::vector<float> src[kChannels], dst[kChannels];
    std::vector<float> mod;
};

// The modulation pointer is handed over before each Process, so every block gets the next 16
// values of the sweep.
template <typename F>
void runCore(benchmark::State& state, F& filter, Bus& bus)
{
    int block = 0;
    for (auto _ : state) {
        filter.setModDataCutoff(bus.modFor(block++), false);
        filter.Process(*bus.data, true);
        benchmark::DoNotOptimize(bus.dst[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * kChannels);
}

void ladder(benchmark::State& state, bool highQuality)
{
    Bus bus;
    auto filter = std::make_unique<BFilterLadder>();
    bus.connect(*filter);
    filter->setTypeFromTessoraEnum(25); // Ladder LP4
    filter->setFilter(0.6f, 0.7f);
    // The one setting that differs between the two ladder captures, so their gap in time is the
    // cost of this mode.
    filter->setHiQMode(highQuality);
    runCore(state, *filter, bus);
}

void simpleLowPass(benchmark::State& state)
{
    Bus bus;
    auto filter = std::make_unique<BFilterSimpleLP>();
    bus.connect(*filter);
    filter->setFilter(0.6f, 0.7f);
    runCore(state, *filter, bus);
}

void legacyLadder(benchmark::State& state)
{
    Bus bus;
    auto filter = std::make_unique<BFilterLadder_legacy>();
    bus.connect(*filter);
    filter->SetCutoffUnity(0.6f);
    filter->SetQUnity(0.7f);
    // Repeats the loop of runCore because this class spells its setter SetModDataCutoff and takes
    // no second argument.
    int block = 0;
    for (auto _ : state) {
        filter->SetModDataCutoff(bus.modFor(block++));
        filter->Process(*bus.data, true);
        benchmark::DoNotOptimize(bus.dst[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * kChannels);
}

} // namespace

BENCHMARK_CAPTURE(ladder, lp4_normal, false);
BENCHMARK_CAPTURE(ladder, lp4_high_quality, true);
BENCHMARK(simpleLowPass);
BENCHMARK(legacyLadder);
