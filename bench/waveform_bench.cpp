// The editors' waveform overview (BEngine::IO_GetWaveFormEx) of a 10 M-frame mono float sample
// held in memory, side by side with a plain minimum/maximum scan of the same frames. The flag of
// the request toggles every iteration, so that the engine's kept last answer never serves it
// (BM_WaveFormKept measures that answer on its own).
//   Direct: 100 frames per column, 100000 columns: every frame is read.
//   Overview: 10000 frames per column, 1000 columns from the sample's overview, which exists.
//   OverviewFirstUse: the same with the overview computed anew in every iteration.
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchPool.h"

namespace {

constexpr int kFrames = 10'000'000;

struct Rig {
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<BSample> sample;
    BProgram* program = nullptr;
    int zoneIdx = -1;

    Rig()
    {
        tessora::bench::EnsureGlobalPool();
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
        engine->GetBank()->NewProgram(0);
        program = engine->GetProgram(0);
        sample = std::make_unique<BSample>(BFileName());
        std::vector<float> audio(kFrames);
        for (int f = 0; f < kFrames; ++f)
            audio[static_cast<std::size_t>(f)] =
                static_cast<float>(0.8 * std::sin(f * 0.001) * std::cos(f * 0.0000731) + 0.1 * std::sin(f * 0.37));
        sample->SetAudioF32(audio.data(), kFrames, 1, 44100);
        zoneIdx = program->AddZone(0, nullptr);
        program->GetZone(zoneIdx)->SetSampleRef(sample.get());
    }
    ~Rig()
    {
        program->GetZone(zoneIdx)->SetSampleRef(nullptr);
        engine.reset();
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void BM_PlainMinMaxScan(benchmark::State& state)
{
    const float* frames = rig().sample->GetChannelData(0);
    for (auto _ : state) {
        float minimum = 1.0f;
        float maximum = -1.0f;
        for (int f = 0; f < kFrames; ++f) {
            minimum = std::min(minimum, frames[f]);
            maximum = std::max(maximum, frames[f]);
        }
        benchmark::DoNotOptimize(minimum);
        benchmark::DoNotOptimize(maximum);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainMinMaxScan)->Unit(benchmark::kMillisecond);

void runRequests(benchmark::State& state, int perColumn, bool freshOverview, bool toggle)
{
    Rig& r = rig();
    const int columns = kFrames / perColumn;
    std::vector<float> buffer(static_cast<std::size_t>(columns) * 2);
    BGetWaveForm request;
    request.programIdx = 0;
    request.zoneIdx = r.zoneIdx;
    request.numColumns = columns;
    request.samplesPerColumn = perColumn;
    request.buffer = buffer.data();
    r.engine->IO_GetWaveFormEx(request); // the overview exists from here on
    for (auto _ : state) {
        if (toggle)
            request.flag = static_cast<std::int16_t>(request.flag ^ 1);
        if (freshOverview) {
            r.sample->overview.points.reset();
            r.sample->overview.numPoints = 0;
        }
        if (r.engine->IO_GetWaveFormEx(request) != 0 || request.columnsFilled != columns)
            state.SkipWithError("overview request failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_WaveFormDirect(benchmark::State& state) { runRequests(state, 100, false, true); }
BENCHMARK(BM_WaveFormDirect)->Unit(benchmark::kMillisecond);

void BM_WaveFormOverview(benchmark::State& state) { runRequests(state, 10000, false, true); }
BENCHMARK(BM_WaveFormOverview)->Unit(benchmark::kMillisecond);

void BM_WaveFormOverviewFirstUse(benchmark::State& state) { runRequests(state, 10000, true, true); }
BENCHMARK(BM_WaveFormOverviewFirstUse)->Unit(benchmark::kMillisecond);

void BM_WaveFormKept(benchmark::State& state) { runRequests(state, 100, false, false); }
BENCHMARK(BM_WaveFormKept)->Unit(benchmark::kMillisecond);

} // namespace
