// The sample pool's look-up: a zone loads a file the pool already holds (found by name among
// `range(0)` pooled files, attached, then cleared again), as every zone of an instrument does
// while a patch loads. Target: the cost grows with the logarithm of the pooled files, so 4096
// files cost no more than a few times 64.
#include "Core/BFileName.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Model/BZone.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void BM_LoadPooledSample(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    const int files = static_cast<int>(state.range(0));
    std::vector<BFileName> names;
    std::vector<std::unique_ptr<BZone>> holders; // keep every item in the pool
    for (int i = 0; i < files; ++i) {
        names.emplace_back(("/bench/library/samples/file_" + std::to_string(i) + ".wav").c_str(), false);
        BSample* sample = BSamplePool::AcquireSample(names.back());
        holders.push_back(std::make_unique<BZone>());
        OV::GP::AutoLock<OV::GP::ReadWriteLock> lock(BSamplePool::poolLock,
                                                     OV::GP::AutoLock<OV::GP::ReadWriteLock>::Kind::Write);
        BSamplePool::AttachSample(*holders.back(), sample->GetSamplePoolItem(), nullptr);
    }
    BZone zone;
    int next = 0;
    for (auto _ : state) {
        BSampleSettings settings(0, 0);
        const bool found = BSamplePool::LoadSample(zone, names[static_cast<std::size_t>(next)], settings, true,
                                                   nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(found);
        BSamplePool::ClearSample(zone);
        next = (next + 7919) % files;
    }
    for (auto& holder : holders)
        BSamplePool::ClearSample(*holder);
    state.SetComplexityN(files);
}
BENCHMARK(BM_LoadPooledSample)->RangeMultiplier(4)->Range(64, 4096)->Complexity(benchmark::oLogN);

} // namespace
