// The settled out stage of an effect (SmoothVolumeAndOut from the source buffers at a held level,
// replacing) beside a plain multiply of the same buffers by the same gain, over two channels at
// 44.1 kHz, blocks of 32 to 1024 frames. Both run in the same loop, alternating; the reported
// time is the out stage's, items are channel frames, x_plain = out stage / plain multiply
// (target: at most 1.25).
#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectBase.h"
#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

class OutStage final : public BEffectBase {
public:
    void Process(BProcessData& data, bool replace) override { SmoothVolumeAndOut(data, blockSize, replace, true); }
};

__attribute__((noinline)) void plainMultiply(float* const* out, float* const* in, int channels, int frames, float gain)
{
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < frames; ++n)
            out[c][n] = in[c][n] * gain;
}

void BM_EffectOutStageSettled(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    constexpr int kChannels = 2;
    auto data = std::make_unique<BProcessData>();
    std::vector<float> src(kChannels * 1024), dst(kChannels * 1024);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<float>((i * 2654435761ull) % 2001) / 1000.0f - 1.0f;
    float* in[kChannels] = {src.data(), src.data() + 1024};
    float* out[kChannels] = {dst.data(), dst.data() + 1024};
    OutStage fx;
    fx.SetNumChannels(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        fx.SetSourceBuffer(in[c], c);
        fx.SetDestBuffer(out[c], c);
    }
    fx.Initialize(44100.0f);
    fx.SetOutLevel(0.7f);
    fx.AnticipateVolumeSmoothing();
    fx.SetBlockSize(frames);

    // Several blocks per timed span so that the clock's own cost stays out of small blocks.
    const int reps = std::max(1, 8192 / frames);
    using Clock = std::chrono::steady_clock;
    double ours = 0.0, plain = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r) {
            fx.Process(*data, true);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < reps; ++r) {
            plainMultiply(out, in, kChannels, frames, 0.7f);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * reps * frames * kChannels);
    state.counters["x_plain"] = plain > 0.0 ? ours / plain : 0.0;
}

} // namespace

BENCHMARK(BM_EffectOutStageSettled)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
