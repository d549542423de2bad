// Channel-frames per second of each state-variable engine filter at a modulated cutoff: stereo,
// 512-frame blocks, the cutoff buffer moving every block (one value per control step), so every
// block ramps the core's coefficients.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/Voice/BProcessData.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSV1.h"
#include "Engine/Filter/BFilterSV2.h"
#include "Engine/Filter/BFilterSV4.h"
#include "Engine/Filter/BFilterSV6.h"

namespace {

constexpr int kChannels = 2;
constexpr int kBlock = 512;

// Shared by all five benchmarks, so they differ only in filter class and subtype. The subtype is
// set before Initialize, and the buffers are connected before the first Process.
template <typename F>
void modulatedCutoff(benchmark::State& state, unsigned subType)
{
    auto data = std::make_unique<BProcessData>();
    auto filter = std::make_unique<F>();
    filter->setTypeFromTessoraEnum(subType);
    filter->Initialize(44100.0f);
    filter->SetNumChannels(kChannels);
    std::vector<float> src[kChannels], dst[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        src[c].resize(kBlock);
        dst[c].resize(kBlock);
        // The second channel runs at twice the frequency of the first, so the two channels carry
        // different signals.
        for (int i = 0; i < kBlock; ++i)
            src[c][i] = static_cast<float>(0.5 * std::sin(0.01 * i * (c + 1)));
        filter->SetSourceBuffer(src[c].data(), c);
        filter->SetDestBuffer(dst[c].data(), c);
    }
    filter->SetBlockSize(kBlock);
    filter->setFilter(0.5f, 0.6f);
    filter->SetHasSignal(true);
    // 512 / 32 gives 16 values, one per control step.
    std::vector<float> mod(kBlock / 32);
    long block = 0;
    for (auto _ : state) {
        // The phase counts steps across blocks: block 0 ends at step 15 and block 1 starts at 16,
        // so the sweep has no seam. The 16 must match mod.size() if kBlock changes. Values stay
        // between 0.1 and 0.9, and one cycle takes about 131 blocks.
        for (size_t s = 0; s < mod.size(); ++s)
            mod[s] = 0.5f + 0.4f * static_cast<float>(std::sin(0.003 * static_cast<double>(block * 16 + s)));
        ++block;
        filter->setModDataCutoff(mod.data(), false);
        filter->Process(*data, true);
        // Together with ClobberMemory this keeps the compiler from discarding output that nothing
        // reads.
        benchmark::DoNotOptimize(dst[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * kChannels);
}

// The number is the subtype handed to setTypeFromTessoraEnum and has to be one that the paired
// class handles.
void svLP1(benchmark::State& state) { modulatedCutoff<BFilterSV1>(state, 36); }
void svLP2(benchmark::State& state) { modulatedCutoff<BFilterSV2>(state, 40); }
void svLP4(benchmark::State& state) { modulatedCutoff<BFilterSV4>(state, 45); }
void svLP6(benchmark::State& state) { modulatedCutoff<BFilterSV6>(state, 51); }
void svParallelLPHP(benchmark::State& state) { modulatedCutoff<BFilterMultiSV>(state, 57); }

} // namespace

BENCHMARK(svLP1);
BENCHMARK(svLP2);
BENCHMARK(svLP4);
BENCHMARK(svLP6);
BENCHMARK(svParallelLPHP);
