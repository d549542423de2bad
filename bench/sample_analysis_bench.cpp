// Throughput of the sample analyses that run when samples load or the editor asks: the waveform
// overview, pitch marks (fixed grain and grain from the signal) and base cycles, over fixed tones.
#include "Engine/Samples/BSample.h"
#include "platform/PitchMarks.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 44100;

// A 220 Hz tone with a little second harmonic, `seconds` long, `channels` wide.
std::unique_ptr<BSample> toneSample(int seconds, int channels)
{
    const int frames = seconds * kRate;
    std::vector<float> planar(static_cast<std::size_t>(frames) * channels);
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f) {
            const double t = 6.283185307179586 * 220.0 * f / kRate;
            planar[static_cast<std::size_t>(c) * frames + f] = static_cast<float>(0.5 * std::sin(t) + 0.1 * std::sin(2 * t + c));
        }
    auto sample = std::make_unique<BSample>(BFileName("bench.wav"));
    sample->SetAudioF32(planar.data(), frames, channels, kRate);
    return sample;
}

void BM_Overview(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    const auto sample = toneSample(static_cast<int>(state.range(0)), 2);
    for (auto _ : state) {
        sample->overview.CalcOverview(sample.get(), true);
        benchmark::DoNotOptimize(sample->overview.points.get());
    }
    state.SetItemsProcessed(state.iterations() * sample->numFrames);
}
BENCHMARK(BM_Overview)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Pitch marks of type 1 (512-frame grain) and type 0 (grain proposed from the signal first).
void BM_PitchMarks(benchmark::State& state)
{
    const auto sample = toneSample(static_cast<int>(state.range(0)), 1);
    const int type = static_cast<int>(state.range(1));
    BSampleInfo& record = sample->analysisRecords[BSample::kFirstPitchMarksRecord + type];
    for (auto _ : state)
        benchmark::DoNotOptimize(record.FindPitchMarks(sample.get(), type));
    state.SetItemsProcessed(state.iterations() * sample->numFrames);
}
BENCHMARK(BM_PitchMarks)->Args({1, 1})->Args({5, 1})->Args({5, 0})->Unit(benchmark::kMillisecond);

void BM_BaseCycles(benchmark::State& state)
{
    const auto sample = toneSample(static_cast<int>(state.range(0)), 1);
    BSampleInfo& record = sample->analysisRecords[BSample::kBaseCyclesRecord];
    for (auto _ : state)
        benchmark::DoNotOptimize(record.FindBaseCycles(sample.get()));
    state.SetItemsProcessed(state.iterations() * sample->numFrames);
}
BENCHMARK(BM_BaseCycles)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// The detector alone over one window: the cost every pitch-track step pays.
void BM_DetectPitch(benchmark::State& state)
{
    const int window = platform::pitch::detectionWindow(kRate);
    std::vector<float> x(static_cast<std::size_t>(window));
    for (int i = 0; i < window; ++i)
        x[i] = static_cast<float>(std::sin(6.283185307179586 * 220.0 * i / kRate));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::pitch::detectPitch(x.data(), window, kRate));
}
BENCHMARK(BM_DetectPitch);

} // namespace
