// The voice amplifier's stereo path: a stereo voice of a group mixed into a stereo destination,
// static (gains steady, fixed pan) and ramping (group volume, voice volume and group pan all
// moving every block), over block sizes 16 to 1024, with and without the four-lane loops.

#include "Core/BOptions.h"
#include "Core/BSIMDFeatures.h"
#include "Engine/Voice/BDsp.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchPool.h"

namespace {

class StereoDsp : public BDsp {
public:
    int GetGroupOutRouting(int, int, int source, int dest) override { return source == dest ? 4 : 0; }
};

void BM_VoiceAmplifierStereo(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const bool ramping = state.range(1) != 0;
    const bool saved = BSIMDFeatures::ssePresent;
    BSIMDFeatures::ssePresent = state.range(2) != 0;
    tessora::bench::EnsureGlobalPool();
    BOptions::numCPUsUsed = 1;
    auto dsp = std::make_unique<StereoDsp>();
    dsp->maxNumVoices = 8;
    dsp->MaxNumVoicesChanged();
    auto data = std::make_unique<BProcessData>();
    auto group = std::make_unique<BGroup>();
    group->volume = group->smoothedVolume = 0.8f;
    group->pan = group->smoothedPan = 0.2f;
    auto voice = std::make_unique<BVoice>();
    voice->programIdx = voice->groupIdx = 0;
    voice->group = group.get();
    voice->renderChannels = 2;
    voice->volume = 0.7f;
    voice->pan = -0.1f;
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    float* dest[2] = {left.data(), right.data()};
    bool written[2] = {};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            dsp->voiceBuffers[0][c][i] = static_cast<float>((i * 7 + c) % 19) / 19.0f - 0.5f;

    bool up = false;
    for (auto _ : state) {
        if (ramping) {
            // Every stage moves far enough to ramp, every block.
            up = !up;
            group->smoothedVolume = up ? 0.5f : 0.8f;
            group->smoothedPan = up ? -0.3f : 0.2f;
            voice->smoothedVolume = up ? 0.4f : 0.7f;
            voice->smoothedVolumeValid = true;
        }
        written[0] = written[1] = false;
        dsp->AmplifyAndRoute(*data, dsp->renderTimeStamps[0], *voice, frames, 2, true, dest, written, 0);
        dsp->ClearGroupReminders();
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    BSIMDFeatures::ssePresent = saved;
}
BENCHMARK(BM_VoiceAmplifierStereo)
    ->ArgNames({"frames", "ramping", "vector"})
    ->ArgsProduct({{16, 64, 256, 1024}, {0, 1}, {0, 1}});

} // namespace
