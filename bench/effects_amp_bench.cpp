// The amplifier models beside Debian's amp plugins, in one run: two channels of noise at 44.1 and
// 96 kHz in blocks of 256 frames. Harrik runs beside caps' AmpVTS (LADSPA, one instance per
// channel, oversampling control "over" = 1, its four-times setting) and beside guitarix's
// gx_amp_stereo (LV2, one stereo instance, its default model, tone stack and cabinet). The time
// is ours in stereo; the counters give each side's nanoseconds per channel frame, x_peer = ours /
// peer and x_mono = our mono-switch cost / our stereo cost. Without a plugin the benchmark skips
// with the host's reason.
// Both sides run in the engine's block environment (denormals flushed).

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectHarrik.h"
#include "Engine/Parameters/BParFX.h"

#include "AmpPeerBench.h"

#include <functional>

namespace {

std::function<void(BParFX&)> harrikValues(bool mono)
{
    return [mono](BParFX& b) {
        b.harrik.voicing = true;
        b.harrik.hk_prevolume = 0.5f;
        b.harrik.hk_master = 0.5f;
        b.harrik.hk_bass = 0.5f;
        b.harrik.hk_mid = 0.5f;
        b.harrik.hk_treble = 0.5f;
        b.harrik.hk_presence = 0.5f;
        b.harrik.mono = mono;
    };
}

const tessora::bench::AmpMaker kHarrik =
    tessora::bench::AmpMakerOf<BEffectHarrik>(BParFX::typeHarrik, harrikValues);

void BM_HarrikVsAmpVTS(benchmark::State& state)
{
    tessora::bench::RunAmpVsAmpVTS(state, kHarrik);
}

void BM_HarrikVsGxAmpStereo(benchmark::State& state)
{
    tessora::bench::RunAmpVsGxAmpStereo(state, kHarrik);
}

} // namespace

BENCHMARK(BM_HarrikVsAmpVTS)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_HarrikVsGxAmpStereo)->Arg(44100)->Arg(96000)->UseManualTime();
