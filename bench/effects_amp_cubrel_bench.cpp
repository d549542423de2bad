// The Cubrel amplifier model beside Debian's amp plugins, in one run: two channels of noise at 44.1
// and 96 kHz in blocks of 256 frames. Cubrel runs beside caps' AmpVTS (LADSPA, one instance per
// channel, oversampling control "over" = 1, its four-times setting) and beside guitarix's
// gx_amp_stereo (LV2, one stereo instance, its default model, tone stack and cabinet), with its
// tremolo running. The time is ours in stereo; the counters give each side's nanoseconds per
// channel frame, x_peer = ours / peer and x_mono = our mono-switch cost / our stereo cost.
// Without a plugin the benchmark skips with the host's reason.
// Both sides run in the engine's block environment (denormals flushed).

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectCubrel.h"
#include "Engine/Parameters/BParFX.h"

#include "AmpPeerBench.h"

#include <functional>

namespace {

std::function<void(BParFX&)> cubrelValues(bool mono)
{
    return [mono](BParFX& b) {
        b.cubrel.cu_normalvolume = 0.5f;
        b.cubrel.cu_brilliantvolume = 0.5f;
        b.cubrel.cu_bass = 0.5f;
        b.cubrel.cu_treble = 0.5f;
        b.cubrel.cu_tonecut = 0.5f;
        b.cubrel.cu_tremolospeed = 0.5f;
        b.cubrel.cu_tremolodepth = 0.5f;
        b.cubrel.mono = mono;
    };
}

const tessora::bench::AmpMaker kCubrel =
    tessora::bench::AmpMakerOf<BEffectCubrel>(BParFX::typeCubrel, cubrelValues);

void BM_CubrelVsAmpVTS(benchmark::State& state)
{
    tessora::bench::RunAmpVsAmpVTS(state, kCubrel);
}

void BM_CubrelVsGxAmpStereo(benchmark::State& state)
{
    tessora::bench::RunAmpVsGxAmpStereo(state, kCubrel);
}

} // namespace

BENCHMARK(BM_CubrelVsAmpVTS)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_CubrelVsGxAmpStereo)->Arg(44100)->Arg(96000)->UseManualTime();
