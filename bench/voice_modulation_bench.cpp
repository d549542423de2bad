// The control-rate interpolation of the voice path (pitch, volume, pan, send levels): the
// four-lane routine against its scalar twin, for block sizes 33 to 1024 (the vector routine
// serves 33 frames and more) at control phase 0 and mid-period. Fixed control values; counters
// report frames per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Core/BOptions.h"
#include "Engine/Voice/BDsp.h"

#include "BenchPool.h"

namespace {

struct Setup {
    std::unique_ptr<BDsp> dsp;
    std::vector<float> values;
};

Setup& setup()
{
    static Setup s = [] {
        tessora::bench::EnsureGlobalPool();
        BOptions::numCPUsUsed = 1;
        Setup made;
        made.dsp = std::make_unique<BDsp>();
        for (int i = 0; i < 33; ++i)
            made.values.push_back(static_cast<float>((i * 7) % 13) * 0.1f - 0.6f);
        return made;
    }();
    return s;
}

template <bool Vector>
void BM_InterpolateMod(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.dsp->HasRenderMemory(0)) {
        state.SkipWithError("no render memory");
        return;
    }
    const int frames = static_cast<int>(state.range(0));
    const int phase = static_cast<int>(state.range(1));
    BL2InterpolState interp;
    for (auto _ : state) {
        if constexpr (Vector)
            s.dsp->InterpolateMod_SSE(0, s.values.data(), frames, true, interp, phase);
        else
            s.dsp->InterpolateMod(0, s.values.data(), frames, true, interp, phase);
        benchmark::DoNotOptimize(s.dsp->gainBuffers[0][frames - 1]);
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void blockSizes(benchmark::internal::Benchmark* b)
{
    for (int frames : {33, 64, 256, 1024})
        for (int phase : {0, 12})
            b->Args({frames, phase});
}

BENCHMARK_TEMPLATE(BM_InterpolateMod, true)->Name("InterpolateMod_SSE")->Apply(blockSizes);
BENCHMARK_TEMPLATE(BM_InterpolateMod, false)->Name("InterpolateMod_scalar")->Apply(blockSizes);

} // namespace
