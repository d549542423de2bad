// Stereo block conversion through each path of the sample-rate converter, host block sizes 16 to
// 4096 input frames: the generic interpolator up and down, doubling, halving and down by four.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "abFramework/SampleRateConverter.h"

namespace {

using OV::AB::SampleRateConverter;

void convertStereo(benchmark::State& state, float source, float target)
{
    const auto frames = static_cast<unsigned>(state.range(0));
    SampleRateConverter src;
    src.init(source, target, 2, SampleRateConverter::eQualityHigh);
    std::vector<float> left(frames), right(frames);
    for (unsigned n = 0; n < frames; ++n) {
        left[n] = static_cast<float>(0.5 * std::sin(0.01 * n));
        right[n] = static_cast<float>(0.5 * std::cos(0.013 * n));
    }
    std::vector<float> outLeft(4 * frames + 8), outRight(4 * frames + 8);
    const float* in[] = {left.data(), right.data()};
    float* out[] = {outLeft.data(), outRight.data()};
    for (auto _ : state) {
        src.convert(in, frames, out, src.getOutputFramesFor(frames), 2);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}

} // namespace

BENCHMARK_CAPTURE(convertStereo, generic_44100_to_48000, 44100.0f, 48000.0f)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK_CAPTURE(convertStereo, generic_96000_to_44100, 96000.0f, 44100.0f)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK_CAPTURE(convertStereo, double_44100_to_88200, 44100.0f, 88200.0f)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK_CAPTURE(convertStereo, halve_96000_to_48000, 96000.0f, 48000.0f)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK_CAPTURE(convertStereo, down4_192000_to_48000, 192000.0f, 48000.0f)->RangeMultiplier(4)->Range(16, 4096);
