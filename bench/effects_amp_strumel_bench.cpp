// The Strumel amplifier beside Debian's amp plugins, in one run: two channels of noise at 44.1
// and 96 kHz in blocks of 256 frames. Strumel runs beside caps' AmpVTS (LADSPA, one instance per
// channel, oversampling control "over" = 1, its four-times setting) and beside guitarix's
// gx_amp_stereo (LV2, one stereo instance, its default model, tone stack and cabinet). The time
// is ours in stereo; the counters give each side's nanoseconds per channel frame, x_peer = ours /
// peer and x_mono = our mono-switch cost / our stereo cost. Without a plugin the benchmark skips
// with the host's reason.
// Both sides run in the engine's block environment (denormals flushed).

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectStrumel.h"
#include "Engine/Parameters/BParFX.h"

#include "AmpPeerBench.h"

#include <functional>

namespace {

std::function<void(BParFX&)> strumelValues(bool mono)
{
    return [mono](BParFX& b) {
        b.strumel.sm_volume = 0.75f;
        b.strumel.sm_treble = 0.3f;
        b.strumel.sm_mid = 0.5f;
        b.strumel.sm_bass = 0.4f;
        b.strumel.bright = true;
        b.strumel.mono = mono;
    };
}

const tessora::bench::AmpMaker kStrumel =
    tessora::bench::AmpMakerOf<BEffectStrumel>(BParFX::typeStrumel, strumelValues);

void BM_StrumelVsAmpVTS(benchmark::State& state)
{
    tessora::bench::RunAmpVsAmpVTS(state, kStrumel);
}

void BM_StrumelVsGxAmpStereo(benchmark::State& state)
{
    tessora::bench::RunAmpVsGxAmpStereo(state, kStrumel);
}

} // namespace

BENCHMARK(BM_StrumelVsAmpVTS)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_StrumelVsGxAmpStereo)->Arg(44100)->Arg(96000)->UseManualTime();
