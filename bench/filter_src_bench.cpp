// The effect cores' integer-ratio converter as the oversampling cores drive it: up by R, then back
// down by R, 16 channels taken as 8 pairs through one converter each way, 32-frame calls.
// Items are channel frames at the lower rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Engine/Effect/IDSPCore/SampleRateConverter.h"

namespace {

using OV::TESSORAFX::UTIL::SampleRateConverter;

void upThenDown(benchmark::State& state)
{
    const auto R = static_cast<unsigned>(state.range(0));
    constexpr unsigned kChannels = 16, kFrames = 32;
    SampleRateConverter up, down;
    up.init(48000.0f, R, 1, kChannels);
    down.init(48000.0f * R, 1, R, kChannels);
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> high(kChannels, std::vector<float>(kFrames * R));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kFrames));
    for (unsigned c = 0; c < kChannels; ++c)
        for (unsigned n = 0; n < kFrames; ++n)
            in[c][n] = static_cast<float>(0.5 * std::sin(0.01 * (n + 7 * c)));
    for (auto _ : state) {
        for (unsigned c = 0; c < kChannels; c += 2) {
            const float* ip[] = {in[c].data(), in[c + 1].data()};
            float* hp[] = {high[c].data(), high[c + 1].data()};
            up.convert(ip, kFrames, hp, kFrames * R, 2, c);
            const float* hq[] = {high[c].data(), high[c + 1].data()};
            float* op[] = {out[c].data(), out[c + 1].data()};
            down.convert(hq, kFrames * R, op, kFrames, 2, c);
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChannels * kFrames);
}

} // namespace

BENCHMARK(upThenDown)->Arg(2)->Arg(4);
